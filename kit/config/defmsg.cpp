// Device definition messages: each fault of kit/config/devdef.h as its phrase of
// section 4, the setting it concerns named by a phrase of its own.
#include "kit/config/defmsg.h"

#include <iterator>
#include <string>

#include "kit/ui/dialog.h"
#include "kit/text/messages.h"
#include "kit/text/phrase.h"

// The phrase that names a setting in the messages.
static int setting_phrase(DevdefSetting setting)
{
    // The result feeds the setting variable of defmsg_check_box, which looks up the phrase's text.
    // A setting added to DevdefSetting needs a case here too, or its messages show an empty name.
    switch (setting) {
    case DevdefSetting::PageWidth: return PHRASE_SETTING_PAGE_WIDTH;
    case DevdefSetting::PageHeight: return PHRASE_SETTING_PAGE_HEIGHT;
    case DevdefSetting::Handshake: return PHRASE_SETTING_HANDSHAKE;
    case DevdefSetting::PortKind: return PHRASE_SETTING_PORT_KIND;
    case DevdefSetting::PrinterNumber: return PHRASE_SETTING_PRINTER;
    case DevdefSetting::SerialPort: return PHRASE_SETTING_SERIAL_PORT;
    case DevdefSetting::BaudRate: return PHRASE_SETTING_BAUD_RATE;
    case DevdefSetting::TimeOut: return PHRASE_SETTING_TIME_OUT;
    case DevdefSetting::DosDevice: return PHRASE_SETTING_DOS_DEVICE;
    case DevdefSetting::FileName: return PHRASE_SETTING_FILE_NAME;
    case DevdefSetting::PlotArea: return PHRASE_SETTING_PLOT_AREA;
    case DevdefSetting::CarouselOption: return PHRASE_SETTING_CAROUSEL_OPTION;
    case DevdefSetting::CarouselValue: return PHRASE_SETTING_CAROUSEL_VALUE;
    case DevdefSetting::FillSpacing: return PHRASE_SETTING_FILL_SPACING;
    case DevdefSetting::BaseCharacter: return PHRASE_SETTING_BASE_CHARACTER;
    case DevdefSetting::Radix: return PHRASE_SETTING_RADIX;
    case DevdefSetting::PageFormat: return PHRASE_SETTING_PAGE_FORMAT;
    case DevdefSetting::LineWidth: return PHRASE_SETTING_LINE_WIDTH;
    case DevdefSetting::HighResolution: return PHRASE_SETTING_HIGH_RESOLUTION;
    case DevdefSetting::BlackAndWhite: return PHRASE_SETTING_BLACK_AND_WHITE;
    case DevdefSetting::Red: return PHRASE_SETTING_RED;
    case DevdefSetting::Green: return PHRASE_SETTING_GREEN;
    case DevdefSetting::Blue: return PHRASE_SETTING_BLUE;
    case DevdefSetting::HpglDashes: return PHRASE_SETTING_HPGL_DASHES;
    case DevdefSetting::HpglAreas: return PHRASE_SETTING_HPGL_AREAS;
    case DevdefSetting::HpglText: return PHRASE_SETTING_HPGL_TEXT;
    case DevdefSetting::HpglPolylines: return PHRASE_SETTING_HPGL_POLYLINES;
    case DevdefSetting::HpglPenWidth: return PHRASE_SETTING_HPGL_PEN_WIDTH;
    // 0 stands for "no name". DevdefSetting::None ends up here, so faults that concern no single
    // setting go on with an empty name.
    default: return 0;
    }
}

// The baud rates a serial port takes, as the message lists them: "110, 300,
// ... 9600 or 19200".
static std::string baud_rates()
{
    std::string list;
    const size_t n = std::size(DEVDEF_BAUD_RATES);
    // The separator goes in front of each rate except the first, and the last rate gets " or "
    // instead of the comma. Three entries 110, 300 and 600 would give "110, 300 or 600". A single
    // entry would stand alone.
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            list += i + 1 == n ? " or " : ", ";
        list += std::to_string(DEVDEF_BAUD_RATES[i]);
    }
    return list;
}

// The phrase of a fault in a line's form, which each shows with the file,
// the line and the column alone; 0 for the others.
static int form_phrase(DevdefFault fault)
{
    // A fault belongs here only if file, line and column are all its phrase takes, because
    // defmsg_check_box passes nothing else for this group.
    switch (fault) {
    case DevdefFault::LineTooLong: return PHRASE_LINE_TOO_LONG;
    case DevdefFault::BlankLine: return PHRASE_LINE_BLANKS;
    case DevdefFault::IndentedComment: return PHRASE_COMMENT_INDENTED;
    case DevdefFault::ValueExpected: return PHRASE_VALUE_EXPECTED;
    case DevdefFault::ValueNotClosed: return PHRASE_VALUE_NOT_CLOSED;
    case DevdefFault::ParenthesisInValue: return PHRASE_PARENTHESIS_IN_VALUE;
    case DevdefFault::CloseWithoutOpen: return PHRASE_CLOSE_WITHOUT_OPEN;
    case DevdefFault::HeaderNumberExpected: return PHRASE_HEADER_NUMBER;
    case DevdefFault::SectionUnknown: return PHRASE_SECTION_UNKNOWN;
    case DevdefFault::HeaderTrailing: return PHRASE_HEADER_TRAILING;
    // 0 tells defmsg_check_box to try the next group, so no phrase listed above may have the
    // number 0.
    default: return 0;
    }
}

