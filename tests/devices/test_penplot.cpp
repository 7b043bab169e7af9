// End-to-end runs of the built penplot driver: small metafiles compiled from
// clear text, a small device definition written by the test, the driver run
// headless in a temporary directory, and the DM/PL text it wrote compared
// with what the plotting rules give by hand.
//
// The test device maps VDC 1:1 onto device units: page 0..999 both ways
// (1000 thousandths of an inch), plot area (0, 0)-(999, 999), and pictures
// with VDC extent (0, 0)-(999, 999), so s = 1 and a = d = 1/1000 x 1000 = 1.0.
// Its colours: index i (1..8) draws with pen i and takes part in pen sorting.
// Every picture sets solid lines first (a picture starts with line type 1).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kgr_config.h"
#include "tools/mfcompile/mftext.h"
#include "tools/phrasec/phrasebuild.h"

namespace fs = std::filesystem;

// ---- fixtures: files ----

static std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

static void write_file(const fs::path &p, const std::string &text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

static fs::path dist()
{
    const char *d = std::getenv("KGR_DIST");
    return d && *d ? fs::path(d) : fs::path(KGR_DIST);
}

// One palette line: index, pen number, in-use word.
struct Pen {
    int index, pen, in_use;
};

// The test's device definition.
struct Definition {
    int kind = 4;   // numbered file PLOT.PLT
    int dos_device = 7;
    int fill = 1;       // section 4 key 1
    int carousel = 0;   // section 4 key 2 (0: section 8 key 1)
    int pens = 8;       // section 8 key 1
    int spacing = 10;   // section 8 key 2
    int pen_sort = 0;   // section 8 key 3
    int prompt = 0;     // section 4 key 3
    std::string init;   // device string after the plot area
    std::vector<Pen> palette = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1},
                                {5, 5, 1}, {6, 6, 1}, {7, 7, 1}, {8, 8, 1}};
};

static std::string definition_text(const Definition &d)
{
    std::ostringstream s;
    s << "-- test plotter\n$1\n(Test plotter)\n(one)\n(two)\n$2\n(3) (0) (999)\n(4) (0) (999)\n"
      << "(8) (0) (PLOT AREA) (0) (0) (999) (999)";
    if (!d.init.empty())
        s << " (" << d.init << ")";
    s << "\n$3\n(1) (0) (" << d.kind << ")\n(10) (0) (" << d.dos_device << ")\n(11) (0) (PLOT.PLT)\n"
      << "$4\n(1) (0) (" << d.fill << ")\n(2) (0) (" << d.carousel << ")\n(3) (0) (" << d.prompt
      << ")\n$7\n(1) (0) (Test plotter)\n$8\n(1) (0) (" << d.pens << ")\n(2) (0) (" << d.spacing
      << ")\n(3) (0) (" << d.pen_sort << ")\n$15\n";
    for (const Pen &p : d.palette)
        s << "(" << p.index << ") (0) (0) (" << p.pen << ") (0) (0) (" << p.in_use
          << ") (0) (0) (0) (0) (0) (0) (0) (0) (0)\n";
    return s.str();
}

// A metafile of pictures, each body drawn in the given VDC extent.
static std::string metafile_text(const std::vector<std::string> &bodies,
                                 const std::string &extent = "(0,0) (999,999)",
                                 const std::string &identity = KGR_METAFILE_IDENTITY)
{
    std::string s = "BEGMF \"" + identity +
                    "\";\nMFVERSION 1;\nVDCTYPE 0;\nINTEGERPREC 16;\n"
                    "INDEXPREC 16;\nCOLRPREC 8;\nCOLRINDEXPREC 16;\nMAXCOLRINDEX 255;\n";
    for (const std::string &b : bodies)
        s += "BEGPIC \"test\";\nCOLRMODE 0;\nVDCEXT " + extent +
             ";\nBEGPICBODY;\nLINETYPE 0;\nLINECOLR 1;\n"
             "FILLCOLR 1;\nTEXTCOLR 1;\n" +
             b + "\nENDPIC;\n";
    return s + "ENDMF;\n";
}

static void write_metafile(const fs::path &p, const std::string &text)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(mftext_compile(text, bytes, error)) << error;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- fixtures: running the driver ----

struct RunResult {
    int code = -1;     // exit code, or -1 when it did not exit normally
    std::string err;   // standard error
    std::string out;   // standard output
};

struct RunOptions {
    fs::path cwd;
    std::vector<std::string> env;   // "NAME=value" added to the environment
    // With a marker the driver's standard input is a pipe: every time the
    // marker appears once more on standard error, the next reply is typed
    // (the last one again when they run out). Without one, standard input
    // is /dev/null.
    std::string marker;
    std::vector<std::string> replies;
};

