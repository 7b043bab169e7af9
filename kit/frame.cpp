// Driver start-up and the exit routine shared by the raster and vector shells.
#include "kit/frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/break.h"
#include "kit/intl.h"
#include "kit/options.h"
#include "kit/phrase.h"
#include "kit/screen.h"
#include "platform/sysinfo.h"

DriverFrame frame;

// Progress window labels (phrases of section 4) of rows 0..4.
static constexpr int vector_labels[5] = {110, 111, 113, 114, -1};
static constexpr int raster_labels[5] = {110, 111, 112, 114, 124};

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

bool frame_data_path(char *out, int size, const char *sub, const char *file)
{
    int n = std::snprintf(out, static_cast<size_t>(size), "%s%s%s", frame.base, sub, file);
    return n >= 0 && n < size;
}

// Start-up steps before the phrases file can be used end at once, with one
// of the fixed messages.
static void start_paths_and_phrases(char **argv)
{
    const char *argv0 = argv && argv[0] ? argv[0] : "";
    if (!sys_program_path(argv0, frame.program, sizeof frame.program))
        std::snprintf(frame.program, sizeof frame.program, "%s", argv0);
    frame_base_directory(frame.program, frame.base, frame.program_name, FRAME_PATH);
    if (!frame_data_path(frame.phrases_path, FRAME_PATH, "TEXT/", "DAZOREV5.DAT")) {
        fatal_message(3);
        std::exit(EXIT_STARTUP);
    }
    if (!phrase_open(frame.phrases_path)) {
        fatal_message(0, frame.phrases_path);
        std::exit(EXIT_STARTUP);
    }
    if (frame.hooks.kind == FrameKind::Raster && !phrase_check_version()) {
        fatal_message(1);
        phrase_close();
        std::exit(EXIT_STARTUP);
    }
}

void frame_start(int argc, char **argv, const FrameHooks &hooks)
{
    frame = DriverFrame{};
    frame.hooks = hooks;
    start_paths_and_phrases(argv);

    frame.previous_break = break_install(true);
    frame.handlers_installed = true;
    screen_init();
    screen_fill(0xB0, 0x17);
    screen_cursor_off();

    if (!parse_options(argc, argv, &frame.prompt, frame.metafile_name, frame.devdef_name, FRAME_PATH)) {
        const char *shown =
            hooks.kind == FrameKind::Raster ? (argv && argv[0] ? argv[0] : "") : frame.program_name;
        frame_fail(EXIT_STARTUP, 190, shown);
    }
    frame.def = devdef_create();
    if (!frame.def)
        frame_fail(EXIT_STARTUP, 403);
    int e = devdef_load(frame.def, frame.devdef_name);
    if (e != 0)
        frame_fail(EXIT_STARTUP, 402, frame.devdef_name, e, frame.def->line_number);

    progress_set_labels(hooks.kind == FrameKind::Raster ? raster_labels : vector_labels);
    progress_field(1, frame.def->texts[1] ? frame.def->texts[1] : "");
    progress_field(2, message_text(4, 115));

    if (hooks.device_init)
        hooks.device_init(frame.def);
    PortSettings &ps = frame.def->port;
    if (ps.kind == 1 && ps.handshake == 0 && hooks.default_handshake)
        ps.handshake = hooks.default_handshake(frame.def);
    if (hooks.kind == FrameKind::Raster && ps.handshake == 0)
        frame_fail(EXIT_STARTUP, 199, 1026);

    if (hooks.kind == FrameKind::Raster) {
        char cp_path[FRAME_PATH];
        cp_load(frame_data_path(cp_path, FRAME_PATH, "GRAPHICS/", "CODEPAGE.DAT") ? cp_path : nullptr);
    } else {
        cp_load(nullptr);
    }

    frame.reader = metafile_open(frame.metafile_name, nullptr);
    if (!frame.reader)
        frame_fail(EXIT_METAFILE, 505);
    metafile_set_colours(frame.reader, frame.def->palette, 256);
}

void driver_exit(int code)
{
    if (frame.handlers_installed) {
        if (frame.hooks.device_terminate)
            frame.hooks.device_terminate();
        progress_field(0, nullptr);
        screen_set_viewport(0, 0, 80, 25);
        screen_clear(0x07);
        screen_goto(0, 0);
        screen_cursor_on();
        break_install(frame.previous_break);
        frame.handlers_installed = false;
    }
    xform_destroy(frame.xform);
    frame.xform = nullptr;
    if (frame.hooks.release)
        frame.hooks.release();
    port_destroy(frame.port);
    frame.port = nullptr;
    metafile_close(frame.reader);
    frame.reader = nullptr;
    devdef_destroy(frame.def);
    frame.def = nullptr;
    phrase_close();
    std::exit(code);
}
