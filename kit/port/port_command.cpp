// The command channel of the port: the standard input of the command a KGRS
// value names for a printer or DOS device ("|lp -d plotter"). It takes the
// queue in blocks as fast as it reads; closing waits until it has read every
// byte (a command that ends with bytes unread did not take the job), then
// ends its input and waits for its end, which decides the close. A job that
// ends without a close has its command ended first, so that a spooler never
// sees the end of a job that is not whole.
#include <cstdint>

#include "kit/port/port_int.h"
#include "platform/channel.h"

static constexpr uint32_t PORT_COMMAND_REAP_MS = 1000;   // for the end of a command that stopped reading

// A command's end in the failure record.
static void note_end(PortFailure &f, const CommandEnd &end)
{
    f.ended = true;
    f.end_lost = end.lost;
    f.status = end.status;
    f.signal = end.signal;
    port_copy_text(f.signal_name, sizeof f.signal_name, end.signal_name);
}

// Ends a command still running and its input.
static void end_command(OutputPort *port)
{
    if (port->command >= 0) {
        channel_command_stop(port->command);
        port->command = -1;
    }
    if (port->fd > PORT_STANDARD_HANDLES) {
        channel_close(port->fd);
        port->fd = -1;
    }
}

PortStatus port_open_command(OutputPort *port, const PortPath &path, const char *channel)
{
    port->methods = &port_command_methods;
    port_copy_text(port->command_text, sizeof port->command_text, path.path);
    if (!path.path[0]) {
        port_note_path(port, PortProblem::CommandEmpty, channel, path);
        return PortStatus::CannotOpen;
    }
    int fd = -1;
    int id = channel_command_start(path.path, &fd);
    if (id < 0) {
        port_note_open(port, PortProblem::CommandNotStarted, channel, path);
        return PortStatus::CannotOpen;
    }
    port->command = id;
    port->fd = fd;
    return PortStatus::Ok;
}

// Commands are only reached through a printer's or device's open.
static PortStatus command_open(OutputPort *) { return PortStatus::CannotOpen; }

// What a failed write to a command means: it took nothing for the whole
// wait, or it stopped reading (then its end, when it comes soon).
static void note_command_write(OutputPort *port, PortStatus result)
{
    if (result == PortStatus::NotReady) {
        PortFailure &f = port_note(port, PortProblem::CommandSlow);
        port_copy_text(f.path, sizeof f.path, port->command_text);
    } else if (result == PortStatus::IoError) {
        PortFailure &f = port_note(port, PortProblem::CommandStopped);
        port_copy_text(f.path, sizeof f.path, port->command_text);
        CommandEnd end{};
        if (port->command >= 0 && channel_command_wait(port->command, PORT_COMMAND_REAP_MS, &end)) {
            port->command = -1;
            note_end(f, end);
        }
    }
}

// A block to a command, as fast as it takes it: while it takes nothing, the
// wait goes on in slices with the stop question between them, and after
// CHANNEL_WAIT_MS without a byte taken the command is not ready (the wait a
// byte of a device has). *sent = bytes it took.
static PortStatus command_send(OutputPort *port, const uint8_t *data, size_t size, size_t *sent)
{
    *sent = 0;
    uint32_t waited = 0;
    while (*sent < size) {
        size_t written = 0;
        ChannelError error =
            channel_write_within(port->fd, data + *sent, size - *sent, PORT_WAIT_SLICE_MS, &written);
        *sent += written;
        if (error != ChannelError::Waiting)
            return port_write_result(error);
        if (written > 0)
            waited = 0;   // the wait counts from the last byte taken
        waited += PORT_WAIT_SLICE_MS;
        if (waited >= CHANNEL_WAIT_MS)
            return PortStatus::NotReady;
        if (port_stop_asked(port, waited))
            return PortStatus::UserStop;
    }
    return PortStatus::Ok;
}

