// Fixtures of the device module tests: a temporary directory, an output port
// that captures what a device sends in a numbered file there, byte helpers,
// and a runner for the real driver programs on a metafile compiled from
// clear text.
#pragma once
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/port/port.h"

using Bytes = std::vector<uint8_t>;

// A fresh directory under the system's temporary directory, removed at the end.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
};

// An output port on a new numbered file OUT001.BIN in its own directory, or
// (device = true) on the DOS device LPT1 led by KGRS to the file lpt.out
// there: a device hands over byte by byte, so a failed byte can be retried.
struct CapturePort {
    TempDir dir;
    std::string name;   // configured file name (owned here)
    PortSettings settings{};
    OutputPort *port = nullptr;
    bool device = false;
    explicit CapturePort(bool device = false);   // creates and opens the port
    ~CapturePort();
    Bytes bytes();   // closes the port (once) and returns what was sent
};

Bytes read_bytes(const std::filesystem::path &path);
void write_text(const std::filesystem::path &path, const std::string &text);
// Bytes as "0A 1B ..." for failure messages.
std::string hex(const Bytes &b);
// b1 + b2 + ...
Bytes cat(std::initializer_list<Bytes> parts);
Bytes repeat(uint8_t byte, size_t count);
// The 16-bit value v, high byte first.
Bytes word(uint16_t v);

// The outcome of one run of a driver program.
struct DriverRun {
    int exit_code = -1;
    std::string stderr_text;
    std::vector<std::filesystem::path> outputs;   // new files of the directory, sorted
};

// Runs DIST/DRIVERS/<program> with META= and V= on the clear-text metafile
// (its strings compiled in code_page) and the device definition text, in dir
// as current directory, standard input from /dev/null; extra_env entries
// ("NAME=value") are added.
DriverRun run_driver(const std::string &program, const std::filesystem::path &dir,
                     const std::string &metafile_text, const std::string &definition,
                     const std::vector<std::string> &extra_env = {}, int code_page = 437);

// Clear text of a metafile with one picture per body, each with the VDC
// extent given as "(x1,y1) (x2,y2)" and the body's elements.
std::string metafile_text(const std::string &extent, const std::vector<std::string> &bodies);
