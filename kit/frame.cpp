// Driver start-up and the exit routine shared by the raster and vector shells.
#include "kit/frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/ui/break.h"
#include "kit/config/defmsg.h"
#include "kit/config/intl.h"
#include "kit/text/messages.h"
#include "kit/config/options.h"
#include "kit/text/phrase.h"
#include "kit/ui/screen.h"
#include "kit/port/portname.h"
#include "kgr_config.h"
#include "platform/sysinfo.h"

static bool is_separator(char c) { return c == '/' || c == '\\'; }

void frame_base_directory(const char *program, char *base, char *name, int size)
{
    // Directory = everything up to and including the last separator.
    int len = static_cast<int>(std::strlen(program));
    int dir_end = len;
    while (dir_end > 0 && !is_separator(program[dir_end - 1]))
        dir_end--;
    std::snprintf(name, static_cast<size_t>(size), "%s", program + dir_end);
    // The name part stops before the extension (from the name's last dot).
    if (char *dot = std::strrchr(name, '.'))
        *dot = '\0';
    // Drop the directory's own trailing separator, then cut after the last
    // remaining one: the parent. No separator left: relative to the current
    // directory.
    int parent_end = dir_end > 0 ? dir_end - 1 : 0;
    while (parent_end > 0 && !is_separator(program[parent_end - 1]))
        parent_end--;
    if (parent_end >= size)
        parent_end = 0;
    std::memcpy(base, program, static_cast<size_t>(parent_end));
    base[parent_end] = '\0';
}

bool frame_data_path(const DriverFrame *f, char *out, int size, const char *sub, const char *file)
{
    int n = std::snprintf(out, static_cast<size_t>(size), "%s%s%s", f->base, sub, file);
    return n >= 0 && n < size;
}

// The program's own path, its base directory and its name part.
static void start_paths(DriverFrame *f, char **argv)
{
    const char *argv0 = argv && argv[0] ? argv[0] : "";
    if (!sys_program_path(argv0, f->program, sizeof f->program))
        std::snprintf(f->program, sizeof f->program, "%s", argv0);
    frame_base_directory(f->program, f->base, f->program_name, FRAME_PATH);
}

// Start-up steps before the phrases file can be used fail with one of the
// fixed messages, before anything else exists.
static bool start_phrases(DriverFrame *f)
{
    f->exit_code = EXIT_STARTUP;
    if (!frame_data_path(f, f->phrases_path, FRAME_PATH, "TEXT/", "DAZOREV5.DAT")) {
        fatal_message(FATAL_NO_MEMORY);
        return false;
    }
    if (!phrase_open(f->phrases_path)) {
        fatal_message(FATAL_NO_PHRASES, f->phrases_path);
        return false;
    }
    if (f->hooks.kind == FrameKind::Raster && !phrase_check_version()) {
        fatal_message(FATAL_PHRASES_VERSION);
        phrase_close();
        return false;
    }
    f->exit_code = -1;
    return true;
}

// --version: the program's name and the product's version, which need no
// phrases file.
static void print_version(const DriverFrame *f)
{
    std::printf("%s %s\n", f->program_name, KGR_VERSION);
    std::fflush(stdout);
}

// --help: the usage phrases on standard output.
static void print_help(const DriverFrame *f)
{
    for (int phrase = PHRASE_HELP_FIRST; phrase <= PHRASE_HELP_LAST; ++phrase)
        if (const char *text = message_text(SECTION_DRIVERS, phrase, f->program_name, f->program_name))
            std::fputs(text, stdout);
    std::fflush(stdout);
}

