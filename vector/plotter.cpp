// The pen plotter settings of a device definition and their check.
#include "vector/plotter.h"

#include "kit/config/devdef.h"

// A definition value, or the default when the value is 0.
static int32_t value_or(int32_t value, int32_t fallback) { return value != 0 ? value : fallback; }

PlotterSettings plotter_settings_read(const DeviceDefinition *def, int pen_sort_value)
{
    PlotterSettings s{};
    int32_t pens =
        value_or(def->device_options[2], value_or(def->device_values[1], PLOTTER_DEFAULT_CAROUSEL));
    s.carousel = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(pens)));
    s.spacing = value_or(def->device_values[2], PLOTTER_DEFAULT_SPACING);
    // A negative distance would never end the fill loops: keep the default.
    if (s.spacing < 0)
        s.spacing = PLOTTER_DEFAULT_SPACING;
    s.outline_only = def->device_options[1] == 0;
    s.prompt = def->device_options[3] != 0;
    s.pen_sort = def->device_values[pen_sort_value] != 0;
    return s;
}

DevdefCheck plotter_settings_check(const DeviceDefinition *def)
{
    const DevdefLines &l = def->lines;
    DevdefCheck c{};
    // Only the carousel value the plotter takes is checked: option 2 when it
    // is set, else value 1.
    if (def->device_options[2] != 0)
        c = devdef_check_value(4, DevdefSetting::CarouselOption, def->device_options[2], l.device_options[2],
                               0, INT16_MAX);
    else if (def->device_values[1] != 0)
        c = devdef_check_value(8, DevdefSetting::CarouselValue, def->device_values[1], l.device_values[1], 0,
                               INT16_MAX);
    if (c.fault == DevdefFault::None)
        c = devdef_check_value(8, DevdefSetting::FillSpacing, def->device_values[2], l.device_values[2], 0,
                               INT32_MAX);
    return c;
}
