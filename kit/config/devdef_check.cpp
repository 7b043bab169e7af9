// The checks of a loaded device definition against what the drivers can work
// with: the form the load recorded, a port section and the settings of its
// kind, the page, the raster driver's handshake and the vector drivers' plot
// area, and the helpers the device modules check their own settings with.
// Each check names the setting, the line it came from (or the header of the
// section that lacks it) and its value.
#include <cstring>
#include <iterator>

#include "kit/config/devdef.h"
#include "kit/port/port.h"
#include "kit/port/portname.h"
#include "platform/channel.h"

namespace {

DevdefCheck fault_at(DevdefFault fault, int32_t line, int32_t section, DevdefSetting setting, int32_t value)
{
    return DevdefCheck{fault, line, section, setting, value};
}

// A setting of a section that must be above 0: its line, or the section's
// header line when the section does not set it, or no line at all when the
// section is missing.
DevdefCheck check_positive(int32_t value, int32_t line, int32_t section_line, int32_t section,
                           DevdefSetting setting)
{
    if (line != 0 && value <= 0)
        return fault_at(DevdefFault::SettingNotPositive, line, section, setting, value);
    if (line == 0 && section_line == 0)
        return fault_at(DevdefFault::SectionMissing, 0, section, setting, value);
    if (line == 0 && value <= 0)
        return fault_at(DevdefFault::SettingMissing, section_line, section, setting, value);
    return DevdefCheck{};
}

// A setting of section whose value (from line) must lie in low..high.
DevdefCheck check_range(int32_t section, DevdefSetting setting, int32_t value, int32_t line, int32_t low,
                        int32_t high)
{
    if (value >= low && value <= high)
        return DevdefCheck{};
    DevdefCheck c = fault_at(DevdefFault::SettingOutOfRange, line, section, setting, value);
    c.low = low;
    c.high = high;
    return c;
}

// A page side: above 0 (the messages of that check), and at most DEVDEF_PAGE_MAX.
DevdefCheck check_page_side(int32_t value, int32_t line, int32_t section_line, DevdefSetting setting)
{
    DevdefCheck c = check_positive(value, line, section_line, 2, setting);
    if (c.fault == DevdefFault::None)
        c = check_range(2, setting, value, line, 1, DEVDEF_PAGE_MAX);
    return c;
}

bool baud_rate_known(uint16_t rate)
{
    for (uint16_t known : DEVDEF_BAUD_RATES)
        if (known == rate)
            return true;
    return false;
}

// Kind 1: the serial port (the first or the second), a baud rate the port
// knows, a time-out of 0 (wait for ever) or more, a handshake of 0 (the
// driver's default) to 3.
DevdefCheck check_serial(const DeviceDefinition *def)
{
    const PortSettings &p = def->port;
    const DevdefLines &l = def->lines;
    constexpr int32_t last_port = static_cast<int32_t>(std::size(UART_BASE)) - 1;
    DevdefCheck c = check_range(3, DevdefSetting::SerialPort, p.serial_port, l.serial_port, 0, last_port);
    if (c.fault != DevdefFault::None)
        return c;
    if (l.baud_rate == 0)
        return fault_at(DevdefFault::SettingMissing, l.port_section, 3, DevdefSetting::BaudRate, 0);
    if (!baud_rate_known(p.baud_rate))
        return fault_at(DevdefFault::SettingNotListed, l.baud_rate, 3, DevdefSetting::BaudRate, p.baud_rate);
    c = check_range(3, DevdefSetting::TimeOut, p.time_out, l.time_out, 0, INT16_MAX);
    if (c.fault != DevdefFault::None)
        return c;
    return check_range(3, DevdefSetting::Handshake, p.handshake, l.handshake, 0, 3);
}

// Kind 4: a file name with a name part after its directory, whose numbered
// name (kit/port/portname.h) fits the port's name buffer.
DevdefCheck check_file_name(const DeviceDefinition *def)
{
    const char *name = def->port.file_name;
    const DevdefLines &l = def->lines;
    if (l.file_name == 0 || !name || !*name)
        return fault_at(DevdefFault::SettingMissing, l.port_section, 3, DevdefSetting::FileName, 0);
    const size_t length = std::strlen(name);
    if (name[length - 1] == '/' || name[length - 1] == '\\')
        return fault_at(DevdefFault::FileNameNoFile, l.file_name, 3, DevdefSetting::FileName, 0);
    // The longest name a line holds, with its number, fits here.
    char numbered[2 * PORTNAME_PATH_SIZE];
    portname_pattern(numbered, sizeof numbered, name);
    const auto chars = static_cast<int32_t>(std::strlen(numbered));
    if (chars <= PORT_NAME_SIZE - 1)
        return DevdefCheck{};
    DevdefCheck c = fault_at(DevdefFault::FileNameTooLong, l.file_name, 3, DevdefSetting::FileName, chars);
    c.high = PORT_NAME_SIZE - 1;
    return c;
}

}   // namespace

DevdefCheck devdef_check_form(const DeviceDefinition *def) { return def->form; }

DevdefCheck devdef_check_port(const DeviceDefinition *def)
{
    const DevdefLines &l = def->lines;
    if (l.port_section != 0)
        return DevdefCheck{};
    if (l.indented_header != 0 && l.indented_section == 3)
        return fault_at(DevdefFault::IndentedHeader, l.indented_header, 3, DevdefSetting::None, 0);
    return fault_at(DevdefFault::NoPortSection, 0, 3, DevdefSetting::None, 0);
}

