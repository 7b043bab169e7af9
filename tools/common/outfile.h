// Output files of the host tools. A regular file, or a name that does not
// exist yet, is written under a temporary name in its directory and renamed
// over it once complete, so that a failed run leaves the old file or nothing;
// a symbolic link is followed, and its target is replaced while the link
// stays. Anything else (a FIFO, a character device, /dev/stdout) is written
// directly, and so is an existing regular file the user may write in a
// directory where the temporary file cannot be created (no permission to add
// a name there): it is cut to nothing and written in place, so that a failure
// part way cannot be undone. An output that is one of the tool's own input
// files (the same name, a link to it, another name of the same file: the
// same device and inode) is refused before anything is written, so that the
// input stays as it was. An OutFile owns its descriptor and its
// temporary file: one that goes out of scope before its commit is discarded,
// and it can be moved but not copied. Every failure is a message naming the
// file and the reason.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct OutFile {
    std::string name;      // the name given, as messages show it
    std::string target;    // the file that is replaced (a link's final target)
    std::string temp;      // the temporary file beside target; empty when written directly
    int fd = -1;           // open between outfile_open and outfile_close
    bool direct = false;   // written directly: no temporary file, nothing to rename or remove

    OutFile() = default;
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;
    OutFile(OutFile &&other) noexcept;              // other is left closed, owning nothing
    OutFile &operator=(OutFile &&other) noexcept;   // discards this one first
    ~OutFile();                                     // discards what was not committed
};

// Opens name for writing; false with "cannot write NAME: reason" in error
// (the reason names the temporary file and its directory when it is the one
// that could not be created, and the input when name is one of inputs, the
// files the tool read).
// A successful open ends with outfile_commit, or with outfile_discard (which
// the destructor does for a file not committed).
bool outfile_open(OutFile &f, const std::string &name, std::string &error,
                  std::span<const std::string> inputs = {});
// Writes all of bytes at the end of what was written.
bool outfile_write(OutFile &f, std::span<const uint8_t> bytes, std::string &error);
// Closes the descriptor; the temporary file waits for outfile_commit.
bool outfile_close(OutFile &f, std::string &error);
// Closes (if still open) and renames the temporary file over the target.
bool outfile_commit(OutFile &f, std::string &error);
// Closes and removes the temporary file; does nothing after a commit.
void outfile_discard(OutFile &f);

// Open, write, commit: the whole file or, on failure, nothing left behind.
bool outfile_save(const std::string &name, std::span<const uint8_t> bytes, std::string &error,
                  std::span<const std::string> inputs = {});
bool outfile_save_text(const std::string &name, std::string_view text, std::string &error,
                       std::span<const std::string> inputs = {});

// Writes all of text to standard output (descriptor 1); false with "cannot
// write standard output: reason" when it did not all go (a full disk).
bool outfile_stdout(std::string_view text, std::string &error);
