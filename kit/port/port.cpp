// The output port: a 512-byte queue in front of one channel. Opening picks
// the methods of the settings' kind (kit/port/port_int.h), which name and
// prepare the channel; writing sends the queue through them whenever it is
// full, closing finishes the channel. The first failed send latches: the
// bytes written after it are held, in order, until the caller resumes (they
// then go the way the writes would have sent them) or gives the job up. Also the helpers the kinds share: what a failure
// met, the status of a write, the fault hook and the busy handler.
#include "kit/port/port.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "kit/port/port_int.h"
#include "platform/channel.h"
#include "platform/clock.h"

// The methods of each kind by PortSettings::kind; every other kind has no
// output.
static const PortMethods *const PORT_KINDS[] = {
    &port_printer_methods,   // PORT_KIND_PRINTER
    &port_serial_methods,    // PORT_KIND_SERIAL
    &port_device_methods,    // PORT_KIND_DEVICE
    &port_none_methods,      // PORT_KIND_NONE
    &port_file_methods,      // PORT_KIND_FILE
};
static constexpr int16_t PORT_KNOWN_KINDS = sizeof PORT_KINDS / sizeof PORT_KINDS[0];
static_assert(PORT_KIND_PRINTER == 0 && PORT_KIND_SERIAL == 1 && PORT_KIND_DEVICE == 2 &&
                  PORT_KIND_NONE == 3 && PORT_KIND_FILE == 4,
              "the table is indexed by the kind");

// ---- Create and destroy ------------------------------------------------------

OutputPort *port_create()
{
    OutputPort *port = new (std::nothrow) OutputPort{};
    if (!port)
        return nullptr;
    port->name = new (std::nothrow) char[PORT_NAME_SIZE]();
    port->file_buffer = new (std::nothrow) uint8_t[PORT_QUEUE_SIZE]();
    uint8_t *in = new (std::nothrow) uint8_t[PORT_QUEUE_SIZE]();
    uint8_t *out = new (std::nothrow) uint8_t[PORT_QUEUE_SIZE]();
    port->input.start = in;
    port->output.start = out;
    if (!port->name || !port->file_buffer || !in || !out) {
        port_destroy(port);
        return nullptr;
    }
    queue_init(&port->input, in);
    queue_init(&port->output, out);
    port->fd = -1;
    port->command = -1;
    return port;
}

void port_destroy(OutputPort *port)
{
    if (!port)
        return;
    if (port->methods)
        port->methods->abandon(port);
    delete[] port->name;
    delete[] port->file_buffer;
    delete[] port->input.start;
    delete[] port->output.start;
    delete port;
}

void port_set_file_extension(OutputPort *port, const char *extension)
{
    if (port)
        port_copy_text(port->file_extension, sizeof port->file_extension, extension);
}

void port_set_progress_handler(OutputPort *port, PortProgressHandler handler, void *context)
{
    if (!port)
        return;
    port->progress = handler;
    port->progress_context = context;
}

bool port_has_progress_handler(const OutputPort *port) { return port && port->progress; }

void port_set_busy_handler(OutputPort *port, PortBusyHandler handler, void *context)
{
    if (!port)
        return;
    port->busy = handler;
    port->busy_context = context;
}

// ---- Helpers of the kinds --------------------------------------------------------