DevdefCheck devdef_check_port_settings(const DeviceDefinition *def)
{
    const PortSettings &p = def->port;
    const DevdefLines &l = def->lines;
    if (l.port_kind == 0)
        return fault_at(DevdefFault::SettingMissing, l.port_section, 3, DevdefSetting::PortKind, 0);
    DevdefCheck c = check_range(3, DevdefSetting::PortKind, p.kind, l.port_kind, 0, PORT_KIND_FILE);
    if (c.fault != DevdefFault::None)
        return c;
    switch (p.kind) {
    case PORT_KIND_PRINTER:
        return check_range(3, DevdefSetting::PrinterNumber, p.printer_number, l.printer_number, 0,
                           PRINTER_COUNT - 1);
    case PORT_KIND_SERIAL: return check_serial(def);
    // Kind 2 names a DOS device, or 7, an existing numbered file (which the
    // port opens without creating it) of the configured name.
    case PORT_KIND_DEVICE:
        c = check_range(3, DevdefSetting::DosDevice, p.dos_device, l.dos_device, 0, PORT_DEVICE_FILE);
        if (c.fault == DevdefFault::None && p.dos_device == PORT_DEVICE_FILE)
            c = check_file_name(def);
        return c;
    case PORT_KIND_FILE: return check_file_name(def);
    default: return DevdefCheck{};   // kind 3 sends nothing anywhere
    }
}

DevdefCheck devdef_check_page(const DeviceDefinition *def)
{
    const DevdefLines &l = def->lines;
    DevdefCheck c = check_page_side(def->page_width, l.page_width, l.page_section, DevdefSetting::PageWidth);
    if (c.fault == DevdefFault::None)
        c = check_page_side(def->page_height, l.page_height, l.page_section, DevdefSetting::PageHeight);
    return c;
}

DevdefCheck devdef_check_handshake(const DeviceDefinition *def, int16_t handshake)
{
    const DevdefLines &l = def->lines;
    if (handshake == 0 && l.handshake != 0)
        return fault_at(DevdefFault::SettingNotPositive, l.handshake, 3, DevdefSetting::Handshake, 0);
    if (handshake == 0)
        return fault_at(DevdefFault::SettingMissing, l.port_section, 3, DevdefSetting::Handshake, 0);
    return check_range(3, DevdefSetting::Handshake, handshake, l.handshake, 1, 3);
}

namespace {

// The page side in device units of units_per_inch to the inch (the page's
// figures are thousandths of an inch), truncated; at most INT32_MAX.
int32_t page_in_units(int32_t thousandths, int32_t units_per_inch)
{
    const int64_t units = static_cast<int64_t>(thousandths) * units_per_inch / 1000;
    return units > INT32_MAX ? INT32_MAX : static_cast<int32_t>(units);
}

// A side of the inclusive span lo..hi as the transform forms it.
int64_t span(int32_t lo, int32_t hi) { return static_cast<int64_t>(hi) - lo + 1; }

}   // namespace

DevdefCheck devdef_check_plot_area(const DeviceDefinition *def, int32_t units_per_inch)
{
    const DevdefLines &l = def->lines;
    if (l.plot_area == 0 && l.page_section == 0)
        return fault_at(DevdefFault::SectionMissing, 0, 2, DevdefSetting::PlotArea, 0);
    if (l.plot_area == 0)
        return fault_at(DevdefFault::SettingMissing, l.page_section, 2, DevdefSetting::PlotArea, 0);
    const int32_t *a = def->plot_area;
    DevdefCheck c = fault_at(DevdefFault::None, l.plot_area, 2, DevdefSetting::PlotArea, 0);
    std::memcpy(c.area, a, sizeof c.area);
    if (a[0] >= a[2] || a[1] >= a[3]) {
        c.fault = DevdefFault::PlotAreaTurned;
    } else if (units_per_inch > 0) {
        // x max <= width x units / 1000 exactly, as the truncated quotient
        // is compared with a whole number.
        c.page[0] = page_in_units(def->page_width, units_per_inch);
        c.page[1] = page_in_units(def->page_height, units_per_inch);
        c.resolution = units_per_inch;
        if (a[0] < 0 || a[1] < 0 || a[2] > c.page[0] || a[3] > c.page[1])
            c.fault = DevdefFault::PlotAreaOutsidePage;
    } else if (span(a[0], a[2]) > XFORM_SPAN_MAX || span(a[1], a[3]) > XFORM_SPAN_MAX) {
        c.fault = DevdefFault::PlotAreaTooLarge;
        c.high = XFORM_SPAN_MAX;
    }
    return c.fault == DevdefFault::None ? DevdefCheck{} : c;
}

DevdefCheck devdef_check_value(int32_t section, DevdefSetting setting, int32_t value, int32_t line,
                               int32_t low, int32_t high)
{
    return check_range(section, setting, value, line, low, high);
}

DevdefCheck devdef_check_value_or_zero(int32_t section, DevdefSetting setting, int32_t value, int32_t line,
                                       int32_t low, int32_t high)
{
    if (value == 0)
        return DevdefCheck{};
    DevdefCheck c = check_range(section, setting, value, line, low, high);
    if (c.fault != DevdefFault::None)
        c.fault = DevdefFault::SettingOutOfRangeOrZero;
    return c;
}