// A CODEPAGE entry that names no code page of the drivers is named on
// standard error before the screen opens (a host may set the machine's code
// page, so the run goes on with the table the entry selects, as it always
// did).
static void note_codepage()
{
    const char *entry = nullptr;
    const CpEntry kind = cp_entry(&entry);
    const std::string value = entry ? entry : "";
    const int used = cp_table_of(cp_active_codepage());
    if (kind == CpEntry::Empty) {
        message_print(SECTION_DRIVERS, PHRASE_CODEPAGE_EMPTY, used);
    } else if (kind == CpEntry::Unknown) {
        std::string known;
        for (int cp : CP_BUILT_IN)
            known += (known.empty() ? "" : ", ") + std::to_string(cp);
        message_print(SECTION_DRIVERS, PHRASE_CODEPAGE_UNKNOWN, value.c_str(), known.c_str(), used);
    }
}

// The command line names a metafile and a device definition; a name given
// empty (META= or V= alone) is named as missing. The usage shows the bare
// program name.
static bool check_command_line(DriverFrame *f, const CommandLine &line)
{
    if (line.have_metafile && !f->metafile_name[0])
        return frame_fail(f, EXIT_STARTUP, PHRASE_NO_METAFILE_NAMED, f->program_name);
    if (line.have_devdef && !f->devdef_name[0])
        return frame_fail(f, EXIT_STARTUP, PHRASE_NO_DEVDEF_NAMED, f->program_name);
    if (!line.have_metafile || !line.have_devdef)
        return frame_fail(f, EXIT_STARTUP, PHRASE_COMMAND_LINE, f->program_name);
    return true;
}

// The KGRS keys the definition's port may read, in the order the port reads
// them (a BIOS printer or serial port: its DOS name and, for the first, its
// alias; a DOS device: its own name, then those of the printer or serial port
// it stands for); null ends the list. Files and the port without a device
// read none.
static void channel_keys(const PortSettings &ps, const char *keys[4])
{
    int k = 0;
    auto family = [&](int first, int n, int alias) {
        if (n >= 0 && first + n < PORTNAME_DEVICES && (first != 1 || n <= 2) && (first != 4 || n <= 1))
            keys[k++] = PORTNAME_DEVICE[first + n];
        if (n == 0)
            keys[k++] = PORTNAME_DEVICE[alias];
    };
    if (ps.kind == PORT_KIND_PRINTER) {
        family(1, ps.printer_number, 0);
    } else if (ps.kind == PORT_KIND_SERIAL) {
        family(4, ps.serial_port, 6);
    } else if (ps.kind == PORT_KIND_DEVICE && ps.dos_device >= 0 && ps.dos_device < PORTNAME_DEVICES) {
        const int d = ps.dos_device;
        keys[k++] = PORTNAME_DEVICE[d];
        if (d <= 3)
            family(1, d == 0 ? 0 : d - 1, 0);
        else
            family(4, d == 6 ? 0 : d - 4, 6);
    }
    keys[k] = nullptr;
}

// The KGRS entries the port may read name a path or a command: one that does
// not ("PRN IS", "PRN IS|cat") is refused now, not opened later as a file of
// that name. Entries of channels the definition does not use are left alone.
static bool check_channels(DriverFrame *f)
{
    const char *keys[4];
    channel_keys(f->def->port, keys);
    for (const char *const *key = keys; *key; ++key) {
        const char *entry = nullptr;
        const PortnameEntry kind = portname_entry(*key, &entry);
        const std::string value = entry ? entry : "";
        if (kind == PortnameEntry::NoValue)
            return frame_fail(f, EXIT_STARTUP, PHRASE_CHANNEL_NO_VALUE, *key, *key, *key);
        if (kind == PortnameEntry::NotPathOrCommand)
            return frame_fail(f, EXIT_STARTUP, PHRASE_CHANNEL_NOT_PATH, *key, value.c_str(), *key);
    }
    return true;
}

// A check of the definition that found a fault: its message, exit code 4.
static bool refused(DriverFrame *f, const DevdefCheck &check)
{
    if (!defmsg_check_box(f->devdef_name, check))
        return false;
    f->exit_code = EXIT_STARTUP;
    return true;
}

