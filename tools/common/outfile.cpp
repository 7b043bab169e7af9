// Output files through a temporary name or directly. The kind of file is
// decided once, when it is opened: the name's symbolic links are followed by
// hand (so that a link to a name that does not exist yet still leads to its
// target), and what they end on says how it is written.
#include "tools/common/outfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int MAX_LINKS = 40;         // as the kernel allows in one path
constexpr int MAX_TEMP_NAMES = 100;   // OUT.tmp, OUT.tmp1 ... OUT.tmp99

bool fail(const OutFile &f, int err, std::string &error)
{
    error = "cannot write " + f.name + ": " + std::strerror(err);
    return false;
}

std::string parent_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True when path lies in /proc: its links there (/dev/stdout leads to
// /proc/self/fd/1) name an open descriptor, a pipe or a terminal, not a path.
bool in_proc(const std::string &path)
{
    char real[PATH_MAX];
    if (realpath(parent_of(path).c_str(), real) == nullptr)
        return false;
    return std::strncmp(real, "/proc/", 6) == 0 || std::strcmp(real, "/proc") == 0;
}

enum class Route { Replace, Direct };

// Follows the links of f.name into f.target and chooses the route: Replace
// for a regular file or a name that does not exist yet, Direct for anything
// else. *existing gets the replaced file's status (st_mode 0 for a new file).
bool resolve(OutFile &f, Route *route, struct stat *existing, std::string &error)
{
    std::string path = f.name;
    for (int links = 0;; links++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return fail(f, errno, error);
            f.target = path;   // a new file (its directory may still be missing)
            existing->st_mode = 0;
            *route = Route::Replace;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            f.target = path;
            *existing = st;
            *route = S_ISREG(st.st_mode) ? Route::Replace : Route::Direct;
            return true;
        }
        if (links == MAX_LINKS)
            return fail(f, ELOOP, error);
        if (in_proc(path)) {
            f.target = path;
            if (stat(path.c_str(), existing) != 0)
                return fail(f, errno, error);
            *route = Route::Direct;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0)
            return fail(f, errno, error);
        const std::string to(link, static_cast<size_t>(n));
        path = to[0] == '/' ? to : parent_of(path) + "/" + to;
    }
}

std::string temp_name(const std::string &target, int k)
{
    return target + ".tmp" + (k == 0 ? std::string() : std::to_string(k));
}