// A command takes the queue as a block (a pipe gains nothing from single
// bytes). As with a file, only the bytes it took leave the queue; the byte
// stream is the same as a device's.
static PortStatus command_write(OutputPort *port)
{
    PortStatus fault = PortStatus::Ok;
    size_t size = port_stage_block(port, &fault);
    size_t sent = 0;
    PortStatus result = size > 0 ? command_send(port, port->file_buffer, size, &sent) : PortStatus::Ok;
    queue_drop(&port->output, sent);
    if (result == PortStatus::Ok)
        result = fault;
    if (result != PortStatus::Ok)
        note_command_write(port, result);
    return result;
}

static PortStatus command_ready(OutputPort *) { return PortStatus::Ok; }

// How a command ended, as the close's result: Ok when it exited with status
// 0; IoError for any other end, also one that could not be learnt.
static PortStatus end_result(OutputPort *port, const CommandEnd &end)
{
    if (end.status == 0 && end.signal == 0 && !end.lost)
        return PortStatus::Ok;
    PortFailure &f = port_note(port, PortProblem::CommandFailed);
    port_copy_text(f.path, sizeof f.path, port->command_text);
    note_end(f, end);
    return PortStatus::IoError;
}

// Before its input ends, the command reads what its pipe still holds: the
// wait lasts while it takes bytes, with the stop question between slices
// from PORT_ASK_AFTER_MS on. True with *end when it ended meanwhile. A
// command that takes nothing for CHANNEL_WAIT_MS is not ready (it still
// runs, the port stays open for a retry); one that ended with bytes unread
// stopped reading before the end of the job (IoError); a stop is UserStop.
static PortStatus wait_until_read(OutputPort *port, bool *ended, CommandEnd *end)
{
    *ended = false;
    int64_t unread = channel_unread(port->fd);
    uint32_t idle = 0;
    for (uint32_t waited = 0; unread > 0 && port->command >= 0;) {
        if (channel_command_wait(port->command, PORT_WAIT_SLICE_MS, end)) {
            port->command = -1;
            *ended = true;
            if (channel_unread(port->fd) <= 0)
                return PortStatus::Ok;
            PortFailure &f = port_note(port, PortProblem::CommandStopped);
            port_copy_text(f.path, sizeof f.path, port->command_text);
            note_end(f, *end);
            return PortStatus::IoError;
        }
        const int64_t now = channel_unread(port->fd);
        idle = now < unread ? 0 : idle + PORT_WAIT_SLICE_MS;
        waited += PORT_WAIT_SLICE_MS;
        unread = now;
        if (idle >= CHANNEL_WAIT_MS) {
            PortFailure &f = port_note(port, PortProblem::CommandSlow);
            port_copy_text(f.path, sizeof f.path, port->command_text);
            return PortStatus::NotReady;
        }
        if (port_stop_asked(port, waited))
            return PortStatus::UserStop;
    }
    return PortStatus::Ok;
}

// Waits until the command has read its input, then ends the input and waits
// for the command's end, with the stop question between slices of the wait
// (a spooler may take its time, but the user can always stop). Ok when it
// took every byte and exited with status 0; IoError for any other end; NotReady
// when it took nothing for CHANNEL_WAIT_MS and UserStop when the user stopped
// the wait (both: the command still runs, the port stays open).
static PortStatus command_close(OutputPort *port)
{
    bool ended = false;
    CommandEnd end{};
    const PortStatus read = wait_until_read(port, &ended, &end);
    if (read == PortStatus::NotReady || read == PortStatus::UserStop)
        return read;
    if (port->fd > PORT_STANDARD_HANDLES)
        channel_close(port->fd);
    port->fd = -1;
    if (read != PortStatus::Ok)
        return read;
    if (ended)
        return end_result(port, end);
    for (uint32_t waited = 0; port->command >= 0;) {
        if (channel_command_wait(port->command, PORT_WAIT_SLICE_MS, &end)) {
            port->command = -1;
            return end_result(port, end);
        }
        waited += PORT_WAIT_SLICE_MS;
        if (port_stop_asked(port, waited))
            return PortStatus::UserStop;
    }
    return PortStatus::Ok;   // its end was met before (and reported then)
}

// The job given up: the command is ended, so that a spooler drops it.
static bool command_discard(OutputPort *port)
{
    end_command(port);
    return false;
}

const PortMethods port_command_methods = {
    "command",     command_open,    command_write, command_ready,
    command_close, command_discard, end_command,   end_command,
};
