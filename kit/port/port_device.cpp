// The DOS device channel of the port: a device by its DOS name (the Linux
// path its KGRS entry or the platform gives), or with DOS device 7 the
// output file, opened without creating it. A device bound to a regular file
// is a job file: emptied at the port's first open of it, appended to at
// every later one, so that after the run it holds the whole job, every
// picture in order, and nothing older. One byte per write, so that an
// error stops at that byte; a device that holds a byte back is waited for in
// slices with the stop question between them. A device whose KGRS value
// names a command hands the port to the command's channel when it opens.
#include <cstdint>
#include <cstring>

#include "kit/port/port_int.h"
#include "kit/port/portname.h"
#include "platform/channel.h"

static PortStatus device_open(OutputPort *port)
{
    port->name_is_path = true;
    const int16_t d = port->settings->dos_device;
    if (d < 0 || d > PORT_DEVICE_FILE)
        return PortStatus::BadDevice;
    if (d == PORT_DEVICE_FILE)
        return port_open_numbered(port, false);
    port_set_name(port, PORTNAME_DEVICE[d]);
    PortPath path;
    portname_device_path(d, &path);
    if (path.command)
        return port_open_command(port, path, PORTNAME_DEVICE[d]);
    int fd = channel_device_open(path.path);
    if (fd < 0) {
        port_note_open(port, PortProblem::DeviceNotOpened, PORTNAME_DEVICE[d], path);
        return PortStatus::CannotOpen;
    }
    const bool first = std::strcmp(port->job_file, path.path) != 0;
    const ChannelJob job = channel_job_file(fd, path.path, first);
    if (job == ChannelJob::Failed) {
        channel_close(fd);
        port_note_open(port, PortProblem::DeviceNotOpened, PORTNAME_DEVICE[d], path);
        return PortStatus::CannotOpen;
    }
    if (job == ChannelJob::JobFile && first)
        port_copy_text(port->job_file, sizeof port->job_file, path.path);
    port->fd = fd;
    return PortStatus::Ok;
}

// One byte to a DOS device, as soon as it takes it: at most CHANNEL_WAIT_MS
// of waiting in all (then not ready), in slices with the stop question
// between them.
static PortStatus device_send(OutputPort *port, uint8_t byte)
{
    uint32_t waited = 0;
    for (;;) {
        ChannelError error = channel_write_byte(port->fd, byte, PORT_WAIT_SLICE_MS);
        if (error != ChannelError::Waiting)
            return port_write_result(error);
        waited += PORT_WAIT_SLICE_MS;
        if (waited >= CHANNEL_WAIT_MS)
            return PortStatus::NotReady;
        if (port_stop_asked(port, waited))
            return PortStatus::UserStop;
    }
}

static PortStatus device_write(OutputPort *port)
{
    for (int byte; (byte = queue_get(&port->output)) >= 0;) {
        PortStatus result = port_fault_take();
        if (result == PortStatus::Ok)
            result = device_send(port, static_cast<uint8_t>(byte));
        if (result != PortStatus::Ok) {
            queue_put_back(&port->output);
            return result;
        }
    }
    return PortStatus::Ok;
}

static PortStatus device_ready(OutputPort *) { return PortStatus::Ok; }

PortStatus port_close_descriptor(OutputPort *port)
{
    PortStatus result = PortStatus::Ok;
    if (port->fd > PORT_STANDARD_HANDLES) {
        if (!channel_close(port->fd))
            result = PortStatus::CloseFailed;
        port->fd = -1;
    }
    return result;
}

static bool device_discard(OutputPort *) { return false; }   // a device keeps what it got

static void device_release(OutputPort *port)
{
    if (port->fd > PORT_STANDARD_HANDLES)
        channel_close(port->fd);
}

static void device_abandon(OutputPort *) {}

const PortMethods port_device_methods = {
    "device",       device_open,    device_write,   device_ready, port_close_descriptor,
    device_discard, device_release, device_abandon,
};
