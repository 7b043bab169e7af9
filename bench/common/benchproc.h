// A driver run as a child process for the driver benchmarks: its CPU time and
// its own peak resident memory.
#pragma once
#include <cstdint>
#include <filesystem>

struct BenchRun {
    double cpu_s;      // user + system time of the driver
    long max_rss_kb;   // peak resident set of the driver itself (VmHWM)
    uintmax_t bytes;   // bytes of the output files (those with the extension)
    int files;         // output files made
    int code;          // exit code, -1 when it did not exit
};

// Runs driver with META=mtf V=def headless in dir, after removing the files
// with extension ext there (its numbered output files, ".PLT", ".PDF").
BenchRun bench_run_driver(const std::filesystem::path &driver, const std::filesystem::path &dir,
                          const std::filesystem::path &mtf, const std::filesystem::path &def,
                          const char *ext);
