// Fixtures of the device module tests.
#include "tests/devices/devtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "kgr_config.h"
#include "tools/mfcompile/mftext.h"

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "kgrdevXXXXXX").string();
    // mkdtemp replaces the six X's in the string's own buffer, so pattern holds the real directory
    // name afterwards.
    char *made = mkdtemp(pattern.data());
    if (!made)
        ADD_FAILURE() << "cannot make a temporary directory";
    path = pattern;
}

TempDir::~TempDir()
{
    // With an error code, remove_all reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
}

CapturePort::CapturePort(bool on_device) : device(on_device)
{
    name = (dir.path / (device ? "lpt.out" : "OUT.BIN")).string();
    if (device) {
        write_text(name, "");
        // KGRS belongs to the whole process, so keep one device-mode CapturePort alive at a time:
        // a second replaces the value, and the first one destroyed removes it.
        setenv("KGRS", ("LPT1 IS " + name).c_str(), 1);
        settings.kind = PORT_KIND_DEVICE;
        settings.dos_device = 1;
    } else {
        settings.kind = PORT_KIND_FILE;
        settings.dos_device = PORT_DEVICE_FILE;
        // This points into name's own buffer, so name must stay unchanged while the settings are
        // in use.
        settings.file_name = name.data();
    }
    port = port_create();
    if (!port || port_open(port, &settings) != PortStatus::Ok)
        ADD_FAILURE() << "cannot open the capture port in " << dir.path;
}

CapturePort::~CapturePort()
{
    // The port is already closed if the test called bytes(). This body runs before the member dir
    // is destroyed, so the port is gone before its directory is removed.
    if (port_is_open(port))
        port_close(port);
    port_destroy(port);
    if (device)
        unsetenv("KGRS");
}

Bytes CapturePort::bytes()
{
    // The file is read only after the port has closed. A later call skips the close and reads the
    // same file again.
    if (port_is_open(port)) {
        EXPECT_EQ(port_close(port), PortStatus::Ok);
    }
    return read_bytes(device ? fs::path(name) : dir.path / "OUT001.BIN");
}

Bytes read_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path &path, const std::string &text)
{
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed on return.
    std::ofstream(path, std::ios::binary) << text;
}

std::string hex(const Bytes &b)
{
    std::string s;
    char part[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(part, sizeof part, "%02X", b[i]);
        if (i)
            s += ' ';
        s += part;
    }
    return s;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Parentheses matter: braces would make a two-element list of count and byte.
Bytes repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

Bytes word(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)}; }

static std::set<fs::path> listing(const fs::path &dir)
{
    std::set<fs::path> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path());
    return names;
}

DriverRun run_driver(const std::string &program, const fs::path &dir, const std::string &metafile_text,
                     const std::string &definition, const std::vector<std::string> &extra_env, int code_page)
{
    DriverRun run;
    Bytes metafile;
    std::string error;
    if (!mftext_compile(metafile_text, metafile, error, code_page)) {
        ADD_FAILURE() << "metafile: " << error;
        return run;
    }
    // The inputs and the captured stderr go into a subdirectory made before the first listing. As
    // listing() does not descend, none of them counts as an output.
    fs::path in = dir / "in";
    fs::create_directories(in);
    fs::path mf = in / "TEST.MTF", def = in / "TEST.DEF", err = in / "stderr.txt";
    {
        // The inner block closes the stream, so the whole metafile is on disk before the driver
        // starts.
        std::ofstream out(mf, std::ios::binary);
        out.write(reinterpret_cast<const char *>(metafile.data()),
                  static_cast<std::streamsize>(metafile.size()));
    }
    write_text(def, definition);
    std::set<fs::path> before = listing(dir);
    std::string exe = std::string(KGR_DIST) + "/DRIVERS/" + program;
    std::string meta_arg = "META=" + mf.string(), def_arg = "V=" + def.string();
    // The child changes to dir before exec, so dir and KGR_DIST must be absolute for the program
    // and argument paths to resolve.
    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        int err_out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit leaves the child without running the test program's exit handlers or flushing its
        // copied stdio buffers.
        if (null_in < 0 || err_out < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        dup2(null_in, 0);
        dup2(err_out, 2);
        // putenv keeps the pointer, which stays valid until exec; the parent's environment is
        // untouched.
        for (const std::string &e : extra_env)
            putenv(const_cast<char *>(e.c_str()));
        execl(exe.c_str(), exe.c_str(), meta_arg.c_str(), def_arg.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "cannot run " << exe;
        return run;
    }
    // Death by a signal becomes 128 plus its number, so signal 11 gives 139; 127 can mean that the
    // child's set-up or exec failed.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream e(err, std::ios::binary);
    run.stderr_text.assign(std::istreambuf_iterator<char>(e), {});
    // Comparison is by path alone, so a file that was there before and is rewritten by the driver
    // is not listed.
    for (const fs::path &p : listing(dir))
        if (!before.count(p))
            run.outputs.push_back(p);
    std::sort(run.outputs.begin(), run.outputs.end());
    return run;
}

std::string metafile_text(const std::string &extent, const std::vector<std::string> &bodies)
{
    std::string t = std::string("BEGMF \"") + KGR_METAFILE_IDENTITY +
                    "\";\n"
                    "MFVERSION 1;\nVDCTYPE 0;\nINTEGERPREC 16;\nINDEXPREC 16;\nCOLRPREC 8;\n"
                    "COLRINDEXPREC 16;\nMAXCOLRINDEX 255;\n";
    // Nothing is added after a body but a newline, so each body must end its last element with its
    // own semicolon.
    for (const std::string &body : bodies)
        t += "BEGPIC \"test\";\nCOLRMODE 0;\nVDCEXT " + extent + ";\nBEGPICBODY;\nVDCINTEGERPREC 16;\n" +
             body + "\nENDPIC;\n";
    return t + "ENDMF;\n";
}