// The phrase of a fault in a keyed line's values, shown with the file, the
// line, the column, the key and the section; 0 for the others.
static int value_phrase(DevdefFault fault)
{
    // These faults are tried after form_phrase has returned 0. Their phrases take the key and
    // section as well as the position.
    switch (fault) {
    case DevdefFault::NumberExpected: return PHRASE_NUMBER_EXPECTED;
    case DevdefFault::TextExpected: return PHRASE_TEXT_EXPECTED;
    case DevdefFault::ValueMissing: return PHRASE_VALUE_MISSING;
    default: return 0;
    }
}

// Picks the box by result code: the system's reason for an unreadable file, the recorded fault for
// a malformed one, and otherwise a general message with the code and the last line read. def must
// not be null and must not have been destroyed yet, because its line notes, form check and reason
// text are all read here.
void defmsg_load_box(const char *name, const DeviceDefinition *def, int code)
{
    const DevdefLines &l = def->lines;
    // devdef_load also gives this code when the file opened but a read failed part way, so this
    // test comes before anything that relies on the lines read. The reason was stored at the
    // moment of failure, so later system calls do not change it.
    if (code == DEVDEF_CANNOT_OPEN)
        message_box(SECTION_DRIVERS, PHRASE_DEFINITION_UNREADABLE, 0, 0, name, devdef_failure_reason(def));
    // A malformed file names its first fault; the load records one for
    // every malformed file, the last two lines only guard that.
    else if (code == DEVDEF_MALFORMED && defmsg_check_box(name, devdef_check_form(def)))
        return;
    else if (code == DEVDEF_MALFORMED && l.indented_header != 0 && l.indented_header == def->line_number)
        defmsg_check_box(name, DevdefCheck{DevdefFault::IndentedHeader, l.indented_header, l.indented_section,
                                           DevdefSetting::None, 0});
    else
        message_box(SECTION_DRIVERS, PHRASE_DEFINITION_ERROR, 0, 0, name, code, def->line_number);
}

