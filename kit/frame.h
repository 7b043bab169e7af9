// The driver frame: the start-up every driver performs before its shell's own
// work (data paths, phrases file, Ctrl-Break, screen, options, device
// definition, progress window, device set-up, code page, metafile) and the
// exit routine that every later exit goes through. It owns the objects that
// live for the whole run and releases exactly those that exist.
#pragma once
#include <cstdint>

#include "kit/cgmrdr.h"
#include "kit/dialog.h"
#include "kit/parse.h"
#include "kit/port.h"
#include "kit/xform.h"

inline constexpr int EXIT_DONE = 0;            // rendered to the end of the metafile
inline constexpr int EXIT_USER_STOP = 1;       // Esc / Ctrl-Break confirmed, or refused at the prompt
inline constexpr int EXIT_OUTPUT_FAILED = 2;   // port could not be opened, or the device gave up
inline constexpr int EXIT_METAFILE = 3;        // metafile could not be processed
inline constexpr int EXIT_STARTUP = 4;         // phrases, command line, definition, memory, data files

inline constexpr int FRAME_PATH = 1024;   // room for every path the frame builds

enum class FrameKind { Vector, Raster };

// What a shell tells the frame about its device module.
struct FrameHooks {
    FrameKind kind;
    void (*device_init)(const DeviceDefinition *def);            // after the progress window opened
    int16_t (*default_handshake)(const DeviceDefinition *def);   // serial port without handshake
    void (*device_terminate)();                                  // first step of the exit routine
    void (*release)();                                           // the shell's own objects (may be null)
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
    FrameHooks hooks;
};

extern DriverFrame frame;

// Splits a program path into the base directory (parent of the program's
// directory, trailing '/', empty when the program lies in the root) and the
// program's name part (without its extension). Both '/' and '\\' separate
// names.
void frame_base_directory(const char *program, char *base, char *name, int size);

// base + sub + file into out (size bytes); false when it does not fit.
bool frame_data_path(char *out, int size, const char *sub, const char *file);

// Runs the common start-up; every failure ends the program with its message
// and exit code. On return the definition, the progress window and the
// metafile reader exist.
void frame_start(int argc, char **argv, const FrameHooks &hooks);

// The exit routine: device termination, screen restored, Ctrl-Break state
// restored, every object destroyed, then the program ends with the code.
[[noreturn]] void driver_exit(int code);

// A message box of section 4 without buttons, then the exit routine.
template <class... A>
[[noreturn]] void frame_fail(int code, int phrase, const A &...args)
{
    message_box(4, phrase, 0, 0, args...);
    driver_exit(code);
}
