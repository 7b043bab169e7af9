// The one driver-main: the start-up both shells share, the shell's run, and
// the exit routine.
#include "kit/frame.h"

#include <cerrno>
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
#include "platform/stdfds.h"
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
// fixed messages, before anything else exists. The file is checked whole
// (every block, its index), so that no message is lost later; a shell may
// ask for its version text as well.
static bool start_phrases(DriverFrame *f)
{
    f->exit_code = EXIT_STARTUP;
    if (!frame_data_path(f, f->phrases_path, FRAME_PATH, "TEXT/", "DAZOREV5.DAT")) {
        fatal_message(FATAL_NO_MEMORY);
        return false;
    }
    PhraseProblem problem;
    if (!phrase_open(f->phrases_path, &problem)) {
        phrase_report(f->phrases_path, problem);
        return false;
    }
    problem = phrase_check_file();
    if (problem.fault == PhraseFault::None && f->hooks.phrases_version && !phrase_check_version())
        problem.fault = PhraseFault::Version;
    if (problem.fault != PhraseFault::None) {
        phrase_report(f->phrases_path, problem);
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

// The checks a shell asked for, in this order; false after the first that
// refused the definition.
static bool checked(DriverFrame *f, const FrameChecks &checks)
{
    const DeviceDefinition *def = f->def;
    return !(checks.handshake && refused(f, devdef_check_handshake(def, def->port.handshake))) &&
           !(checks.page && refused(f, devdef_check_page(def))) &&
           !(checks.plot_area && refused(f, devdef_check_plot_area(def, f->hooks.units_per_inch)));
}

// Loads the definition and checks what every driver uses of it: the form of
// its lines and values, the port section and its settings; then what the
// shell asks for before its device is set up.
static bool load_definition(DriverFrame *f)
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
           !refused(f, devdef_check_port_settings(f->def)) && checked(f, f->hooks.before_device);
}

// The code page tables: the built-in ones, and for a shell that reads them
// the section of GRAPHICS/CODEPAGE.DAT for the active code page. The file is
// needed for a code page with a table of its own other than 437 (437's,
// which every other code page gets, is built in): then one that cannot be
// read or lacks that table whole is named with its path and why.
static bool load_code_page(DriverFrame *f)
{
    if (!f->hooks.code_page_file)
        return cp_load(nullptr);
    char path[FRAME_PATH];
    DataProblem problem;
    if (!frame_data_path(f, path, FRAME_PATH, "GRAPHICS/", "CODEPAGE.DAT")) {
        cp_load(nullptr);   // the built-in tables
        problem = DataProblem{DataFault::Unreadable, ENAMETOOLONG, 0};
    } else if (cp_load(path, &problem)) {
        return true;
    }
    const int cp = cp_active_codepage();
    if (cp_table_of(cp) == CP_BUILT_IN[0])
        return true;
    const std::string named = std::string(f->base) + "GRAPHICS/CODEPAGE.DAT";
    const std::string reason = frame_data_reason(problem);
    return frame_fail(f, EXIT_STARTUP, PHRASE_NO_CODE_PAGE_FILE, cp, named.c_str(), reason.c_str());
}

// The common start-up into a fresh *f. True when the definition, the
// progress window, the metafile reader, the port and the transform exist;
// false when the run ends here, with f->exit_code set: after a failure was
// shown, or after --help or --version was answered on standard output (exit
// code 0).
static bool frame_start(DriverFrame *f, int argc, char **argv, const FrameHooks &hooks)
{
    *f = DriverFrame{};
    f->exit_code = -1;
    f->hooks = hooks;
    hooks.attach(hooks.context, f);
    progress_init(&f->progress, hooks.progress_labels);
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

    if (!check_command_line(f, line) || !load_definition(f) || !check_channels(f))
        return false;

    progress_field(&f->progress, PROGRESS_TITLE, f->def->texts[1] ? f->def->texts[1] : "");
    progress_field(&f->progress, PROGRESS_STATUS, message_text(SECTION_DRIVERS, PHRASE_STARTING));

    // A device that showed why it cannot be set up has recorded its exit code.
    if (!hooks.device_init(hooks.context, f->def))
        return f->exit_code >= 0 ? false : frame_fail(f, EXIT_STARTUP, PHRASE_NO_DEVICE_MEMORY);
    // A serial port whose definition names no handshake uses 1, CTS and DSR.
    PortSettings &ps = f->def->port;
    if (ps.kind == PORT_KIND_SERIAL && ps.handshake == 0)
        ps.handshake = 1;
    // What the shell checks once the device has named its own limits.
    if (!checked(f, hooks.after_device))
        return false;

    if (!load_code_page(f))
        return false;

    // Memory short for an object of the run is a start-up failure, as for
    // the definition and the device.
    f->reader = metafile_open(f->metafile_name, hooks.shell);
    if (!f->reader)
        return frame_fail(f, EXIT_STARTUP, PHRASE_NO_READER);
    // A metafile that cannot be read is reported now, before anything is sent.
    if (!metafile_is_open(f->reader) && metafile_copy_failed(f->reader))
        return frame_fail(f, EXIT_METAFILE, PHRASE_METAFILE_NOT_COPIED, f->metafile_name,
                          sys_temporary_directory(), sys_error_text(metafile_error(f->reader)));
    if (!metafile_is_open(f->reader))
        return frame_fail(f, EXIT_METAFILE, PHRASE_METAFILE_UNREADABLE, f->metafile_name,
                          sys_error_text(metafile_error(f->reader)));
    if (!metafile_set_colours(f->reader, f->def->palette, 256))
        return frame_fail(f, EXIT_STARTUP, PHRASE_NO_READER);

    f->port = port_create();
    if (!f->port)
        return frame_fail(f, EXIT_STARTUP, PHRASE_NO_PORT);
    // While the device holds a byte back, the port asks the stop question.
    port_set_busy_handler(f->port, port_stop_question, nullptr);
    f->xform = xform_create();
    if (!f->xform)
        return frame_fail(f, EXIT_STARTUP, PHRASE_NO_DEVICE_MEMORY);

    // The shell's own start-up has shown why it failed and recorded the code.
    if (!hooks.start(hooks.context))
        return f->exit_code >= 0 ? false : frame_fail(f, EXIT_STARTUP, PHRASE_NO_DEVICE_MEMORY);
    return true;
}

std::string frame_data_reason(const DataProblem &problem)
{
    const char *text = nullptr;
    switch (problem.fault) {
    case DataFault::None: break;
    case DataFault::Unreadable: return sys_error_text(problem.error);
    case DataFault::Empty: text = message_text(SECTION_DRIVERS, PHRASE_DATA_EMPTY); break;
    case DataFault::Short: {
        // A 32-bit figure (%ld): the files are far smaller.
        const int64_t bytes = problem.bytes < INT32_MAX ? problem.bytes : INT32_MAX;
        text = message_text(SECTION_DRIVERS, PHRASE_DATA_SHORT, static_cast<int32_t>(bytes));
        break;
    }
    case DataFault::Damaged: text = message_text(SECTION_DRIVERS, PHRASE_DATA_DAMAGED); break;
    case DataFault::NoTable:
        text = message_text(SECTION_DRIVERS, PHRASE_DATA_NO_TABLE, cp_active_codepage());
        break;
    case DataFault::NoMemory: text = message_text(SECTION_DRIVERS, PHRASE_DATA_MEMORY); break;
    }
    return text ? text : "";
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

// After a run that ended with a metafile error: the message that names the
// metafile, what is wrong with it and where (nothing when the reader
// recorded no fault).
static void report_metafile(DriverFrame *f)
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
    case MetafileFault::EmptyExtent:
        text = message_text(SECTION_DRIVERS, PHRASE_FAULT_EMPTY_EXTENT, fault.text, at);
        break;
    case MetafileFault::MissingEnd: text = message_text(SECTION_DRIVERS, PHRASE_FAULT_NO_END, at); break;
    case MetafileFault::BadPrecision:
        text = message_text(SECTION_DRIVERS, PHRASE_FAULT_PRECISION, fault.text, at, fault.value);
        break;
    case MetafileFault::None: break;
    }
    // message_text's buffer is shared: the reason is copied before the message.
    std::string reason = text ? text : "";
    message_box(SECTION_DRIVERS, PHRASE_METAFILE_FAULT, 0, 0, metafile_file_name(r), reason.c_str());
}

