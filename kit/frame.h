// The driver frame: the one driver-main of every driver (frame_main). It runs
// the start-up both shells share (data paths, --help and --version, phrases
// file, Ctrl-Break, screen, options, KGRS channels, device definition and
// its checks, progress window, device set-up, code page, metafile, port and
// transform), then the shell's own start-up and run, and the exit routine
// that ends every run. A shell hands the frame a FrameHooks record: what its
// start-up checks and reads, and its own steps. The DriverFrame record, kept
// by frame_main, owns the objects that live for the whole run and releases
// exactly those that exist. Nothing here ends the program: a failure is
// shown, recorded as the exit code and returned, and frame_main returns what
// the exit routine gives back to the program entry.
#pragma once
#include <cstdint>
#include <string>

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

struct DriverFrame;

// The checks of the definition a shell asks for, besides the form of every
// line, the port section and its settings, which every driver needs.
struct FrameChecks {
    bool page;        // the page's width and height (section 2 keys 3 and 4)
    bool plot_area;   // the plot area (section 2 key 8) lies within the page
    bool handshake;   // a handshake (section 3 key 9) of 1 to 3, whatever the port
};

// What a shell tells the frame about itself: what its start-up checks and
// reads, and its own steps, each an entry with the shell's context. A null
// entry does nothing (a null step succeeds); frame_main fills them in once.
struct FrameHooks {
    void *context;                 // the shell, handed to every entry
    const ShellInterface *shell;   // what the metafile is drawn through
    const int *progress_labels;    // the progress window's rows (PROGRESS_LABELS_*)
    bool phrases_version;          // the phrases file must carry its version text
    bool code_page_file;           // the code page tables are read from GRAPHICS/CODEPAGE.DAT
    FrameChecks before_device;     // checked right after the definition is loaded
    FrameChecks after_device;      // checked after the device's set-up, which names narrower limits itself
    int closing_phrase;            // written to standard error after the progress window closed at the
                                   // end of a run (section 4), 0 = none
    // First of all: the frame the shell runs in (its progress window, its
    // data paths, later the objects of the start-up).
    void (*attach)(void *context, DriverFrame *frame);
    // After the progress window opened; false: the device cannot be set up
    // (not enough memory), shown as such unless the entry has shown its own
    // reason and recorded the exit code.
    bool (*device_init)(void *context, const DeviceDefinition *def);
    // The shell's own start-up, after the frame's (definition, reader, port
    // and transform exist); false ends the run, the entry having shown why
    // and recorded the exit code (frame_fail).
    bool (*start)(void *context);
    int (*run)(void *context);   // the pictures; the run's exit code (EXIT_*)
    // After a run that ended with a metafile fault, before the fault is
    // named: what was sent of the picture it broke off reaches the device;
    // false when that output failed.
    bool (*cut_picture)(void *context);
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

// The driver-main: start-up (a serial port whose definition names no
// handshake gets 1, CTS and DSR), the shell's run, the naming of a metafile
// fault and the exit routine (device termination, screen and Ctrl-Break
// state restored, every object destroyed). Returns the exit code for the
// program entry to return: 0 as well after --help or --version was answered
// on standard output.
int frame_main(int argc, char **argv, const FrameHooks &hooks);

// Splits a program path into the base directory (parent of the program's
// directory, trailing '/', empty when the program lies in the root) and the
// program's name part (without its extension). Both '/' and '\\' separate
// names.
void frame_base_directory(const char *program, char *base, char *name, int size);

// f's base + sub + file into out (size bytes); false when it does not fit.
bool frame_data_path(const DriverFrame *f, char *out, int size, const char *sub, const char *file);

// Why a data file cannot be used, in the words of the phrases file (the
// system's own words for what it refused), copied out of the shared message
// buffer so that the message naming the file can take it.
std::string frame_data_reason(const DataProblem &problem);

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