// Creates a temporary file beside f.target that no other file has the name
// of: 0, or the errno of the failure (EEXIST when every name is taken) with
// *tried the last name tried.
int create_temp(OutFile &f, const struct stat &existing, std::string *tried)
{
    for (int k = 0; k < MAX_TEMP_NAMES; k++) {
        *tried = temp_name(f.target, k);
        const int fd = open(tried->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            f.fd = fd;
            f.temp = *tried;
            // A replaced file keeps its permissions.
            if (existing.st_mode != 0)
                fchmod(fd, existing.st_mode & 07777);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// The message of a temporary file that could not be created, naming it and
// its directory: "cannot write OUT: cannot create OUT.tmp in DIR: reason".
bool fail_temp(const OutFile &f, int err, const std::string &tried, std::string &error)
{
    const std::string dir = parent_of(f.target);
    const std::string base = f.target.substr(f.target.rfind('/') + 1);   // npos + 1 = 0
    error = "cannot write " + f.name + ": ";
    if (err == EEXIST)
        error += "cannot create a temporary file in " + dir + ": " + temp_name(base, 0) + " to " +
                 temp_name(base, MAX_TEMP_NAMES - 1) + " all exist";
    else
        error +=
            "cannot create " + tried.substr(tried.rfind('/') + 1) + " in " + dir + ": " + std::strerror(err);
    return false;
}

// True for the failures to create a temporary file that say the directory
// takes no new name (its protection, a read-only file system, a name at the
// length limit), not that the file system is in trouble.
bool no_new_name(int err) { return err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG; }

// The input among inputs that is the file existing describes (a regular file
// of the same device and inode), or null. An input that cannot be looked at
// is no file the output could replace.
const std::string *same_input(const struct stat &existing, std::span<const std::string> inputs)
{
    if (!S_ISREG(existing.st_mode))
        return nullptr;
    for (const std::string &in : inputs) {
        struct stat st;
        if (stat(in.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == existing.st_dev &&
            st.st_ino == existing.st_ino)
            return &in;
    }
    return nullptr;
}

// Opens f.target to be written directly, with flags added to the usual ones.
bool open_direct(OutFile &f, int flags, std::string &error)
{
    f.direct = true;
    f.fd = open(f.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags);
    if (f.fd < 0)
        return fail(f, errno, error);
    return true;
}

bool write_all(int fd, const uint8_t *p, size_t n, int *err)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            *err = w < 0 ? errno : EIO;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}   // namespace

OutFile::OutFile(OutFile &&other) noexcept
    : name(std::move(other.name)), target(std::move(other.target)), temp(std::exchange(other.temp, {})),
      fd(std::exchange(other.fd, -1)), direct(other.direct)
{}

OutFile &OutFile::operator=(OutFile &&other) noexcept
{
    if (this != &other) {
        outfile_discard(*this);
        name = std::move(other.name);
        target = std::move(other.target);
        temp = std::exchange(other.temp, {});
        fd = std::exchange(other.fd, -1);
        direct = other.direct;
    }
    return *this;
}

OutFile::~OutFile() { outfile_discard(*this); }

bool outfile_open(OutFile &f, const std::string &name, std::string &error,
                  std::span<const std::string> inputs)
{
    f = OutFile{};
    f.name = name;
    Route route;
    struct stat existing;
    if (!resolve(f, &route, &existing, error))
        return false;
    if (const std::string *in = same_input(existing, inputs)) {
        error = "cannot write " + name + ": it is the input file " + *in;
        return false;
    }
    if (route == Route::Replace) {
        // The file is replaced, not written: its protection still counts.
        if (existing.st_mode != 0 && faccessat(AT_FDCWD, f.target.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(f, errno, error);
        std::string tried;
        const int err = create_temp(f, existing, &tried);
        if (err == 0)
            return true;
        // A file the user may write in a directory that takes no new name is
        // written in place, as a device is: a failure part way cannot be undone.
        if (existing.st_mode != 0 && no_new_name(err))
            return open_direct(f, O_TRUNC, error);
        return fail_temp(f, err, tried, error);
    }
    // A regular file reached through /proc is what a descriptor is open on
    // (standard output redirected to a file): add to it, as that descriptor does.
    return open_direct(f, S_ISREG(existing.st_mode) ? O_APPEND : 0, error);
}

bool outfile_write(OutFile &f, std::span<const uint8_t> bytes, std::string &error)
{
    int err = EBADF;
    if (f.fd < 0 || !write_all(f.fd, bytes.data(), bytes.size(), &err))
        return fail(f, err, error);
    return true;
}

bool outfile_close(OutFile &f, std::string &error)
{
    if (f.fd < 0)
        return true;
    const int r = close(f.fd);
    f.fd = -1;
    if (r != 0 && errno != EINTR)
        return fail(f, errno, error);
    return true;
}

bool outfile_commit(OutFile &f, std::string &error)
{
    if (!outfile_close(f, error))
        return false;
    if (!f.temp.empty() && rename(f.temp.c_str(), f.target.c_str()) != 0)
        return fail(f, errno, error);
    f.temp.clear();   // renamed: nothing left to remove
    return true;
}

void outfile_discard(OutFile &f)
{
    if (f.fd >= 0)
        close(f.fd);
    f.fd = -1;
    if (!f.temp.empty())
        unlink(f.temp.c_str());
    f.temp.clear();
}

bool outfile_save(const std::string &name, std::span<const uint8_t> bytes, std::string &error,
                  std::span<const std::string> inputs)
{
    OutFile f;
    if (!outfile_open(f, name, error, inputs))
        return false;
    return outfile_write(f, bytes, error) && outfile_commit(f, error);   // else f's destructor discards
}

bool outfile_save_text(const std::string &name, std::string_view text, std::string &error,
                       std::span<const std::string> inputs)
{
    return outfile_save(name, {reinterpret_cast<const uint8_t *>(text.data()), text.size()}, error, inputs);
}

bool outfile_stdout(std::string_view text, std::string &error)
{
    int err = 0;
    if (write_all(STDOUT_FILENO, reinterpret_cast<const uint8_t *>(text.data()), text.size(), &err))
        return true;
    error = std::string("cannot write standard output: ") + std::strerror(err);
    return false;
}