// The exit routine: device termination, screen restored, Ctrl-Break state
// restored, every object destroyed; returns code.
static int driver_exit(DriverFrame *f, int code)
{
    if (f->handlers_installed) {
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

// The entries a shell leaves null, filled in once: steps that do nothing and
// succeed.
static void no_attach(void *, DriverFrame *) {}
static bool no_device_init(void *, const DeviceDefinition *) { return true; }
static bool no_step(void *) { return true; }
static int no_run(void *) { return EXIT_DONE; }
static void no_action(void *) {}

static FrameHooks filled(FrameHooks hooks)
{
    if (!hooks.attach)
        hooks.attach = no_attach;
    if (!hooks.device_init)
        hooks.device_init = no_device_init;
    if (!hooks.start)
        hooks.start = no_step;
    if (!hooks.run)
        hooks.run = no_run;
    if (!hooks.cut_picture)
        hooks.cut_picture = no_step;
    if (!hooks.device_terminate)
        hooks.device_terminate = no_action;
    if (!hooks.release)
        hooks.release = no_action;
    return hooks;
}

int frame_main(int argc, char **argv, const FrameHooks &given)
{
    // Before anything is opened: a closed standard input reads as /dev/null
    // instead of as the first file the driver opens.
    stdfds_open_closed();
    const FrameHooks hooks = filled(given);
    DriverFrame frame;
    if (!frame_start(&frame, argc, argv, hooks))
        return driver_exit(&frame, frame.exit_code);
    int code = hooks.run(hooks.context);
    // A program fault inside the run has shown its message and ends the
    // driver with its own code, as a start-up failure does.
    if (frame.exit_code >= 0) {
        port_remove_unfinished(frame.port);
        return driver_exit(&frame, frame.exit_code);
    }
    if (code == EXIT_METAFILE) {
        if (!hooks.cut_picture(hooks.context))
            code = EXIT_OUTPUT_FAILED;
        // The fault is named whatever became of the cut picture: it is why
        // the output ends here.
        report_metafile(&frame);
    }
    // A picture or page a stop, a fault or the device broke off leaves no
    // numbered file cut in the middle of its job.
    port_remove_unfinished(frame.port);
    // The window goes before the closing line is written beneath it; the
    // exit routine releases the rest.
    if (hooks.closing_phrase != 0) {
        progress_field(&frame.progress, PROGRESS_CLOSE, nullptr);
        message_print(SECTION_DRIVERS, hooks.closing_phrase);
    }
    return driver_exit(&frame, code);
}