void port_copy_text(char *out, size_t size, const char *text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

void port_set_name(OutputPort *port, const char *text) { port_copy_text(port->name, PORT_NAME_SIZE, text); }

PortFailure &port_note(OutputPort *port, PortProblem problem, const char *channel)
{
    port->failure = PortFailure{};
    port->failure.problem = problem;
    port_copy_text(port->failure.channel, sizeof port->failure.channel, channel);
    return port->failure;
}

PortFailure &port_note_path(OutputPort *port, PortProblem problem, const char *channel, const PortPath &path)
{
    PortFailure &f = port_note(port, problem, channel);
    port_copy_text(f.path, sizeof f.path, path.path);
    port_copy_text(f.key, sizeof f.key, path.key);
    return f;
}

void port_note_open(OutputPort *port, PortProblem problem, const char *channel, const PortPath &path)
{
    PortFailure &f = port_note_path(port, problem, channel, path);
    port_copy_text(f.reason, sizeof f.reason, channel_last_failure().reason);
}

PortStatus port_write_result(ChannelError error)
{
    switch (error) {
    case ChannelError::None: return PortStatus::Ok;
    case ChannelError::NoSpace: return PortStatus::DiskFull;
    case ChannelError::Busy:
    case ChannelError::Waiting: return PortStatus::NotReady;
    default: return PortStatus::IoError;
    }
}

PortStatus port_fault_take() { return static_cast<PortStatus>(channel_fault_take()); }

bool port_busy(OutputPort *port, uint32_t waited_ms, bool break_only)
{
    return port->busy && port->busy(port->busy_context, waited_ms, break_only);
}

bool port_stop_asked(OutputPort *port, uint32_t waited_ms)
{
    return waited_ms >= PORT_ASK_AFTER_MS && port_busy(port, waited_ms, false);
}

size_t port_stage_block(OutputPort *port, PortStatus *fault)
{
    size_t size = queue_peek(&port->output, port->file_buffer, PORT_QUEUE_SIZE);
    *fault = PortStatus::Ok;
    for (size_t k = 0; k < size; k++) {
        *fault = port_fault_take();
        if (*fault != PortStatus::Ok)
            return k;
    }
    return size;
}

// ---- Opening -----------------------------------------------------------------

PortStatus port_open(OutputPort *port, PortSettings *settings)
{
    if (!port || !settings)
        return PortStatus::NoObject;
    if (port->settings)
        port->methods->release(port);   // a command still running is ended there
    port->wait_start = 0;
    port->fd = -1;
    port->settings = settings;
    port->name[0] = '\0';
    port->name_is_path = false;
    port->created = false;
    port->command_text[0] = '\0';
    port->printer_path = PortPath{};
    port->failure = PortFailure{};
    port->status = PortStatus::Ok;
    port->held.clear();
    port->progress_at = clock_ms();
    queue_reset(&port->input);
    queue_reset(&port->output);
    const int16_t kind = settings->kind;
    port->methods = kind >= 0 && kind < PORT_KNOWN_KINDS ? PORT_KINDS[kind] : &port_none_methods;
    return port->methods->open(port);
}

// ---- Writing, resuming, flushing and closing -----------------------------------------

// The progress handler's turn, once PORT_PROGRESS_MS have passed since the
// last one (or the open): a stop it asks for latches UserStop. Only while
// nothing failed: a latched failure is the caller's to settle.
static void progress_turn(OutputPort *port)
{
    if (!port->progress || port->status != PortStatus::Ok)
        return;
    const uint32_t now = clock_ms();
    if (now - port->progress_at < PORT_PROGRESS_MS)
        return;
    port->progress_at = now;
    if (port->progress(port->progress_context)) {
        port->failure = PortFailure{};
        port->status = PortStatus::UserStop;
    }
}

// Sends the queue through the channel, after the progress handler's turn; a
// failure latches.
static PortStatus send_queue(OutputPort *port)
{
    progress_turn(port);
    if (port->status != PortStatus::Ok)
        return port->status;
    port->failure.problem = PortProblem::None;
    port->status = port->methods->write(port);
    return port->status;
}

// Queues bytes, the queue sent whenever it is full and a byte waits; after a
// failed send the bytes not queued are held. Returns the port's status.
static PortStatus queue_bytes(OutputPort *port, const uint8_t *bytes, size_t n)
{
    size_t queued = 0;
    while (queued < n) {
        if (queue_full(&port->output) && send_queue(port) != PortStatus::Ok) {
            port->held.insert(port->held.end(), bytes + queued, bytes + n);
            return port->status;
        }
        queued += queue_put_bytes(&port->output, bytes + queued, n - queued);
    }
    return PortStatus::Ok;
}

PortStatus port_write(OutputPort *port, const uint8_t *bytes, size_t n)
{
    if (!port)
        return PortStatus::NotOpen;
    if (n == 0)
        return port->status;
    if (!port->settings) {
        port->status = PortStatus::NotOpen;
        return port->status;
    }
    if (port->status != PortStatus::Ok) {   // held behind the failure, no I/O
        port->held.insert(port->held.end(), bytes, bytes + n);
        return port->status;
    }
    return queue_bytes(port, bytes, n);
}

PortStatus port_write_byte(OutputPort *port, uint8_t byte) { return port_write(port, &byte, 1); }

PortStatus port_tick(OutputPort *port)
{
    if (!port || !port->settings)
        return PortStatus::NotOpen;
    progress_turn(port);
    return port->status;
}

PortStatus port_write_string(OutputPort *port, const char *text)
{
    return port_write(port, reinterpret_cast<const uint8_t *>(text), text ? std::strlen(text) : 0);
}

PortStatus port_status(const OutputPort *port) { return port ? port->status : PortStatus::NotOpen; }

PortStatus port_resume(OutputPort *port)
{
    if (!port)
        return PortStatus::NotOpen;
    if (!port->settings) {
        port->held.clear();
        port->status = PortStatus::NotOpen;
        return port->status;
    }
    port->status = PortStatus::Ok;
    std::vector<uint8_t> held;
    held.swap(port->held);
    return queue_bytes(port, held.data(), held.size());
}

PortStatus port_flush(OutputPort *port)
{
    if (!port || !port->settings)
        return PortStatus::NotOpen;
    if (port_resume(port) != PortStatus::Ok)
        return port->status;
    return send_queue(port);
}

PortStatus port_close(OutputPort *port)
{
    if (!port || !port->settings)
        return PortStatus::NotOpen;
    PortStatus result = port_flush(port);
    if (result != PortStatus::Ok)
        return result;
    result = port->methods->close(port);
    // A command that took nothing for the whole wait, or whose wait was
    // stopped, still runs: the port stays open for a retry or a discard.
    if (result == PortStatus::UserStop || result == PortStatus::NotReady)
        return result;
    // A file whose close failed may have lost data: it stays unfinished.
    if (result == PortStatus::Ok && port->created) {
        channel_file_complete(port->name);
        port->created = false;
    }
    port->settings = nullptr;
    return result;
}

// ---- Queries -------------------------------------------------------------------

bool port_is_open(const OutputPort *port) { return port && port->settings; }

const char *port_file_name(const OutputPort *port)
{
    if (!port || !port->settings)
        return nullptr;
    // A file name may be a Linux path too; a port's displayed name (a
    // phrase) is only cut at a backslash.
    const char *name = port->name;
    for (const char *p = port->name; *p; ++p)
        if (*p == '\\' || (port->name_is_path && *p == '/'))
            name = p + 1;
    return name;
}

const char *port_name(const OutputPort *port) { return port ? port->name : ""; }

PortStatus port_ready(OutputPort *port)
{
    if (!port || !port->settings)
        return PortStatus::NotOpen;
    return port->methods->ready(port);
}

const PortFailure *port_failure(const OutputPort *port) { return port ? &port->failure : nullptr; }

// ---- Giving a job up ---------------------------------------------------------

bool port_holds_unfinished_file(const OutputPort *port) { return port && port->created; }

bool port_discard(OutputPort *port)
{
    if (!port)
        return false;
    port->status = PortStatus::Ok;
    port->held.clear();
    return port->methods && port->methods->discard(port);
}