// Tries three groups in turn: form faults, value faults, then the switch for faults with arguments
// of their own. Each fault ends in exactly one box. A new fault needs an entry in one of the two
// phrase functions or a case in the switch, whichever matches its arguments.
bool defmsg_check_box(const char *name, const DevdefCheck &c)
{
    // message_text's buffer is shared: the setting's name is copied first.
    const int phrase = setting_phrase(c.setting);
    const char *text = phrase ? message_text(SECTION_DRIVERS, phrase) : nullptr;
    // A std::string must not be built from a null pointer, so a missing phrase or text becomes an
    // empty string. setting.c_str() can then be passed in every case below.
    const std::string setting = text ? text : "";
    const int32_t *a = c.area;
    if (const int form = form_phrase(c.fault)) {
        message_box(SECTION_DRIVERS, form, 0, 0, name, c.line, c.column);
        return true;
    }
    if (const int value = value_phrase(c.fault)) {
        message_box(SECTION_DRIVERS, value, 0, 0, name, c.line, c.column, c.key, c.section);
        return true;
    }
    switch (c.fault) {
    // Neither phrase function knows None, so it reaches this case and returns before the final
    // true. defmsg_load_box relies on that false to go on to its fallback messages.
    case DevdefFault::None: return false;
    case DevdefFault::NoPortSection: message_box(SECTION_DRIVERS, PHRASE_NO_PORT_SECTION, 0, 0, name); break;
    case DevdefFault::IndentedHeader:
        message_box(SECTION_DRIVERS, PHRASE_INDENTED_HEADER, 0, 0, name, c.line, c.section);
        break;
    // A section that is absent has no line to point at, so the message gives its number and the
    // setting instead.
    case DevdefFault::SectionMissing:
        message_box(SECTION_DRIVERS, PHRASE_SECTION_MISSING, 0, 0, name, c.section, setting.c_str());
        break;
    case DevdefFault::SettingMissing:
        message_box(SECTION_DRIVERS, PHRASE_SETTING_MISSING, 0, 0, name, c.line, c.section, setting.c_str());
        break;
    case DevdefFault::SettingNotPositive:
        message_box(SECTION_DRIVERS, PHRASE_SETTING_NOT_POSITIVE, 0, 0, name, c.line, setting.c_str(),
                    c.value);
        break;
    case DevdefFault::DataBeforeHeader:
        message_box(SECTION_DRIVERS, PHRASE_DATA_BEFORE_HEADER, 0, 0, name, c.line);
        break;
    case DevdefFault::SectionTakesNoData:
        message_box(SECTION_DRIVERS, PHRASE_SECTION_NO_DATA, 0, 0, name, c.line, c.section);
        break;
    case DevdefFault::SectionFull:
        message_box(SECTION_DRIVERS, PHRASE_SECTION_FULL, 0, 0, name, c.line, c.section, c.high);
        break;
    case DevdefFault::KeyExpected:
        message_box(SECTION_DRIVERS, PHRASE_KEY_EXPECTED, 0, 0, name, c.line, c.column, c.section);
        break;
    // The number itself is not passed. The column locates it and the two limits show what would
    // fit.
    case DevdefFault::NumberDoesNotFit:
        message_box(SECTION_DRIVERS, PHRASE_NUMBER_DOES_NOT_FIT, 0, 0, name, c.line, c.column, c.low, c.high);
        break;
    case DevdefFault::SettingOutOfRange:
        message_box(SECTION_DRIVERS, PHRASE_SETTING_OUT_OF_RANGE, 0, 0, name, c.line, setting.c_str(),
                    c.value, c.low, c.high);
        break;
    // The list shown is the baud rates whatever c.setting says, so this fault fits that setting
    // alone. The temporary string lives until message_box returns.
    case DevdefFault::SettingNotListed:
        message_box(SECTION_DRIVERS, PHRASE_SETTING_NOT_LISTED, 0, 0, name, c.line, setting.c_str(), c.value,
                    baud_rates().c_str());
        break;
    case DevdefFault::PlotAreaTurned:
        message_box(SECTION_DRIVERS, PHRASE_PLOT_AREA_TURNED, 0, 0, name, c.line, a[0], a[1], a[2], a[3]);
        break;
    // At resolution 1000 a figure of 8500 reads directly as 8.5 inches. At 600 the same length is
    // 5100 units, so the second message adds the resolution for the reader to convert with.
    case DevdefFault::PlotAreaOutsidePage:
        // Device units of a thousandth of an inch are the page's own figures.
        if (c.resolution == 1000)
            message_box(SECTION_DRIVERS, PHRASE_PLOT_AREA_OUTSIDE, 0, 0, name, c.line, a[0], a[1], a[2], a[3],
                        c.page[0], c.page[1]);
        else
            message_box(SECTION_DRIVERS, PHRASE_PLOT_AREA_IN_UNITS, 0, 0, name, c.line, a[0], a[1], a[2],
                        a[3], c.page[0], c.page[1], c.resolution);
        break;
    // Here the area is set against one pair of limits instead of a page size.
    case DevdefFault::PlotAreaOutsideDevice:
        message_box(SECTION_DRIVERS, PHRASE_PLOT_AREA_DEVICE, 0, 0, name, c.line, a[0], a[1], a[2], a[3],
                    c.low, c.high);
        break;
    case DevdefFault::PlotAreaTooLarge:
        message_box(SECTION_DRIVERS, PHRASE_PLOT_AREA_TOO_LARGE, 0, 0, name, c.line, a[0], a[1], a[2], a[3],
                    c.high);
        break;
    // The arguments match those of SettingOutOfRange and only the phrase differs, so the two cases
    // cannot share one call as it stands.
    case DevdefFault::SettingOutOfRangeOrZero:
        message_box(SECTION_DRIVERS, PHRASE_SETTING_OUT_OF_RANGE_OR_ZERO, 0, 0, name, c.line, setting.c_str(),
                    c.value, c.low, c.high);
        break;
    case DevdefFault::PaletteColourOutOfRange:
        message_box(SECTION_DRIVERS, PHRASE_PALETTE_COLOUR, 0, 0, name, c.line, c.key, c.value, c.low,
                    c.high);
        break;
    // The setting's name comes before the key here, while PaletteColourOutOfRange passes no name
    // at all.
    case DevdefFault::PaletteValueOutOfRange:
        message_box(SECTION_DRIVERS, PHRASE_PALETTE_VALUE, 0, 0, name, c.line, setting.c_str(), c.key,
                    c.value, c.low, c.high);
        break;
    case DevdefFault::PageTooWide:
        message_box(SECTION_DRIVERS, PHRASE_PAGE_TOO_WIDE, 0, 0, name, c.line, c.value, c.resolution, c.high);
        break;
    case DevdefFault::FileNameNoFile:
        message_box(SECTION_DRIVERS, PHRASE_FILE_NAME_NO_FILE, 0, 0, name, c.line);
        break;
    case DevdefFault::FileNameTooLong:
        message_box(SECTION_DRIVERS, PHRASE_FILE_NAME_TOO_LONG, 0, 0, name, c.line, c.value, c.high);
        break;
    // A fault without a case still gets a box: the general message that ends defmsg_load_box, with
    // the malformed code and the check's own line.
    default:
        message_box(SECTION_DRIVERS, PHRASE_DEFINITION_ERROR, 0, 0, name, DEVDEF_MALFORMED, c.line);
        break;
    }
    // Reached only after a box was shown, so a caller that gets true must not show another for the
    // same fault.
    return true;
}