static int drain(int fd, std::string &into)
{
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
        into.append(buf, static_cast<size_t>(n));
    return static_cast<int>(n);
}

static size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

static RunResult run(const fs::path &program, const std::vector<std::string> &args, const RunOptions &o)
{
    RunResult r;
    int err_pipe[2], out_pipe[2], in_pipe[2] = {-1, -1};
    if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0)
        return r;
    bool interactive = !o.marker.empty();
    if (interactive && pipe(in_pipe) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(o.cwd.c_str()) != 0)
            _exit(127);
        int in = interactive ? in_pipe[0] : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {err_pipe[0], err_pipe[1], out_pipe[0], out_pipe[1], in_pipe[0], in_pipe[1]})
            if (fd > 2)
                close(fd);
        for (const std::string &e : o.env)
            putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> argv;
        std::string p = program.string();
        argv.push_back(p.data());
        std::vector<std::string> copy = args;
        for (std::string &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(p.c_str(), argv.data());
        _exit(127);
    }
    close(err_pipe[1]);
    close(out_pipe[1]);
    if (interactive)
        close(in_pipe[0]);
    size_t replied = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool err_open = true, out_open = true;
    while (err_open || out_open) {
        pollfd fds[2] = {{err_pipe[0], POLLIN, 0}, {out_pipe[0], POLLIN, 0}};
        poll(fds, 2, 100);
        if (err_open && (fds[0].revents & (POLLIN | POLLHUP)) && drain(err_pipe[0], r.err) <= 0)
            err_open = false;
        if (out_open && (fds[1].revents & (POLLIN | POLLHUP)) && drain(out_pipe[0], r.out) <= 0)
            out_open = false;
        if (interactive) {
            for (size_t seen = count_of(r.err, o.marker); replied < seen; ++replied) {
                const std::string &reply = o.replies[std::min(replied, o.replies.size() - 1)];
                if (write(in_pipe[1], reply.data(), reply.size()) < 0)
                    break;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "driver did not end";
            break;
        }
    }
    if (interactive)
        close(in_pipe[1]);
    close(err_pipe[0]);
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The DM/PL text of a job of the test device (no device string).
static const std::string JOB_START = ";:A U EC1,  H ";
static const std::string JOB_END = "\nP0,\n\nU H P0,@\n";

class PenplotTest : public ::testing::Test {
protected:
    fs::path base, work;
    fs::path driver = dist() / "DRIVERS" / "penplot";

    void SetUp() override
    {
        base = fs::temp_directory_path() / ("pp_e2e_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        work = base / "work";
        fs::create_directories(work);
        ASSERT_TRUE(fs::exists(driver)) << driver;
    }
    void TearDown() override { fs::remove_all(base); }

    // Writes the definition and the metafile, runs the driver in work/.
    RunResult plot(const Definition &d, const std::string &metafile, RunOptions o = {})
    {
        write_file(base / "TEST.DEF", definition_text(d));
        write_metafile(base / "TEST.MTF", metafile);
        if (o.cwd.empty())
            o.cwd = work;
        return run(driver, {"META=" + (base / "TEST.MTF").string(), "V=" + (base / "TEST.DEF").string()}, o);
    }

    std::vector<std::string> outputs()
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(work))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// ---- plain mode: one rule per case ----

struct PlainCase {
    const char *rule;
    std::string body;
    std::string sent;   // between the job start and the job end
};

// "I" in the stroke font: widths 19 + 19, one stroke (119,200)-(119,100).
// At height 100 (s = 1.0): dx = trunc(19 x 1.0 x 0.7) = 13, dy = 100 and 0.
// In the box (0,0)-(1000,500): half = (100 + 1) / 2 = 50; the fixed width is
// trunc(1 x 100 x 0.8) = 80, the proportional one trunc(38 x 1.0 x 0.7) = 26.
static const PlainCase PLAIN_CASES[] = {
    {"a polyline continues its path; the pen is selected before each segment",
     "LINE (100,200) (300,200) (300,400);", "\nP1,\n\nU 100,200, D 300,200, \nP1,\n300,400, "},
    {"separate lines move again and repeat D", "LINE (10,10) (20,20);\nLINE (30,30) (40,40);",
     "\nP1,\n\nU 10,10, D 20,20, \nP1,\n\nU 30,30, D 40,40, "},
    {"the first draw of a page from (0,0) needs no move", "LINE (0,0) (5,6);", "\nP1,\nD 5,6, "},
    {"pen slots: pen mod 8, 0 becoming 8",
     "LINECOLR 3;\nLINE (1,1) (2,2);\nLINECOLR 8;\nLINE (2,2) (3,3);\nLINECOLR 2;\nLINE (3,3) (4,4);",
     "\nP3,\n\nU 1,1, D 2,2, \nP8,\n3,3, \nP2,\n4,4, "},
    // Type 1 at scale 1: 80 down, 80 up. (0,0)-(200,0): dashes 0-80 and
    // 160-200 with 40 of the dash used; (200,0)-(200,100) draws the other
    // 40 (to (200,40)) and ends inside the following gap.
    {"a dash pattern continues across a vertex", "LINETYPE 1;\nLINE (0,0) (200,0) (200,100);",
     "\nP1,\nD 80,0, \nU 160,0, D 200,0, \nP1,\n200,40, "},
    // Spacing 10, wide: strokes at y = 0, 10, 20 alternating, then the edges.
    {"a filled box: parallel strokes, then the outline", "RECT (0,0) (100,30);",
     "\nP1,\nD 100,0, \nU 100,10, D 0,10, \nU 0,20, D 100,20, \nU 0,0, D 0,30, 100,30, 100,0, 0,0, "},
    {"background and rounded boxes select the pen and draw nothing",
     "X_BNDBACKGD (0,0) (100,100);\nX_RADCRNR (0,0) (100,100) 1;", "\nP1,\n\nP1,\n"},
    {"two arcs that are not halves of one circle: two arcs, nothing drawn",
     "ARCCTR (500,500) (100,0) (0,100) 100;\nARCCTR (500,500) (0,100) (-100,0) 100;\nLINE (1,1) (2,2);",
     "\nP1,\n\nP1,\n\nP1,\n\nU 1,1, D 2,2, "},
    // Alignment 4, fixed: x = (0 + 1000 - 80) / 2 = 460, y = 0 + 50.
    {"box text centred on the bottom row",
     "CHARHEIGHT 100;\nX_TEXTSPIND 0;\nX_BOXTEXT (0,0) (1000,500) 0 4;\nTEXT (0,0) 1 \"I\";",
     "\nP1,\n\nU 473,150, D 473,50, "},
    // Alignment 0: x = 0 + 50, y = 500 - 50 - 100 = 350.
    {"box text at the top start",
     "CHARHEIGHT 100;\nX_TEXTSPIND 0;\nX_BOXTEXT (0,0) (1000,500) 0 0;\nTEXT (0,0) 1 \"I\";",
     "\nP1,\n\nU 63,450, D 63,350, "},
    // Alignment 8: x = 1000 - 50 - 80 = 870, y = (0 + 500 - 100) / 2 = 200.
    {"box text at the middle end",
     "CHARHEIGHT 100;\nX_TEXTSPIND 0;\nX_BOXTEXT (0,0) (1000,500) 0 8;\nTEXT (0,0) 1 \"I\";",
     "\nP1,\n\nU 883,300, D 883,200, "},
    // Alignment 2, proportional: x = 1000 - 50 - 26 = 924, y = 350.
    {"proportional box text at the top end",
     "CHARHEIGHT 100;\nX_TEXTSPIND 1;\nX_BOXTEXT (0,0) (1000,500) 0 2;\nTEXT (0,0) 1 \"I\";",
     "\nP1,\n\nU 937,450, D 937,350, "},
    // Alignment 9 keeps the text point (100, 100).
    {"box text with an alignment outside the grid",
     "CHARHEIGHT 100;\nX_BOXTEXT (0,0) (1000,500) 0 9;\nTEXT (100,100) 1 \"I\";",
     "\nP1,\n\nU 113,200, D 113,100, "},
    {"blank and ! draw nothing but advance: fixed advance 80 each",
     "CHARHEIGHT 100;\nX_TEXTSPIND 0;\nTEXT (100,100) 1 \" !I\";", "\nP1,\n\nU 273,200, D 273,100, "},
};

TEST_F(PenplotTest, PlainModeRules)
{
    for (const PlainCase &c : PLAIN_CASES) {
        SCOPED_TRACE(c.rule);
        RunResult r = plot(Definition{}, metafile_text({c.body}));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(read_file(work / "PLOT001.PLT"), JOB_START + c.sent + JOB_END);
        fs::remove(work / "PLOT001.PLT");
    }
}

// Two ARCCTR halves of one circle give one circle of 72 chords around
// (500, 500): chord ends (trunc(100 cos(5k deg) + 0.5 + 500),
// trunc(100 sin(5k deg) + 0.5 + 500)), k = 1: (600, 509), k = 2: (598, 517),
// k = 18: (500, 600), k = 36: (400, 500), k = 72: (600, 500).
TEST_F(PenplotTest, CircleFromTwoComplementaryArcs)
{
    RunResult r = plot(Definition{}, metafile_text({"ARCCTR (500,500) (100,0) (-100,0) 100;\n"
                                                    "ARCCTR (500,500) (-100,0) (100,0) 100;"}));
    EXPECT_EQ(r.code, 0) << r.err;
    std::string out = read_file(work / "PLOT001.PLT");
    std::string head = JOB_START + "\nP1,\n\nU 600,500, D 600,509, 598,517, ";
    ASSERT_EQ(out.substr(0, head.size()), head);
    ASSERT_GE(out.size(), head.size() + JOB_END.size());
    EXPECT_EQ(out.substr(out.size() - JOB_END.size()), JOB_END);
    std::string chords = out.substr(out.find("D ") + 2, out.size() - JOB_END.size() - out.find("D ") - 2);
    std::vector<std::string> pairs;
    for (size_t p; (p = chords.find(", ")) != std::string::npos; chords = chords.substr(p + 2))
        pairs.push_back(chords.substr(0, p));
    ASSERT_EQ(pairs.size(), 72u);
    EXPECT_EQ(pairs[17], "500,600");
    EXPECT_EQ(pairs[35], "400,500");
    EXPECT_EQ(pairs[71], "600,500");
}

// VDC (0,0)-(1999,999) is landscape on the square page: turned. s = min(1000
// / 1000, 1000 / 2000) = 0.5, b = e = 0.5, c = 0, f = 999: x' = y / 2,
// y' = 999 - x / 2. The line (0,0)-(1000,0) runs from (0, 999) down to
// (0, 499). RECT (0,0)-(100,20) has device corners (0, 999) and (10, 949):
// W = 10, H = 50 (sy = -10), tall: one stroke (0,999)-(0,949) (R = 10), then
// the edges (0,999)-(0,949)-(10,949)-(10,999)-(0,999).
TEST_F(PenplotTest, RotatedPicture)
{
    RunResult r =
        plot(Definition{}, metafile_text({"LINE (0,0) (1000,0);\nRECT (0,0) (100,20);"}, "(0,0) (1999,999)"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(work / "PLOT001.PLT"), JOB_START + "\nP1,\n\nU 0,999, D 0,499, " +
                                                   "\nP1,\n\nU 0,999, D 0,949, " +
                                                   "\nU 0,999, D 0,949, 10,949, 10,999, 0,999, " + JOB_END);
}

// A VDC extent given right to left, top to bottom or both mirrors the picture
// (both: half a turn): the first corner goes to the plot area's lower left
// corner, the sides keep their sizes (here 1:1). The plot is then exactly
// that of the picture drawn in the usual extent with every point mirrored:
// lines and their dashes, a filled box, a filled circle and one of two
// halves (radii are lengths), quarter arcs and rings (their turn reversed
// by the mirror) and text (upright, from its mirrored start).
TEST_F(PenplotTest, ReversedExtentsMirrorThePicture)
{
    using Map = int (*)(int);
    auto body = [](Map fx, Map fy) {
        auto p = [&](int x, int y) {
            return "(" + std::to_string(fx(x)) + "," + std::to_string(fy(y)) + ")";
        };
        return "LINETYPE 1;\nLINE " + p(100, 100) + " " + p(800, 150) + " " + p(800, 700) +
               ";\nLINETYPE 0;\n" + "RECT " + p(50, 600) + " " + p(250, 650) + ";\nCIRCLE " + p(300, 300) +
               " 60;\n" + "ARCCTR " + p(600, 300) + " (100,0) (-100,0) 100;\nARCCTR " + p(600, 300) +
               " (-100,0) (100,0) 100;\n" + "X_ARC90 " + p(400, 800) + " " + p(500, 900) +
               " 0 0 0;\nX_ARC90 " + p(700, 800) + " " + p(600, 900) + " 0 40 40;\nCHARHEIGHT 100;\nTEXT " +
               p(150, 450) + " 1 \"I\";";
    };
    const Map same = [](int v) { return v; };
    const Map mirror = [](int v) { return 999 - v; };
    struct Case {
        const char *what, *extent;
        Map fx, fy;
    } cases[] = {
        {"right to left", "(999,0) (0,999)", mirror, same},
        {"top to bottom", "(0,999) (999,0)", same, mirror},
        {"both", "(999,999) (0,0)", mirror, mirror},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = plot(Definition{}, metafile_text({body(same, same)}, c.extent));
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string reversed = read_file(work / "PLOT001.PLT");
        fs::remove(work / "PLOT001.PLT");
        r = plot(Definition{}, metafile_text({body(c.fx, c.fy)}));
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string mirrored = read_file(work / "PLOT001.PLT");
        fs::remove(work / "PLOT001.PLT");
        EXPECT_GT(mirrored.size(), 2000u);
        EXPECT_EQ(reversed, mirrored);
    }
}

TEST_F(PenplotTest, ThreePicturesAreThreeJobs)
{
    RunResult r =
        plot(Definition{}, metafile_text({"LINE (1,1) (2,2);", "LINE (3,3) (4,4);", "LINE (5,5) (6,6);"}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(outputs(), (std::vector<std::string>{"PLOT001.PLT", "PLOT002.PLT", "PLOT003.PLT"}));
    // Every job starts a page, so the position cache starts at (0, 0) again.
    EXPECT_EQ(read_file(work / "PLOT001.PLT"), JOB_START + "\nP1,\n\nU 1,1, D 2,2, " + JOB_END);
    EXPECT_EQ(read_file(work / "PLOT002.PLT"), JOB_START + "\nP1,\n\nU 3,3, D 4,4, " + JOB_END);
    EXPECT_EQ(read_file(work / "PLOT003.PLT"), JOB_START + "\nP1,\n\nU 5,5, D 6,6, " + JOB_END);
    EXPECT_NE(r.err.find("Graphics output driver finished."), std::string::npos);
}

TEST_F(PenplotTest, DeviceStringFollowsTheSetUp)
{
    Definition d;
    d.init = "V8";
    RunResult r = plot(d, metafile_text({"LINE (1,1) (2,2);"}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(work / "PLOT001.PLT"), ";:A U EC1, V8 H \nP1,\n\nU 1,1, D 2,2, " + JOB_END);
}

// ---- pen sorting ----

// Five colours with pens 5, 3, 1, 3, 2 (colours 1..5): sorted by pen they
// are drawn as colours 3, 5, 2, 4, 1 (2 before 4: equal pens keep the index
// order) in slots 1, 2, 1, 2, 1 with a carousel of 2.
static Definition sorting_definition()
{
    Definition d;
    d.carousel = 2;
    d.pen_sort = 1;
    d.palette = {{1, 5, 1}, {2, 3, 1}, {3, 1, 1}, {4, 3, 1}, {5, 2, 1}, {6, 6, 0}};
    return d;
}

static const std::string SORT_BODY =
    "LINECOLR 1;\nLINE (100,0) (100,50);\nLINECOLR 2;\nLINE (200,0) (200,50);\n"
    "LINECOLR 3;\nLINE (300,0) (300,50);\nLINECOLR 4;\nLINE (400,0) (400,50);\n"
    "LINECOLR 5;\nLINE (500,0) (500,50);\nLINECOLR 6;\nLINE (600,0) (600,50);";

// Colour passes; park marks where a pen change is asked for.
static std::string sorted_passes(const std::string &park1, const std::string &park3, const std::string &park5)
{
    return park1 + "\nP1,\n\nU 300,0, D 300,50, " + "\nP2,\n\nU 500,0, D 500,50, " + park3 +
           "\nP1,\n\nU 200,0, D 200,50, " + "\nP2,\n\nU 400,0, D 400,50, " + park5 +
           "\nP1,\n\nU 100,0, D 100,50, ";
}

TEST_F(PenplotTest, PenSortToAFileAsksNothing)
{
    RunResult r = plot(sorting_definition(), metafile_text({SORT_BODY}));
    EXPECT_EQ(r.code, 0) << r.err;
    // Colour 6 is used but its in-use word is 0: it is not drawn.
    EXPECT_EQ(read_file(work / "PLOT001.PLT"), JOB_START + sorted_passes("", "", "") + JOB_END);
    EXPECT_EQ(r.err.find("Change pens"), std::string::npos);
}

// A picture that draws before any colour element draws in BEGIN PICTURE's
// colour index 2: the scan pass counts that colour as used, so its pass
// draws the line, the rectangle and the circle, exactly as when the picture
// selects colour 2 itself. Colour 2 is the only colour: slot 1. Outline only
// (section 4 key 1 = 0): the rectangle is its four edges, the circle of
// radius 100 about (500, 500) one walk of 72 chords from (600, 500), whose
// first ends are (600, 509) and (598, 517) and whose last is (600, 500).
TEST_F(PenplotTest, PenSortDrawsThePictureDefaultColours)
{
    Definition d;
    d.fill = 0;
    d.pen_sort = 1;
    const std::string drawing = "LINE (100,0) (100,50);\nRECT (0,0) (100,30);\nCIRCLE (500,500) 100;";
    auto picture = [](const std::string &body) {
        return "BEGMF \"" + std::string(KGR_METAFILE_IDENTITY) +
               "\";\nBEGPIC \"test\";\nVDCEXT (0,0) (999,999);\nBEGPICBODY;\nLINETYPE 0;\n" + body +
               "\nENDPIC;\nENDMF;\n";
    };
    RunResult r = plot(d, picture(drawing));
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string defaults = read_file(work / "PLOT001.PLT");
    const std::string head = JOB_START + "\nP1,\n\nU 100,0, D 100,50, \nU 0,0, D 0,30, 100,30, 100,0, 0,0, " +
                             "\nU 600,500, D 600,509, 598,517, ";
    ASSERT_GE(defaults.size(), head.size());
    EXPECT_EQ(defaults.substr(0, head.size()), head);
    const std::string tail = "600,500, " + JOB_END;
    EXPECT_EQ(defaults.substr(defaults.size() - tail.size()), tail);
    fs::remove(work / "PLOT001.PLT");
    r = plot(d, picture("LINECOLR 2;\nFILLCOLR 2;\n" + drawing));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(work / "PLOT001.PLT"), defaults);
}

// A DOS device (PRN, pointed at a file through KGRS) is a plotter that needs
// its pens changed by hand: the pens are parked and the dialog lists the
// next load before colours 1, 3 and 5 (2, 2 and 1 pens); Enter goes on. The
// names are the delivered ones of colour indexes 3 and 5, 2 and 4, then 1.
TEST_F(PenplotTest, PenSortAsksForEachCarouselLoad)
{
    Definition d = sorting_definition();
    d.kind = 2;
    d.dos_device = 0;
    fs::path device = base / "PLOTTER";
    write_file(device, "");
    RunOptions o;
    o.env = {"KGRS=PRN IS " + device.string()};
    o.marker = "Enter or F10 = continue, Esc = stop";
    o.replies = {"\r"};
    RunResult r = plot(d, metafile_text({SORT_BODY}), o);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string park = "\nP0,\n";
    EXPECT_EQ(read_file(device), JOB_START + sorted_passes(park, park, park) + JOB_END);
    EXPECT_EQ(count_of(r.err, "Change pens"), 3u) << r.err;
    size_t first = r.err.find("Pen  1: Green\nPen  2: Orange\n");
    size_t second = r.err.find("Pen  1: Red\nPen  2: Blue\n");
    size_t third = r.err.find("Pen  1: Black\nEnter");
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_NE(second, std::string::npos) << r.err;
    EXPECT_NE(third, std::string::npos) << r.err;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
}

// With no key to come (standard input at its end) the dialog ends as with
// Esc: the page is still ended, and the driver stops with exit code 1.
TEST_F(PenplotTest, PenChangeRefusedStillEndsThePage)
{
    Definition d = sorting_definition();
    d.kind = 2;
    d.dos_device = 0;
    fs::path device = base / "PLOTTER";
    write_file(device, "");
    RunOptions o;
    o.env = {"KGRS=PRN IS " + device.string()};
    RunResult r = plot(d, metafile_text({SORT_BODY, "LINE (1,1) (2,2);"}), o);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(read_file(device), JOB_START + "\nP0,\n" + JOB_END);
}

// ---- the prompt before output ----

TEST_F(PenplotTest, PromptRefusedStopsBeforeOutput)
{
    Definition d;
    d.prompt = 1;
    RunResult r = plot(d, metafile_text({"LINE (1,1) (2,2);"}));
    // Headless with no key to come: button 1, stop.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("The output is about to start"), std::string::npos) << r.err;
    EXPECT_TRUE(outputs().empty());
}

// "No, go on" at the prompt, then Esc during the run and "Yes, stop": a
// user stop inside a plain-mode run does not end the page, and the numbered
// file begun for it is removed, with a message (a key typed ahead closes
// it): no file is left empty or cut.
TEST_F(PenplotTest, StopDuringAPlainRunRemovesTheFileBegunForIt)
{
    Definition d;
    d.prompt = 1;
    RunOptions o;
    o.marker = "No, go on (N)";
    o.replies = {"n\x1b", "y "};
    RunResult r = plot(d, metafile_text({"LINE (1,1) (2,2);", "LINE (3,3) (4,4);"}), o);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("Stop the output?"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("The incomplete output file PLOT001.PLT was removed."), std::string::npos) << r.err;
    EXPECT_TRUE(outputs().empty());
}

// ---- start-up failures and exit codes ----

TEST_F(PenplotTest, StartUpFailures)
{
    write_file(base / "TEST.DEF", definition_text(Definition{}));
    Definition with_init;
    with_init.init = "V8";
    write_file(base / "INIT.DEF", definition_text(with_init));
    write_file(base / "BAD.DEF", "-- a data line where a section header belongs\n(1) (0) (4)\n");
    write_metafile(base / "TEST.MTF", metafile_text({"LINE (1,1) (2,2);"}));
    write_metafile(base / "FOREIGN.MTF",
                   metafile_text({"LINE (1,1) (2,2);"}, "(0,0) (999,999)", "SOME OTHER METAFILE"));
    const std::string meta = "META=" + (base / "TEST.MTF").string();
    const std::string def = "V=" + (base / "TEST.DEF").string();
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int code;
        std::string message;
        bool output;
    } cases[] = {
        {"only the metafile on the command line",
         {meta},
         {},
         4,
         "Wrong command line. Start the driver as\npenplot META=<metafile>",
         false},
        {"device definition missing",
         {meta, "V=" + (base / "NONE.DEF").string()},
         {},
         4,
         "The device definition file " + (base / "NONE.DEF").string() +
             "\ncannot be read: No such file or directory.",
         false},
        {"device definition malformed",
         {meta, "V=" + (base / "BAD.DEF").string()},
         {},
         4,
         "Device definition file " + (base / "BAD.DEF").string() +
             ", line 2:\na section header ($1 to $15) was expected: data lines belong to a section.",
         false},
        // A metafile that cannot be read is named with the system's reason.
        {"metafile missing",
         {"META=" + (base / "NONE.MTF").string(), def},
         {},
         3,
         "The metafile " + (base / "NONE.MTF").string() + " could not be read:\nNo such file or directory.",
         false},
        {"foreign metafile",
         {"META=" + (base / "FOREIGN.MTF").string(), def},
         {},
         3,
         "could not be processed:\nnot a Kestrane metafile (written by",
         false},
        // The copy of the device string is the memory the set-up needs.
        {"no memory for the device string",
         {meta, "V=" + (base / "INIT.DEF").string()},
         {"KGR_FREE_MEMORY=0"},
         4,
         "Not enough memory to set up the device!",
         false},
        {"no memory needed without a device string",
         {meta, def},
         {"KGR_FREE_MEMORY=0"},
         0,
         "Graphics output driver finished.",
         true},
        {"the rendered metafile", {meta, def}, {}, 0, "Graphics output driver finished.", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions o;
        o.cwd = work;
        o.env = c.env;
        RunResult r = run(driver, c.args, o);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(work / "PLOT001.PLT"), c.output);
        EXPECT_TRUE(r.out.empty()) << "headless: nothing on standard output";
        fs::remove(work / "PLOT001.PLT");
    }
}

// A port that cannot be opened: the output fails with exit code 2.
TEST_F(PenplotTest, PortThatCannotBeOpened)
{
    Definition d;
    d.kind = 2;
    d.dos_device = 0;
    RunOptions o;
    o.env = {"KGRS=PRN IS " + (base / "no" / "such" / "device").string()};
    RunResult r = plot(d, metafile_text({"LINE (1,1) (2,2);"}), o);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("The output port could not be created or opened!"), std::string::npos) << r.err;
}

// Port kind 3 has no device: it opens, but the first output handed to it (at
// the latest when the picture ends) fails, headless the driver gives up and
// ends with exit code 2, and nothing is written anywhere.
TEST_F(PenplotTest, PortOfKindThreeFailsAtTheFirstOutput)
{
    Definition d;
    d.kind = 3;
    RunResult r = plot(d, metafile_text({"LINE (1,1) (2,2);"}));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("Error on the output port!"), std::string::npos) << r.err;
    EXPECT_TRUE(outputs().empty());
}

// A product tree of its own: the programs and data copied, so that single
// data files can be taken away.
static fs::path make_tree(const fs::path &at)
{
    fs::create_directories(at / "DRIVERS");
    fs::copy(dist() / "TEXT", at / "TEXT", fs::copy_options::recursive);
    fs::copy(dist() / "GRAPHICS", at / "GRAPHICS", fs::copy_options::recursive);
    fs::copy_file(dist() / "DRIVERS" / "penplot", at / "DRIVERS" / "penplot");
    fs::permissions(at / "DRIVERS" / "penplot", fs::perms::owner_all);
    return at / "DRIVERS" / "penplot";
}

// Colour names come from the phrases "index,name,": a phrase with one comma
// names its colour "?", a colour without a phrase (index 50) has no name and
// shows 12 blanks in the dialog. The tree's phrases file is rebuilt from the
// delivered text with phrase 25422 cut to "2,Red".
TEST_F(PenplotTest, ColourNamesInThePenDialog)
{
    fs::path program = make_tree(base / "app");
    std::string source = read_file(fs::path(KGR_SOURCE_DIR) / "data" / "phrases" / "english.txt");
    size_t at = source.find("25422 = \"2,Red,\"");
    ASSERT_NE(at, std::string::npos);
    source.replace(at, 16, "25422 = \"2,Red\"");
    std::vector<PhraseSection> sections;
    std::string error;
    ASSERT_TRUE(phrasebuild_parse(source, sections, error)) << error;
    ASSERT_TRUE(phrasebuild_write((base / "app" / "TEXT" / "DAZOREV5.DAT").string(), sections, error))
        << error;

    Definition d;
    d.kind = 2;
    d.dos_device = 0;
    d.carousel = 2;
    d.pen_sort = 1;
    d.palette = {{2, 1, 1}, {3, 3, 1}, {50, 2, 1}};
    write_file(base / "TEST.DEF", definition_text(d));
    write_metafile(base / "TEST.MTF",
                   metafile_text({"LINECOLR 2;\nLINE (200,0) (200,50);\nLINECOLR 3;\nLINE (300,0) (300,50);\n"
                                  "LINECOLR 50;\nLINE (500,0) (500,50);"}));
    fs::path device = base / "PLOTTER";
    write_file(device, "");
    RunOptions o;
    o.cwd = work;
    o.env = {"KGRS=PRN IS " + device.string()};
    o.marker = "Enter or F10 = continue, Esc = stop";
    o.replies = {"\r"};
    RunResult r =
        run(program, {"META=" + (base / "TEST.MTF").string(), "V=" + (base / "TEST.DEF").string()}, o);
    EXPECT_EQ(r.code, 0) << r.err;
    // Pens 1, 2, 3: colours 2 and 50 in the first load, colour 3 in the second.
    EXPECT_EQ(read_file(device), JOB_START +
                                     "\nP0,\n\nP1,\n\nU 200,0, D 200,50, \nP2,\n\nU 500,0, D 500,50, " +
                                     "\nP0,\n\nP1,\n\nU 300,0, D 300,50, " + JOB_END);
    EXPECT_NE(r.err.find("Pen  1: ?\n            \nEnter"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Pen  1: Green\nEnter"), std::string::npos) << r.err;
}

TEST_F(PenplotTest, DataFoundThroughALinkFromAnyDirectory)
{
    fs::path tree = base / "app";
    fs::path program = make_tree(tree);
    fs::create_directories(base / "bin");
    fs::create_symlink(program, base / "bin" / "pp");
    write_file(base / "TEST.DEF", definition_text(Definition{}));
    write_metafile(base / "TEST.MTF", metafile_text({"LINE (1,1) (2,2);"}));
    std::vector<std::string> args = {"META=../TEST.MTF", "V=../TEST.DEF"};
    RunOptions o;
    o.cwd = work;
    // Started through the link by a relative path, from work/.
    RunResult r = run("../bin/pp", args, o);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(work / "PLOT001.PLT"), JOB_START + "\nP1,\n\nU 1,1, D 2,2, " + JOB_END);

    // Its data are those of the tree the link points into: each missing file
    // now ends the start-up with exit code 4.
    fs::copy_file(tree / "GRAPHICS" / "SIMSTD.FNT", base / "SIMSTD.FNT");
    fs::resize_file(tree / "GRAPHICS" / "SIMSTD.FNT", 100);   // short: as missing
    r = run("../bin/pp", args, o);
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("The stroke font file could not be loaded!"), std::string::npos) << r.err;
    fs::remove(tree / "GRAPHICS" / "SIMSTD.FNT");
    r = run("../bin/pp", args, o);
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("The stroke font file could not be loaded!"), std::string::npos) << r.err;

    fs::remove(tree / "TEXT" / "DAZOREV5.DAT");
    r = run("../bin/pp", args, o);
    EXPECT_EQ(r.code, 4);
    // The fixed message with the path and the reason, the only output; the
    // screen was never touched.
    const std::string phrases = fs::canonical(tree).string() + "/TEXT/DAZOREV5.DAT";
    EXPECT_EQ(r.err, "The phrases file " + phrases + " could not be opened!\n" + phrases +
                         ": No such file or directory.\n");
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(outputs(), (std::vector<std::string>{"PLOT001.PLT"}));
}
