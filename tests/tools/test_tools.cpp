// The host tools run from the product tree as a user runs them, over a table
// of (tool, input, output target): a new file, an existing one, a symbolic
// link, a FIFO, /dev/full, a new or a writable file in a read-only directory,
// a read-only file, every temporary name taken, a file size limit, standard
// output, the input file itself under its own name, another name, a link or
// a hard link, a directory, a missing or an endless file as input, and the
// clear text's UTF-8, code pages, byte order mark and error positions. Every
// row checks the exit code, the words of the message, the bytes that arrived
// and that no file came or went in the scratch directory beyond the finished
// output. A second table holds the command lines of every tool and of the
// memory checker: --help, --version, unknown options, missing and surplus
// words. Beside the tables: an output file dropped before its commit, or
// moved.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <pwd.h>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "kgr_config.h"
#include "tools/common/outfile.h"
#include "tools/phrasec/phrasebuild.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spill(const fs::path &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What the tool is given as its input file.
enum class Input {
    File,        // in.dat holding the row's bytes
    Directory,   // in.dat is a directory
    Missing,     // in.dat does not exist
    Endless,     // in.dat -> /dev/zero, read with the address space limited to MEMORY_LIMIT
    None,        // the tool takes no input file
};

// Where the tool is told to write.
enum class Target {
    NewFile,           // out.dat, not there before
    Existing,          // out.dat holding "old"
    Symlink,           // out.dat -> real/target.dat (holding "old")
    Fifo,              // out.dat is a FIFO the test reads from
    DevFull,           // /dev/full
    ReadOnlyDir,       // ro/out.dat in a directory of mode 0500
    ReadOnlyDirFile,   // ro/out.dat holding "old", writable, in a directory of mode 0500
    ReadOnlyFile,      // out.dat holding "old", mode 0444
    TempsTaken,        // out.dat not there; out.dat.tmp, out.dat.tmp1 ... out.dat.tmp99 are
    SizeLimited,       // out.dat not there, and no file may grow past FILE_SIZE_LIMIT bytes
    Stdout,            // standard output, into a file outside the scratch directory
    StdoutFull,        // standard output is /dev/full (as DevFull picks it)
    Input,             // in.dat, the input file itself
    InputOtherName,    // ./in.dat, the input under another name
    InputLink,         // out.dat -> in.dat
    InputHardLink,     // out.dat, a second name of in.dat's inode
};

// The file size limit (ulimit -f) of Target::SizeLimited: below the outputs
// of its rows, above their messages (standard error counts too).
constexpr rlim_t FILE_SIZE_LIMIT = 512;
// The address space limit of Input::Endless: room for the tool, not for all
// of an endless input.
constexpr rlim_t MEMORY_LIMIT = rlim_t{256} << 20;

// The address sanitizer reserves far more address space than MEMORY_LIMIT.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// What must have arrived where the tool wrote.
enum class Expect {
    Bytes,     // exactly the row's output bytes
    Png,       // a whole PNG file (signature to IEND)
    Nothing,   // the target holds what it held before
    Kept,      // the target is the input, and it holds the row's input bytes
};

struct Row {
    const char *name;
    std::string program;             // under the product tree
    std::vector<std::string> args;   // "{in}" and "{out}" stand for the input and the target
    Input input;
    std::string in_bytes;
    Target target;
    int exit_code;
    std::vector<std::string> words;   // in standard error
    Expect expect;
    std::string out_bytes;
};

