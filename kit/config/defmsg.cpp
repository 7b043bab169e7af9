// Device definition messages: each fault of kit/config/devdef.h as its phrase of
// section 4, the setting it concerns named by a phrase of its own.
#include "kit/config/defmsg.h"

#include <string>

#include "kit/ui/dialog.h"
#include "kit/text/messages.h"
#include "kit/text/phrase.h"

// The phrase that names a setting in the messages.
static int setting_phrase(DevdefSetting setting)
{
    switch (setting) {
    case DevdefSetting::PageWidth: return PHRASE_SETTING_PAGE_WIDTH;
    case DevdefSetting::PageHeight: return PHRASE_SETTING_PAGE_HEIGHT;
    case DevdefSetting::Handshake: return PHRASE_SETTING_HANDSHAKE;
    default: return 0;
    }
}

void defmsg_load_box(const char *name, const DeviceDefinition *def, int code)
{
    // A malformed file whose offending line is an indented header says so.
    const DevdefLines &l = def->lines;
    if (code == DEVDEF_CANNOT_OPEN)
        message_box(SECTION_DRIVERS, PHRASE_DEFINITION_UNREADABLE, 0, 0, name, devdef_failure_reason(def));
    else if (code == DEVDEF_MALFORMED && l.indented_header != 0 && l.indented_header == def->line_number)
        defmsg_check_box(name, DevdefCheck{DevdefFault::IndentedHeader, l.indented_header, l.indented_section,
                                           DevdefSetting::None, 0});
    else
        message_box(SECTION_DRIVERS, PHRASE_DEFINITION_ERROR, 0, 0, name, code, def->line_number);
}

bool defmsg_check_box(const char *name, const DevdefCheck &c)
{
    // message_text's buffer is shared: the setting's name is copied first.
    const int phrase = setting_phrase(c.setting);
    const char *text = phrase ? message_text(SECTION_DRIVERS, phrase) : nullptr;
    const std::string setting = text ? text : "";
    switch (c.fault) {
    case DevdefFault::None: return false;
    case DevdefFault::NoPortSection: message_box(SECTION_DRIVERS, PHRASE_NO_PORT_SECTION, 0, 0, name); break;
    case DevdefFault::IndentedHeader:
        message_box(SECTION_DRIVERS, PHRASE_INDENTED_HEADER, 0, 0, name, c.line, c.section);
        break;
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
    }
    return true;
}
