// The driver frame: the start-up every driver performs before its shell's own
// work (data paths, --help and --version, phrases file, Ctrl-Break, screen,
// options, KGRS channels, device definition and its checks, progress window,
// device set-up, code page, metafile) and the
// exit routine that ends every run. A DriverFrame record, kept by the
// shell's driver-main, owns the objects that live for the whole run and
// releases exactly those that exist. Nothing here ends the program: a failure
// is shown, recorded as the exit code and returned, and the driver-main
// returns what the exit routine gives back to the program entry.
#pragma once
#include <cstdint>

#include "kit/metafile/metafile.h"
#include "kit/ui/dialog.h"
#include "kit/config/devdef.h"
#include "kit/port/port.h"
#include "kit/metafile/shell.h"
#include "kit/config/xform.h"

inline constexpr int EXIT_DONE = 0;            // rendered to the end of the metafile
inline constexpr int EXIT_USER_STOP = 1;       // Esc / Ctrl-Break confirmed, or refused at the prompt
inline constexpr int EXIT_OUTPUT_FAILED = 2;   // port could not be opened, or the device gave up
inline constexpr int EXIT_METAFILE = 3;        // metafile could not be processed
inline constexpr int EXIT_STARTUP = 4;         // phrases, command line, definition, memory, data files

inline constexpr int FRAME_PATH = 1024;   // room for every path the frame builds

enum class FrameKind { Vector, Raster };

// What a shell tells the frame about itself and its device module; every
// hook gets the shell's context and may be null.
struct FrameHooks {
    FrameKind kind;
    void *context;                 // the shell, handed to every hook
    const ShellInterface *shell;   // what the metafile is drawn through
    // After the progress window opened; false: the device cannot be set up
    // (not enough memory), shown as such unless the hook has shown its own
    // reason and recorded the exit code (frame_fail).
    bool (*device_init)(void *context, const DeviceDefinition *def);
    void (*device_terminate)(void *context);   // first step of the exit routine
    void (*release)(void *context);            // the shell's own objects
    // The vector device's units to the inch, the scale of its plot area
    // against the page (devdef_check_plot_area); 0: they have no inch.
    int32_t units_per_inch = 0;
};

struct DriverFrame {
    char program[FRAME_PATH];        // the program's own path
    char program_name[FRAME_PATH];   // its name part (the vector drivers show it)
    char base[FRAME_PATH];           // parent of the program's directory, with a trailing '/'
    char phrases_path[FRAME_PATH];   // base + "TEXT/DAZOREV5.DAT"
    bool previous_break;             // Ctrl-Break state before the driver installed its own
    bool handlers_installed;         // the exit routine restores screen and break state
    bool prompt;                     // ask before output (-p, or the device default)
    char metafile_name[FRAME_PATH];
    char devdef_name[FRAME_PATH];
    DeviceDefinition *def;
    MetafileReader *reader;
    OutputPort *port;
    Transform *xform;
    ProgressWindow progress;   // the progress window of the run
    FrameHooks hooks;
    int exit_code;   // set by frame_fail: the code the run ends with, -1 = none
};

// Splits a program path into the base directory (parent of the program's
// directory, trailing '/', empty when the program lies in the root) and the
// program's name part (without its extension). Both '/' and '\\' separate
// names.
void frame_base_directory(const char *program, char *base, char *name, int size);

// f's base + sub + file into out (size bytes); false when it does not fit.
bool frame_data_path(const DriverFrame *f, char *out, int size, const char *sub, const char *file);

// Runs the common start-up into a fresh *f (a serial port whose definition
// names no handshake gets 1, CTS and DSR). True when the definition, the
// progress window and the metafile reader exist; false when the run ends
// here, with f->exit_code set: after a failure was shown, or after --help or
// --version was answered on standard output (exit code 0).
bool frame_start(DriverFrame *f, int argc, char **argv, const FrameHooks &hooks);

// After a run that ended with a metafile error: the message that names the
// metafile, what is wrong with it and where (nothing when the reader
// recorded no fault).
void frame_report_metafile(DriverFrame *f);

// The exit routine: device termination, screen restored, Ctrl-Break state
// restored, every object destroyed; returns code, which the driver-main
// returns to the program entry.
int driver_exit(DriverFrame *f, int code);

// A message box of section 4 without buttons, then the code recorded as the
// run's exit code (f null, a test holding a shell's pieces: only the box);
// returns false so that a failing step can return it.
template <class... A>
bool frame_fail(DriverFrame *f, int code, int phrase, const A &...args)
{
    message_box(SECTION_DRIVERS, phrase, 0, 0, args...);
    if (f)
        f->exit_code = code;
    return false;
}