// A scratch directory for one row, removed with everything in it.
struct Scratch {
    fs::path dir;
    Scratch()
    {
        char name[] = "/tmp/kgr_tools_XXXXXX";
        dir = mkdtemp(name) ? fs::path(name) : fs::path();
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::permissions(dir / "ro", fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
};

// Every name under dir, links not followed.
std::set<std::string> listing(const fs::path &dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        names.insert(it->path().lexically_relative(dir).string());
    return names;
}

// Whom the tool runs as: the test's own user, or (for root, whom no
// permission stops) the user nobody.
struct RunAs {
    bool other = false;   // uid and gid below, all supplementary groups dropped
    uid_t uid = 0;
    gid_t gid = 0;
};

// Makes the child process the user of as; false when it could not.
bool become(const RunAs &as)
{
    return !as.other || (setgroups(0, nullptr) == 0 && setgid(as.gid) == 0 && setuid(as.uid) == 0);
}

struct ToolRun {
    int code = -1;      // exit code, or -1 when the tool did not exit normally
    std::string err;    // standard error
    std::string fifo;   // what the FIFO received
};

// Resource limits of the tool's process; 0 = none.
struct Limits {
    rlim_t file_size = 0;       // RLIMIT_FSIZE, its signal as it comes (the tool is the one to ignore it)
    rlim_t address_space = 0;   // RLIMIT_AS
};

// Sets limits in the child process; false when one could not be set.
bool limit(const Limits &limits)
{
    const rlimit size = {limits.file_size, limits.file_size},
                 space = {limits.address_space, limits.address_space};
    return (limits.file_size == 0 ||
            (setrlimit(RLIMIT_FSIZE, &size) == 0 && signal(SIGXFSZ, SIG_DFL) != SIG_ERR)) &&
           (limits.address_space == 0 || setrlimit(RLIMIT_AS, &space) == 0);
}

// Runs program with args in dir as the user of as within limits, standard
// output into stdout_path. With fifo set, the FIFO is held open for reading before the
// tool starts (so that its open never waits) and drained until the tool has
// ended.
ToolRun run_tool(const fs::path &dir, const std::string &program, const std::vector<std::string> &args,
                 const std::string &stdout_path, const std::string &err_path, const std::string &fifo,
                 const RunAs &as, const Limits &limits)
{
    ToolRun run;
    const int reader = fifo.empty() ? -1 : open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (!fifo.empty() && reader < 0) {
        ADD_FAILURE() << "cannot open the FIFO " << fifo << ": " << std::strerror(errno);
        return run;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0 || !become(as) || !limit(limits))
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (reader >= 0)
            close(reader);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    for (;;) {
        char chunk[4096];
        ssize_t n = 0;
        while (reader >= 0 && (n = read(reader, chunk, sizeof chunk)) > 0)
            run.fifo.append(chunk, static_cast<size_t>(n));
        const pid_t done = waitpid(pid, &status, reader >= 0 ? WNOHANG : 0);
        if (done == pid)
            break;
        if (done < 0) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (reader >= 0) {
        char chunk[4096];
        ssize_t n = 0;
        while ((n = read(reader, chunk, sizeof chunk)) > 0)
            run.fifo.append(chunk, static_cast<size_t>(n));
        close(reader);
    }
    if (WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    run.err = slurp(err_path);
    return run;
}

const std::string PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

bool whole_png(const std::string &bytes)
{
    // The last chunk is IEND: length 0, type, CRC AE 42 60 82.
    const std::string iend = std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    return bytes.size() > PNG_SIGNATURE.size() + iend.size() && bytes.rfind(PNG_SIGNATURE, 0) == 0 &&
           bytes.compare(bytes.size() - iend.size(), iend.size(), iend) == 0;
}

// ---- fixtures ---------------------------------------------------------------------

// One MFDESC string, written in the clear text as UTF-8. MFDESC is class 1 id
// 2; 7 characters and their count make length 8: header 0x1048. ö 0x94 and ß
// 0xE1 in both code pages; ¥ is 0x9D in 437 and 0xBE in 850.
const std::string GROESSE = "MFDESC 'Gr\u00f6\u00dfe \u00a5';\n";
const std::string GROESSE_437 = "\x10\x48\x07Gr\x94\xE1"
                                "e \x9D";
const std::string GROESSE_850 = "\x10\x48\x07Gr\x94\xE1"
                                "e \xBE";
const std::string BOM = "\xEF\xBB\xBF";

// The pen plotter picture of the previewer's tests: two pens, three strokes.
const std::string DMPL = ";:A U EC1,  H \nP2,\n\nU 20,10, D 120,10, 120,60, "
                         "\nP4,\n\nU 20,60, D 70,60, \nP0,\n\nU H P0,@\n";

const std::string PHRASES = "[section 1 A]\n1 = \"one\"\n2 = \"two %d\"\n";

// The phrases file of PHRASES, as the phrase compiler's library lays it out.
std::string phrases_image()
{
    std::vector<PhraseSection> sections;
    std::string error;
    if (!phrasebuild_parse(PHRASES, sections, error))
        return "phrases fixture: " + error;   // matches no output
    const std::vector<uint8_t> image = phrasebuild_image(sections);
    return std::string(image.begin(), image.end());
}

std::vector<Row> rows()
{
    const std::string codepage_src = slurp(KGR_SOURCE_DIR "/data/codepage/codepage.txt");
    const std::string dotpats_src = slurp(KGR_SOURCE_DIR "/data/dotpats/dotpats.txt");
    const std::string dotpats_dat = slurp(KGR_DIST "/GRAPHICS/DOTPATS.DAT");
    // 100 lines of one segment each: 100 x (2 + 8) bytes, past FILE_SIZE_LIMIT.
    std::string many_lines;
    for (int k = 0; k < 100; k++)
        many_lines += "LINE 0 0 " + std::to_string(k) + " 1;\n";
    const std::string compile = "TOOLS/mfcompile", dump = "TOOLS/mfdump", preview = "TOOLS/preview",
                      phrasec = "TOOLS/phrasec";
    const std::vector<std::string> in_out = {"{in}", "{out}"};
    const std::string cannot_write = "cannot write {out}", no_space = "No space left on device",
                      denied = "Permission denied", cannot_read = "cannot read in.dat",
                      is_dir = "Is a directory",
                      no_temp = "cannot create out.dat.tmp in ro: Permission denied";
    const Input file = Input::File, dir = Input::Directory;
    const Expect bytes = Expect::Bytes, nothing = Expect::Nothing, kept = Expect::Kept;
    const std::string typeface = slurp(KGR_DIST "/GRAPHICS/DejaVuSans.ttf");
    // clang-format off
    return {
        // Output targets.
        {"mfcompile new file", compile, in_out, file, GROESSE, Target::NewFile, 0, {}, bytes, GROESSE_437},
        {"mfcompile symlink", compile, in_out, file, GROESSE, Target::Symlink, 0, {}, bytes, GROESSE_437},
        {"mfcompile FIFO", compile, in_out, file, GROESSE, Target::Fifo, 0, {}, bytes, GROESSE_437},
        {"mfcompile full device", compile, in_out, file, GROESSE, Target::DevFull, 1, {cannot_write, no_space},
         nothing, ""},
        {"mfcompile read-only directory", compile, in_out, file, GROESSE, Target::ReadOnlyDir, 1,
         {cannot_write, denied, no_temp}, nothing, ""},
        // A file that may be written where no temporary file can be made is written in place.
        {"mfcompile writable file in a read-only directory", compile, in_out, file, GROESSE,
         Target::ReadOnlyDirFile, 0, {}, bytes, GROESSE_437},
        {"mfcompile read-only file", compile, in_out, file, GROESSE, Target::ReadOnlyFile, 1,
         {cannot_write, denied}, nothing, ""},
        {"mfcompile every temporary name taken", compile, in_out, file, GROESSE, Target::TempsTaken, 1,
         {"cannot write out.dat: cannot create a temporary file in .: out.dat.tmp to out.dat.tmp99 all exist"},
         nothing, ""},
        // A write past the file size limit fails like one on a full disk.
        {"mfcompile past the file size limit", compile, in_out, file, many_lines, Target::SizeLimited, 1,
         {"cannot write out.dat: File too large"}, nothing, ""},
        {"preview new file", preview, in_out, file, DMPL, Target::NewFile, 0, {}, Expect::Png, ""},
        {"preview symlink", preview, in_out, file, DMPL, Target::Symlink, 0, {}, Expect::Png, ""},
        {"preview FIFO", preview, in_out, file, DMPL, Target::Fifo, 0, {}, Expect::Png, ""},
        {"preview full device", preview, in_out, file, DMPL, Target::DevFull, 2, {cannot_write, no_space},
         nothing, ""},
        {"preview read-only directory", preview, in_out, file, DMPL, Target::ReadOnlyDir, 2,
         {cannot_write, denied, no_temp}, nothing, ""},
        {"preview writable file in a read-only directory", preview, in_out, file, DMPL, Target::ReadOnlyDirFile,
         0, {}, Expect::Png, ""},
        {"preview past the file size limit", preview, in_out, file, DMPL, Target::SizeLimited, 2,
         {"cannot write out.dat: File too large"}, nothing, ""},
        {"phrasec symlink", phrasec, in_out, file, PHRASES, Target::Symlink, 0, {}, bytes, phrases_image()},
        {"phrasec full device", phrasec, in_out, file, PHRASES, Target::DevFull, 1, {cannot_write, no_space},
         nothing, ""},
        {"cpgen full device", "TOOLS/cpgen", in_out, file, codepage_src, Target::DevFull, 1,
         {cannot_write, no_space}, nothing, ""},
        {"dotpatc FIFO", "TOOLS/dotpatc", in_out, file, dotpats_src, Target::Fifo, 0, {}, bytes, dotpats_dat},
        {"dotpatc read-only directory", "TOOLS/dotpatc", in_out, file, dotpats_src, Target::ReadOnlyDir, 1,
         {cannot_write, denied}, nothing, ""},
        // An output that is the input file, by any of its names, is refused and the input stays.
        {"mfcompile over its input", compile, in_out, file, GROESSE, Target::Input, 1,
         {"cannot write in.dat: it is the input file in.dat"}, kept, ""},
        {"mfcompile over its input by another name", compile, in_out, file, GROESSE, Target::InputOtherName, 1,
         {"cannot write ./in.dat: it is the input file in.dat"}, kept, ""},
        {"mfcompile through a link to its input", compile, in_out, file, GROESSE, Target::InputLink, 1,
         {"cannot write out.dat: it is the input file in.dat"}, kept, ""},
        {"mfcompile over a hard link of its input", compile, in_out, file, GROESSE, Target::InputHardLink, 1,
         {"cannot write out.dat: it is the input file in.dat"}, kept, ""},
        {"preview over its input", preview, in_out, file, DMPL, Target::Input, 2,
         {"cannot write in.dat: it is the input file in.dat"}, kept, ""},
        {"preview over a hard link of its input", preview, in_out, file, DMPL, Target::InputHardLink, 2,
         {"cannot write out.dat: it is the input file in.dat"}, kept, ""},
        // The output is one of several sources.
        {"phrasec over its second source", phrasec, {"/dev/null", "{in}", "{out}"}, file, PHRASES,
         Target::InputLink, 1, {"cannot write out.dat: it is the input file in.dat"}, kept, ""},
        {"cpgen over its input", "TOOLS/cpgen", in_out, file, codepage_src, Target::Input, 1,
         {"cannot write in.dat: it is the input file in.dat"}, kept, ""},
        {"dotpatc over its input", "TOOLS/dotpatc", in_out, file, dotpats_src, Target::InputOtherName, 1,
         {"cannot write ./in.dat: it is the input file in.dat"}, kept, ""},
        {"bitfont over its typeface", "TOOLS/bitfont", {"{in}", "12", "{out}"}, file, typeface, Target::Input, 1,
         {"cannot write in.dat: it is the input file in.dat"}, kept, ""},

        // A dump or report that does not reach standard output whole fails.
        {"mfdump to /dev/full", dump, {"{in}"}, file, GROESSE_437, Target::StdoutFull, 1,
         {"cannot write standard output", no_space}, nothing, ""},
        {"memprobe to /dev/full", "DRIVERS/memprobe", {}, Input::None, "", Target::StdoutFull, 3,
         {"cannot write the report", no_space}, nothing, ""},

        // Inputs that cannot be read: the reason, and no output.
        {"mfcompile directory", compile, in_out, dir, "", Target::NewFile, 1, {cannot_read, is_dir}, nothing, ""},
        {"mfcompile missing", compile, in_out, Input::Missing, "", Target::Existing, 1,
         {cannot_read, "No such file or directory"}, nothing, ""},
        {"mfdump directory", dump, {"{in}"}, dir, "", Target::Stdout, 1, {cannot_read, is_dir}, bytes, ""},
        {"preview directory", preview, in_out, dir, "", Target::NewFile, 2, {cannot_read, is_dir}, nothing, ""},
        {"preview directory as definition", preview, {"--def", "{in}", "/dev/null", "{out}"}, dir, "",
         Target::NewFile, 2, {cannot_read, is_dir}, nothing, ""},
        {"preview missing definition", preview, {"--def", "{in}", "/dev/null", "{out}"}, Input::Missing, "",
         Target::NewFile, 2, {cannot_read, "No such file or directory"}, nothing, ""},
        {"phrasec directory", phrasec, in_out, dir, "", Target::Existing, 1, {cannot_read, is_dir}, nothing, ""},
        {"cpgen directory", "TOOLS/cpgen", in_out, dir, "", Target::NewFile, 1, {cannot_read, is_dir}, nothing,
         ""},
        {"dotpatc directory", "TOOLS/dotpatc", in_out, dir, "", Target::NewFile, 1, {cannot_read, is_dir},
         nothing, ""},
        {"strokefont directory", "TOOLS/strokefont", in_out, dir, "", Target::Existing, 1,
         {cannot_read, is_dir}, nothing, ""},
        // An input too large to hold ends the tool with its own failure code.
        {"mfcompile endless input", compile, in_out, Input::Endless, "", Target::NewFile, 1,
         {"mfcompile: out of memory"}, nothing, ""},
        {"preview endless input", preview, in_out, Input::Endless, "", Target::NewFile, 2,
         {"preview: out of memory"}, nothing, ""},
        {"bitfont not a typeface", "TOOLS/bitfont", {"{in}", "12", "{out}"}, file, "not a typeface\n",
         Target::NewFile, 1, {"in.dat is not a typeface FreeType can read (error "}, nothing, ""},
        {"bitfont directory", "TOOLS/bitfont", {"{in}", "12", "{out}"}, dir, "", Target::NewFile, 1,
         {cannot_read, is_dir}, nothing, ""},

        // UTF-8 clear text and the code pages of the strings.
        {"mfcompile 850", compile, {"--codepage", "850", "{in}", "{out}"}, file, GROESSE, Target::Existing, 0,
         {}, bytes, GROESSE_850},
        // The option's value in the same word, and options after the files.
        {"mfcompile --codepage=850", compile, {"{in}", "{out}", "--codepage=850"}, file, GROESSE,
         Target::NewFile, 0, {}, bytes, GROESSE_850},
        {"mfcompile byte order mark", compile, in_out, file, BOM + GROESSE, Target::NewFile, 0, {}, bytes,
         GROESSE_437},
        {"mfcompile unknown code page", compile, {"--codepage", "1252", "{in}", "{out}"}, file, GROESSE,
         Target::NewFile, 2, {"--codepage takes 437, 850"}, nothing, ""},
        // 2^32 + 437: refused, not cut down to 437.
        {"mfcompile code page past an int", compile, {"--codepage", "4294967733", "{in}", "{out}"}, file, GROESSE,
         Target::NewFile, 2, {"--codepage takes 437, 850, 860, 863 or 865"}, nothing, ""},
        // G at column 15, then "Größe 5" (7 characters, 9 bytes) before the euro sign.
        {"mfcompile euro sign under 437", compile, in_out, file,
         "LINE 0 0;\nTEXT (0,0) 0 'Gr\u00f6\u00dfe 5\u20ac';\n", Target::Existing, 1,
         {"in.dat: line 2, column 22: character '\u20ac' (U+20AC) is not in code page 437"}, nothing, ""},
        {"mfcompile not UTF-8", compile, in_out, file, "MFDESC 'Gr\xF6\xDF" "e';", Target::Existing, 1,
         {"in.dat: line 1, column 11: byte 0xF6 (not UTF-8)"}, nothing, ""},
        {"mfdump 850", dump, {"--codepage", "850", "{in}"}, file, GROESSE_850, Target::Stdout, 0, {}, bytes,
         "MFDESC \"Gr\u00f6\u00dfe \u00a5\";\n"},
        // 0xBE of an 850 metafile is a box corner in 437.
        // A file that fails at its first element, which is not BEGMF, is no metafile: 'h' 'e' is the
        // header word 0x6865, class 6 id 67; 40 24 is a LINE of 4 bytes, cut short.
        {"mfdump text file", dump, {"{in}"}, file, "hello\n", Target::Stdout, 1,
         {"in.dat: offset 0: not a metafile: the first element is class 6 id 67, not BEGMF"}, bytes, ""},
        {"mfdump cut LINE", dump, {"{in}"}, file, std::string("\x40\x24\0\0", 4), Target::Stdout, 1,
         {"in.dat: offset 0: not a metafile: the first element is LINE, not BEGMF"}, bytes, ""},
        // A damaged BEGMF is named as such: 00 25 is BEGMF of 5 bytes, 3 of them there.
        {"mfdump cut BEGMF", dump, {"{in}"}, file, std::string("\x00\x25\x04" "ab", 5), Target::Stdout, 1,
         {"in.dat: offset 0: BEGMF runs past the end of the file"}, bytes, ""},
        {"mfdump 850 bytes as 437", dump, {"{in}"}, file, GROESSE_850, Target::Stdout, 0, {}, bytes,
         "MFDESC \"Gr\u00f6\u00dfe \u255b\";\n"},
        // A metafile cut between elements, before its first picture: what it holds is printed, then the
        // missing end is named. BEGMF 'A' is 00 22 01 41, then the MFDESC of GROESSE_437 (10 bytes).
        {"mfdump without END METAFILE", dump, {"{in}"}, file, std::string("\x00\x22\x01" "A", 4) + GROESSE_437,
         Target::Stdout, 1, {"mfdump: in.dat: offset 14: the file ends without END METAFILE\n"}, bytes,
         "BEGMF \"A\";\nMFDESC \"Gr\u00f6\u00dfe \u00a5\";\n"},

        // Error positions: the token at fault.
        {"mfcompile missing parameter", compile, in_out, file, "LINE 0 0;\nVDCEXT 1 2 3;\n", Target::Existing, 1,
         {"in.dat: line 2, column 13: VDCEXT: missing parameter"}, nothing, ""},
        {"mfcompile extra parameter", compile, in_out, file, "LINE 0 0;\n  LINETYPE 1 2;\n", Target::Existing, 1,
         {"in.dat: line 2, column 14: LINETYPE: too many parameters"}, nothing, ""},
        {"mfcompile no ';' at the end", compile, in_out, file, "LINE 0 0;\nLINE 1 1 % last %\n\n",
         Target::Existing, 1, {"in.dat: line 2, column 9: ';' expected"}, nothing, ""},
        // A text without elements makes no metafile, not an empty one.
        {"mfcompile no elements", compile, in_out, file, BOM + "  % only a comment %\n\n", Target::Existing, 1,
         {"in.dat: no elements"}, nothing, ""},
        {"mfcompile byte order mark takes no column", compile, in_out, file, BOM + "LINE 0 x;", Target::NewFile,
         1, {"in.dat: line 1, column 8: unexpected character"}, nothing, ""},
    };
    // clang-format on
}

// The full device the tool is told to write to (or that its standard output
// goes to): /dev/full, or for root (who could replace it by a plain file if a
// tool went wrong) a node of the same device made in the scratch directory;
// where none can be made, the row fails rather than risk the real one.
std::string full_device(const fs::path &dir)
{
    if (geteuid() != 0)
        return "/dev/full";
    if (mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        ADD_FAILURE() << "cannot make a full device node: " << std::strerror(errno);
    return "full";
}

// Targets whose permissions the row is about.
bool checks_permissions(Target t)
{
    return t == Target::ReadOnlyDir || t == Target::ReadOnlyDirFile || t == Target::ReadOnlyFile;
}

// For root, whom no permission stops: the user nobody, who is given all of
// the scratch directory dir, so that the row's permissions count. An empty
// string, or why nobody cannot run program there.
std::string run_as_nobody(const fs::path &dir, const std::string &program, RunAs *as)
{
    const passwd *pw = getpwnam("nobody");
    if (pw == nullptr)
        return "there is no user nobody";
    as->other = true;
    as->uid = pw->pw_uid;
    as->gid = pw->pw_gid;
    std::error_code ec;
    bool given = lchown(dir.c_str(), as->uid, as->gid) == 0;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        given = given && lchown(it->path().c_str(), as->uid, as->gid) == 0;
    if (!given || ec)
        return "the scratch directory cannot be given to nobody";
    const pid_t pid = fork();
    if (pid == 0)
        _exit(become(*as) && access(program.c_str(), X_OK) == 0 && access(dir.c_str(), W_OK | X_OK) == 0 ? 0
                                                                                                         : 1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "nobody cannot run " + program + " in " + dir.string();
    return "";
}

// A failed row is shown by its name.
void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

class ToolsTest : public ::testing::TestWithParam<Row> {};

TEST_P(ToolsTest, Runs)
{
    const Row &row = GetParam();
    Scratch scratch, capture;
    ASSERT_FALSE(scratch.dir.empty());
    ASSERT_FALSE(capture.dir.empty());
    const fs::path &dir = scratch.dir;

    if (row.input == Input::File)
        spill(dir / "in.dat", row.in_bytes);
    if (row.input == Input::Endless && ADDRESS_SANITIZER)
        GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
    if (row.input == Input::Endless)
        fs::create_symlink("/dev/zero", dir / "in.dat");
    if (row.input == Input::Directory)
        fs::create_directory(dir / "in.dat");
    std::string out = "out.dat";
    const std::string old = "old";
    switch (row.target) {
    case Target::Existing: spill(dir / out, old); break;
    case Target::Symlink:
        fs::create_directory(dir / "real");
        spill(dir / "real" / "target.dat", old);
        fs::create_symlink("real/target.dat", dir / out);
        break;
    case Target::Fifo: ASSERT_EQ(mkfifo((dir / out).c_str(), 0644), 0) << std::strerror(errno); break;
    case Target::DevFull:
    case Target::StdoutFull: out = full_device(dir); break;
    case Target::ReadOnlyDir:
    case Target::ReadOnlyDirFile:
        fs::create_directory(dir / "ro");
        if (row.target == Target::ReadOnlyDirFile)
            spill(dir / "ro" / "out.dat", old);
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        out = "ro/out.dat";
        break;
    case Target::ReadOnlyFile:
        spill(dir / out, old);
        fs::permissions(dir / out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        break;
    case Target::TempsTaken:
        for (int k = 0; k < 100; k++)
            spill(dir / (out + ".tmp" + (k == 0 ? std::string() : std::to_string(k))), "");
        break;
    case Target::Input: out = "in.dat"; break;
    case Target::InputOtherName: out = "./in.dat"; break;
    case Target::InputLink: fs::create_symlink("in.dat", dir / out); break;
    case Target::InputHardLink: fs::create_hard_link(dir / "in.dat", dir / out); break;
    default: break;
    }
    const std::string program = std::string(KGR_DIST) + "/" + row.program;
    RunAs as;
    if (checks_permissions(row.target) && geteuid() == 0) {
        const std::string why = run_as_nobody(dir, program, &as);
        if (!why.empty())
            GTEST_SKIP() << "root writes anywhere, and " << why;
    }
    const std::set<std::string> before = listing(dir);

    std::vector<std::string> args;
    for (const std::string &a : row.args)
        args.push_back(a == "{in}" ? "in.dat" : a == "{out}" ? out : a);
    std::string stdout_path = (capture.dir / "stdout").string();
    if (row.target == Target::StdoutFull)
        stdout_path = out[0] == '/' ? out : (dir / out).string();
    const ToolRun run = run_tool(dir, program, args, stdout_path, (capture.dir / "stderr").string(),
                                 row.target == Target::Fifo ? (dir / out).string() : "", as,
                                 Limits{row.target == Target::SizeLimited ? FILE_SIZE_LIMIT : 0,
                                        row.input == Input::Endless ? MEMORY_LIMIT : 0});

    EXPECT_EQ(run.code, row.exit_code) << run.err;
    for (std::string w : row.words) {
        if (w.find("{out}") != std::string::npos)
            w.replace(w.find("{out}"), 5, out);
        EXPECT_NE(run.err.find(w), std::string::npos) << "\"" << w << "\" not in: " << run.err;
    }
    if (row.exit_code == 0) {
        EXPECT_EQ(run.err, "");
    }

    // What arrived where the tool wrote.
    std::string arrived;
    switch (row.target) {
    case Target::Symlink:
        EXPECT_TRUE(fs::is_symlink(dir / out)) << "the link was replaced";
        EXPECT_EQ(fs::read_symlink(dir / out), "real/target.dat");
        arrived = slurp(dir / "real" / "target.dat");
        break;
    case Target::Fifo:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / out))) << "the FIFO was replaced";
        arrived = run.fifo;
        break;
    case Target::StdoutFull:
    case Target::DevFull: EXPECT_TRUE(fs::is_character_file(dir / out)) << out << " was replaced"; break;
    case Target::Stdout: arrived = slurp(capture.dir / "stdout"); break;
    case Target::InputLink:
        EXPECT_TRUE(fs::is_symlink(dir / out)) << "the link was replaced";
        arrived = slurp(dir / "in.dat");
        break;
    case Target::InputHardLink:
        EXPECT_EQ(fs::hard_link_count(dir / "in.dat"), 2u) << "the second name was replaced";
        arrived = slurp(dir / "in.dat");
        break;
    default: arrived = fs::exists(dir / out) ? slurp(dir / out) : ""; break;
    }
    const bool had_old = row.target == Target::Existing || row.target == Target::Symlink ||
                         row.target == Target::ReadOnlyDirFile || row.target == Target::ReadOnlyFile;
    switch (row.expect) {
    case Expect::Bytes: EXPECT_EQ(arrived, row.out_bytes); break;
    case Expect::Png: EXPECT_TRUE(whole_png(arrived)) << arrived.size() << " bytes"; break;
    case Expect::Nothing: EXPECT_EQ(arrived, had_old ? old : ""); break;
    case Expect::Kept: EXPECT_EQ(arrived, row.in_bytes) << "the input was changed"; break;
    }

    // No temporary file left, and an output file only where one was made.
    std::set<std::string> after = before;
    if (row.exit_code == 0 && row.target == Target::NewFile)
        after.insert(out);
    EXPECT_EQ(listing(dir), after);
}

std::string row_name(const ::testing::TestParamInfo<Row> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p != '\0'; p++)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolsTest, ::testing::ValuesIn(rows()), row_name);

// ---- command lines --------------------------------------------------------------

// Where a command line's answer goes.
enum class Answer {
    Help,      // the usage on standard output, nothing on standard error, exit code 0
    Version,   // "NAME VERSION" on standard output, nothing on standard error, exit code 0
    Refused,   // nothing on standard output; the reason, then the usage, on standard error
    Failed,    // the tool ran and failed: only the reason on standard error
};

struct CommandLine {
    const char *name;
    std::string program;   // under the product tree
    std::vector<std::string> args;
    Answer answer;
    int exit_code;
    std::string reason;         // the first line of standard error (Refused, Failed)
    bool stdout_full = false;   // standard output is a full device
};

std::vector<CommandLine> command_lines()
{
    const std::string mfcompile = "TOOLS/mfcompile", mfdump = "TOOLS/mfdump", preview = "TOOLS/preview",
                      phrasec = "TOOLS/phrasec", cpgen = "TOOLS/cpgen", dotpatc = "TOOLS/dotpatc",
                      bitfont = "TOOLS/bitfont", strokefont = "TOOLS/strokefont",
                      memprobe = "DRIVERS/memprobe";
    const Answer help = Answer::Help, version = Answer::Version, refused = Answer::Refused;
    std::vector<CommandLine> lines;
    // Every program answers --help and --version, and refuses an unknown option.
    for (const std::string &p :
         {mfcompile, mfdump, preview, phrasec, cpgen, dotpatc, bitfont, strokefont, memprobe}) {
        const std::string name = p.substr(p.find('/') + 1);
        lines.push_back({"help", p, {"--help"}, help, 0, ""});
        lines.push_back({"version", p, {"--version"}, version, 0, ""});
        lines.push_back(
            {"unknown option", p, {"--frobnicate"}, refused, 2, name + ": unknown option --frobnicate"});
        lines.push_back({"unknown short option", p, {"-x"}, refused, 2, name + ": unknown option -x"});
    }
    // clang-format off
    const std::vector<CommandLine> more = {
        // Too many words or too few, named; --help wins over the count of words.
        {"extra word", mfcompile, {"a", "b", "c"}, refused, 2,
         "mfcompile: unexpected word c: an input file and an output file are needed"},
        {"missing word", mfcompile, {"a"}, refused, 2, "mfcompile: an input file and an output file are needed"},
        {"nothing", mfdump, {}, refused, 2, "mfdump: one metafile is needed"},
        {"extra word", mfdump, {"a.mtf", "b.mtf"}, refused, 2,
         "mfdump: unexpected word b.mtf: one metafile is needed"},
        {"extra word", preview, {"a", "b", "c"}, refused, 2,
         "preview: unexpected word c: an input file and an output file are needed"},
        {"missing output", phrasec, {"a.txt"}, refused, 2,
         "phrasec: one or more sources and an output file are needed"},
        {"extra word", cpgen, {"a", "b", "c"}, refused, 2,
         "cpgen: unexpected word c: a source and an output file are needed"},
        {"extra word", dotpatc, {"a", "b", "c"}, refused, 2,
         "dotpatc: unexpected word c: a source and an output file are needed"},
        {"extra word", bitfont, {"a", "12", "b", "c"}, refused, 2,
         "bitfont: unexpected word c: a typeface, a number of rows and an output file are needed"},
        {"rows out of range", bitfont, {"a", "0", "b"}, refused, 2, "bitfont: rows must be a number from 1 to 127"},
        {"extra word", strokefont, {"a", "b", "c"}, refused, 2,
         "strokefont: unexpected word c: a Hershey font and an output file are needed"},
        {"extra word", memprobe, {"report"}, refused, 2, "memprobe: unexpected word report: no arguments are taken"},
        {"help among words", mfcompile, {"a", "b", "c", "--help"}, help, 0, ""},
        // The first fault in the order of the words is named.
        {"unknown option before help", mfdump, {"--bogus", "--help"}, refused, 2, "mfdump: unknown option --bogus"},
        {"version before an unknown option", mfdump, {"--version", "--bogus"}, version, 0, ""},
        // Options with values: missing, out of range, in the same word.
        {"option without its value", mfcompile, {"a", "b", "--codepage"}, refused, 2,
         "mfcompile: --codepage needs a value"},
        {"value out of range", mfdump, {"--codepage=1252", "a"}, refused, 2,
         "mfdump: --codepage takes 437, 850, 860, 863 or 865"},
        {"value of an option without one", mfdump, {"--help=yes"}, refused, 2, "mfdump: unknown option --help=yes"},
        {"option without its value", preview, {"a", "b", "--size"}, refused, 2, "preview: --size needs a value"},
        {"value out of range", preview, {"--radix=1", "a", "b"}, refused, 2, "preview: --radix takes 2..256"},
        // "--" ends the options: what follows is a file name, and "-" alone is one too.
        {"-- ends the options", mfdump, {"--", "--help"}, Answer::Failed, 1,
         "mfdump: cannot read --help: No such file or directory"},
        {"- is a word", mfcompile, {"-", "--"}, refused, 2, "mfcompile: an input file and an output file are needed"},
        // The help or version that does not reach standard output is a failure.
        {"help to a full device", mfcompile, {"--help"}, Answer::Failed, 1,
         "mfcompile: cannot write standard output: No space left on device", true},
        {"version to a full device", preview, {"--version"}, Answer::Failed, 2,
         "preview: cannot write standard output: No space left on device", true},
        {"help to a full device", memprobe, {"--help"}, Answer::Failed, 3,
         "memprobe: cannot write standard output: No space left on device", true},
    };
    // clang-format on
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

void PrintTo(const CommandLine &line, std::ostream *os) { *os << line.program << " " << line.name; }

class CommandLineTest : public ::testing::TestWithParam<CommandLine> {};

// The usage the program prints for --help (with a check that it does).
std::string usage_of(const fs::path &dir, const std::string &program, const std::string &capture)
{
    const ToolRun run =
        run_tool(dir, program, {"--help"}, capture + "/help", capture + "/help-err", "", RunAs{}, Limits{});
    EXPECT_EQ(run.code, 0) << run.err;
    return slurp(capture + "/help");
}

TEST_P(CommandLineTest, Answers)
{
    const CommandLine &line = GetParam();
    Scratch scratch, capture;
    ASSERT_FALSE(scratch.dir.empty());
    ASSERT_FALSE(capture.dir.empty());
    const std::string program = std::string(KGR_DIST) + "/" + line.program;
    const std::string name = line.program.substr(line.program.find('/') + 1);
    const std::string out_path = line.stdout_full ? (scratch.dir / full_device(scratch.dir)).string()
                                                  : (capture.dir / "stdout").string();
    const ToolRun run = run_tool(scratch.dir, program, line.args, out_path, (capture.dir / "stderr").string(),
                                 "", RunAs{}, Limits{});
    const std::string out = line.stdout_full ? "" : slurp(out_path);
    EXPECT_EQ(run.code, line.exit_code) << run.err;

    // The usage: its lines begin "usage: NAME" and "       NAME", the bare name
    // whatever path the program was started by.
    const std::string usage = usage_of(scratch.dir, program, capture.dir.string());
    EXPECT_EQ(usage.rfind("usage: " + name + (name == "memprobe" ? "\n" : " "), 0), 0u) << usage;
    EXPECT_NE(usage.find("\n       " + name + " --help | --version\n"), std::string::npos) << usage;
    EXPECT_EQ(usage.find(KGR_DIST), std::string::npos) << usage;

    const std::string first_line = run.err.substr(0, run.err.find('\n'));
    switch (line.answer) {
    case Answer::Help:
        EXPECT_EQ(out, usage);
        EXPECT_EQ(run.err, "");
        break;
    case Answer::Version:
        EXPECT_EQ(out, name + " " + KGR_VERSION + "\n");
        EXPECT_EQ(run.err, "");
        break;
    case Answer::Refused:
        EXPECT_EQ(out, "");
        EXPECT_EQ(run.err, line.reason + "\n" + usage);
        break;
    case Answer::Failed:
        EXPECT_EQ(out, "");
        EXPECT_EQ(run.err, line.reason + "\n");
        break;
    }
    EXPECT_EQ(listing(scratch.dir),
              line.stdout_full && geteuid() == 0 ? std::set<std::string>{"full"} : std::set<std::string>{});
}

std::string command_line_name(const ::testing::TestParamInfo<CommandLine> &info)
{
    std::string name = info.param.program.substr(info.param.program.find('/') + 1) + "_" + info.param.name +
                       "_" + std::to_string(info.index);
    for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Tools, CommandLineTest, ::testing::ValuesIn(command_lines()), command_line_name);

// An output file that goes out of scope before its commit (an exception
// between open and commit) leaves no temporary file; one that was moved is
// committed from its new place, and the place it left owns nothing.
static_assert(!std::is_copy_constructible_v<OutFile> && std::is_nothrow_move_constructible_v<OutFile>);

TEST(OutFile, DroppedOrMoved)
{
    Scratch scratch;
    ASSERT_FALSE(scratch.dir.empty());
    const std::string bytes = "new";
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    std::string error;
    try {
        OutFile f;
        ASSERT_TRUE(outfile_open(f, (scratch.dir / "dropped.dat").string(), error)) << error;
        ASSERT_TRUE(outfile_write(f, data, error)) << error;
        ASSERT_TRUE(fs::exists(f.temp));
        throw std::runtime_error("between open and commit");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(listing(scratch.dir), std::set<std::string>{});

    OutFile kept;
    {
        OutFile f;
        ASSERT_TRUE(outfile_open(f, (scratch.dir / "moved.dat").string(), error)) << error;
        kept = std::move(f);
        EXPECT_EQ(f.fd, -1);
        EXPECT_EQ(f.temp, "");
    }   // the moved-from file must not remove kept's temporary file
    ASSERT_TRUE(outfile_write(kept, data, error)) << error;
    ASSERT_TRUE(outfile_commit(kept, error)) << error;
    EXPECT_EQ(slurp(scratch.dir / "moved.dat"), bytes);
    EXPECT_EQ(listing(scratch.dir), std::set<std::string>{"moved.dat"});
}

}   // namespace