// Loads the definition and checks what every driver uses of it: the form of
// its lines and values, the port section and its settings, and for the
// raster driver the page.
static bool load_definition(DriverFrame *f, bool raster)
{
    f->def = devdef_create();
    if (!f->def)
        return frame_fail(f, EXIT_STARTUP, PHRASE_NO_DEVICE_MEMORY);
    int e = devdef_load(f->def, f->devdef_name);
    if (e != DEVDEF_OK) {
        defmsg_load_box(f->devdef_name, f->def, e);
        f->exit_code = EXIT_STARTUP;
        return false;
    }
    // What a definition lacks is named here, not met later as a port or
    // memory failure.
    return !refused(f, devdef_check_form(f->def)) && !refused(f, devdef_check_port(f->def)) &&
           !refused(f, devdef_check_port_settings(f->def)) &&
           !(raster && refused(f, devdef_check_page(f->def)));
}

bool frame_start(DriverFrame *f, int argc, char **argv, const FrameHooks &hooks)
{
    *f = DriverFrame{};
    f->exit_code = -1;
    f->hooks = hooks;
    const bool raster = hooks.kind == FrameKind::Raster;
    progress_init(&f->progress, raster ? PROGRESS_LABELS_RASTER : PROGRESS_LABELS_VECTOR);
    start_paths(f, argv);
    const CommandLine line = options_read(argc, argv, f->metafile_name, f->devdef_name, FRAME_PATH);
    f->prompt = line.prompt;
    if (line.action == OptionsAction::Version) {
        print_version(f);
        f->exit_code = EXIT_DONE;
        return false;
    }
    if (!start_phrases(f))
        return false;
    if (line.action == OptionsAction::Help) {
        print_help(f);
        f->exit_code = EXIT_DONE;
        return false;
    }
    note_codepage();

    f->previous_break = break_install(true);
    f->handlers_installed = true;
    screen_init();
    screen_fill(0xB0, 0x17);
    screen_cursor_off();

    if (!check_command_line(f, line) || !load_definition(f, raster) || !check_channels(f))
        return false;

    progress_field(&f->progress, PROGRESS_TITLE, f->def->texts[1] ? f->def->texts[1] : "");
    progress_field(&f->progress, PROGRESS_STATUS, message_text(SECTION_DRIVERS, PHRASE_STARTING));

    // A device that showed why it cannot be set up has recorded its exit code.
    if (hooks.device_init && !hooks.device_init(hooks.context, f->def))
        return f->exit_code >= 0 ? false : frame_fail(f, EXIT_STARTUP, PHRASE_NO_DEVICE_MEMORY);
    // A serial port whose definition names no handshake uses 1, CTS and DSR.
    PortSettings &ps = f->def->port;
    if (ps.kind == PORT_KIND_SERIAL && ps.handshake == 0)
        ps.handshake = 1;
    if (raster && refused(f, devdef_check_handshake(f->def, ps.handshake)))
        return false;
    // The page and plot area the vector shell fits the picture to, after the
    // device's own checks (a device with narrower limits names its own).
    if (!raster && (refused(f, devdef_check_page(f->def)) || refused(f, devdef_check_plot_area(f->def))))
        return false;

    if (raster) {
        char cp_path[FRAME_PATH];
        cp_load(frame_data_path(f, cp_path, FRAME_PATH, "GRAPHICS/", "CODEPAGE.DAT") ? cp_path : nullptr);
    } else {
        cp_load(nullptr);
    }

    f->reader = metafile_open(f->metafile_name, hooks.shell);
    if (!f->reader)
        return frame_fail(f, EXIT_METAFILE, PHRASE_NO_READER);
    // A metafile that cannot be read is reported now, before anything is sent.
    if (!metafile_is_open(f->reader) && metafile_copy_failed(f->reader))
        return frame_fail(f, EXIT_METAFILE, PHRASE_METAFILE_NOT_COPIED, f->metafile_name,
                          sys_temporary_directory(), sys_error_text(metafile_error(f->reader)));
    if (!metafile_is_open(f->reader))
        return frame_fail(f, EXIT_METAFILE, PHRASE_METAFILE_UNREADABLE, f->metafile_name,
                          sys_error_text(metafile_error(f->reader)));
    metafile_set_colours(f->reader, f->def->palette, 256);
    return true;
}

