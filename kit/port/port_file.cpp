// The numbered file channel of the port: the first free name of the
// configured file's numbered names (001 to 999) is created, never one that
// exists, and takes the whole queue as one block; a file is whole or gone:
// one the job gives up is removed, and so is one the port is opened again
// or destroyed without completing. The search for a free name also serves a
// device port on the output file, which opens the name without creating it.
#include <cstdint>

#include "kit/port/port_int.h"
#include "kit/port/portname.h"
#include "platform/channel.h"

// A failed numbered file: its name and the platform's reason.
static void note_file(OutputPort *port, PortProblem problem, const char *name)
{
    PortFailure &f = port_note(port, problem);
    port_copy_text(f.path, sizeof f.path, name);
    port_copy_text(f.reason, sizeof f.reason, channel_last_failure().reason);
}

// Finds the first free numbered name (001..999) and opens it: kind 4 creates
// it exclusively (a name taken in the meantime moves on to the next number),
// kind 2 opens the existing file without creating it. A name the probe could
// not look at (no permission, say) counts as taken; when every name is taken
// the first such failure is the reason given, else that all are in use.
PortStatus port_open_numbered(OutputPort *port, bool create)
{
    const char *configured = port->settings->file_name ? port->settings->file_name : "";
    const char *extension = port->file_extension[0] ? port->file_extension : nullptr;
    int digits = portname_pattern(port->name, PORT_NAME_SIZE, configured, extension);
    if (digits < 0)
        return PortStatus::CannotOpen;
    char *d = port->name + digits;
    bool unreadable = false;
    for (int i = 1; i <= 999; ++i) {
        portname_number(d, i);
        int probe = channel_file_probe(port->name);
        if (probe == CHANNEL_NAME_OTHER && !unreadable) {
            note_file(port, PortProblem::FileNotCreated, port->name);
            unreadable = true;
        }
        if (probe != CHANNEL_NAME_FREE)
            continue;
        int fd = create ? channel_file_create(port->name) : channel_file_open_write(port->name);
        if (fd == CHANNEL_CREATE_TAKEN)
            continue;
        if (fd < 0) {
            note_file(port, create ? PortProblem::FileNotCreated : PortProblem::FileNotOpened, port->name);
            return PortStatus::CannotOpen;
        }
        port->failure = PortFailure{};
        port->fd = fd;
        port->created = create;
        return PortStatus::Ok;
    }
    if (!unreadable) {
        PortFailure &f = port_note(port, PortProblem::NamesTaken);
        portname_number(d, 1);
        port_copy_text(f.path, sizeof f.path, port->name);
        portname_number(d, 999);
        port_copy_text(f.last, sizeof f.last, port->name);
    }
    return PortStatus::CannotOpen;
}

static PortStatus file_open(OutputPort *port)
{
    port->name_is_path = true;
    port->settings->dos_device = PORT_DEVICE_FILE;
    return port_open_numbered(port, true);
}

// A file takes the whole queue as one block. Only the bytes the file took
// leave the queue: after a failed write the rest stays at its head, so the
// caller's retry sends exactly what is missing (the file never loses a block).
static PortStatus file_write(OutputPort *port)
{
    PortStatus fault = PortStatus::Ok;
    size_t fault_at = port_stage_block(port, &fault);
    size_t written = 0;
    ChannelError error = ChannelError::None;
    if (fault_at > 0)
        error = channel_write_block(port->fd, port->file_buffer, fault_at, &written);
    queue_drop(&port->output, written);
    if (error != ChannelError::None)
        return port_write_result(error);
    return fault;
}

static PortStatus file_ready(OutputPort *) { return PortStatus::Ok; }

// An unfinished file the port created is closed and removed.
static bool file_discard(OutputPort *port)
{
    if (!port->created)
        return false;
    if (port->fd > PORT_STANDARD_HANDLES)
        channel_close(port->fd);
    port->fd = -1;
    port->created = false;
    return channel_file_remove(port->name);
}

// Opened again or destroyed without a close: a file the port created and
// has not completed is removed, as a job given up is, so that no file cut
// in the middle of its job is left (the shells give such a job up first,
// with its message).
static void file_release(OutputPort *port)
{
    if (port->created)
        file_discard(port);
    else if (port->fd > PORT_STANDARD_HANDLES)
        channel_close(port->fd);
}

const PortMethods port_file_methods = {
    "file",       file_open,    file_write,   file_ready, port_close_descriptor,
    file_discard, file_release, file_release,
};
