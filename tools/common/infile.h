// Input files of the host tools: a whole file read into memory, or a message
// naming the file and the reason it cannot be read ("Is a directory", "No
// such file or directory", "Permission denied"). Holds no state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads all of the file name (a FIFO or a device too, to its end); false
// with "cannot read NAME: reason" in error and errno the reason.
bool infile_read(const std::string &name, std::string &data, std::string &error);
bool infile_read(const std::string &name, std::vector<uint8_t> &data, std::string &error);