// A byte offset with its thousands grouped by commas: 1,204.
static void grouped(int32_t value, char *out, size_t size)
{
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value < 0 ? 0 : value));
    size_t o = 0;
    for (int i = 0; i < n && o + 1 < size; i++) {
        if (i > 0 && (n - i) % 3 == 0 && o + 2 < size)
            out[o++] = ',';
        out[o++] = digits[i];
    }
    out[o] = '\0';
}

void frame_report_metafile(DriverFrame *f)
{
    const MetafileReader *r = f->reader;
    if (r == nullptr)
        return;
    const MetafileFaultReport fault = metafile_fault(r);
    if (fault.fault == MetafileFault::None)
        return;
    char at[24];
    grouped(fault.at, at, sizeof at);
    const char *text = nullptr;
    switch (fault.fault) {
    case MetafileFault::Unreadable:
        text = message_text(SECTION_DRIVERS, PHRASE_FAULT_READ_ERROR, sys_error_text(metafile_error(r)));
        break;
    case MetafileFault::Empty: text = message_text(SECTION_DRIVERS, PHRASE_FAULT_EMPTY); break;
    case MetafileFault::NotMetafile: text = message_text(SECTION_DRIVERS, PHRASE_FAULT_NOT_METAFILE); break;
    case MetafileFault::Foreign:
        text = message_text(SECTION_DRIVERS, PHRASE_FAULT_FOREIGN, fault.text);
        break;
    case MetafileFault::UnknownElement:
        text = message_text(SECTION_DRIVERS, PHRASE_FAULT_UNKNOWN_ELEMENT,
                            static_cast<int>(fault.element_class), static_cast<int>(fault.element_id), at);
        break;
    case MetafileFault::ShortElement:
        text = message_text(SECTION_DRIVERS, PHRASE_FAULT_SHORT_ELEMENT, at);
        break;
    case MetafileFault::OpenPicture:
        text = message_text(SECTION_DRIVERS, PHRASE_FAULT_OPEN_PICTURE, at);
        break;
    case MetafileFault::OutOfOrder:
        text = message_text(SECTION_DRIVERS, PHRASE_FAULT_OUT_OF_ORDER, fault.text, at);
        break;
    case MetafileFault::DirectColour: text = message_text(SECTION_DRIVERS, PHRASE_FAULT_DIRECT_COLOUR); break;
    case MetafileFault::None: break;
    }
    // message_text's buffer is shared: the reason is copied before the message.
    std::string reason = text ? text : "";
    message_box(SECTION_DRIVERS, PHRASE_METAFILE_FAULT, 0, 0, metafile_file_name(r), reason.c_str());
}

int driver_exit(DriverFrame *f, int code)
{
    if (f->handlers_installed) {
        if (f->hooks.device_terminate)
            f->hooks.device_terminate(f->hooks.context);
        progress_field(&f->progress, PROGRESS_CLOSE, nullptr);
        screen_set_viewport(0, 0, 80, 25);
        screen_clear(0x07);
        screen_goto(0, 0);
        screen_cursor_on();
        break_install(f->previous_break);
        f->handlers_installed = false;
    }
    xform_destroy(f->xform);
    f->xform = nullptr;
    if (f->hooks.release)
        f->hooks.release(f->hooks.context);
    port_destroy(f->port);
    f->port = nullptr;
    metafile_close(f->reader);
    f->reader = nullptr;
    devdef_destroy(f->def);
    f->def = nullptr;
    phrase_close();
    return code;
}
