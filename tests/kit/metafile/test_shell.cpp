// Tests of the shell interface record: shell_fill_defaults completes a record
// once (a missing entry goes on, a given one stays), and the reader draws
// through the copy it completed at open, whatever becomes of the caller's
// record afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kgr_config.h"
#include "kit/metafile/metafile.h"
#include "kit/metafile/shell.h"
#include "tests/kit/types_print.h"
#include "tools/mfcompile/mftext.h"

namespace {

// The context of the one entry the tests give: the lines it was handed.
struct Lines {
    std::vector<std::string> seen;
};

RunStatus count_line(void *context, const ShellLine &l)
{
    static_cast<Lines *>(context)->seen.push_back(std::to_string(l.x1) + "," + std::to_string(l.y1) + "-" +
                                                  std::to_string(l.x2) + "," + std::to_string(l.y2));
    return RunStatus::Go;
}

RunStatus stop_line(void *, const ShellLine &) { return RunStatus::UserStop; }

// Every entry of a record called once through the shell_* operations; the
// first result other than Go, else Go.
RunStatus call_every_entry(const ShellInterface *s)
{
    const ColourEntry c{1, 0, 0, 0, 0};
    const RunStatus results[] = {
        shell_poll(s, 10, 5),
        shell_begin_picture(s),
        shell_vdc_extent(s, 0, 0, 10, 10),
        shell_line(s, ShellLine{0, 0, 1, 1, c, 1}),
        shell_text(s, ShellTextRun{0, 0, 10, c, 1, "a"}),
        shell_box_text(s, ShellTextRun{0, 0, 10, c, 1, "a"}, ShellTextBox{0, 0, 5, 5, 0}),
        shell_rect(s, ShellBox{0, 0, 1, 1, c}, 0),
        shell_circle(s, ShellCircle{0, 0, 1, c}, 0),
        shell_circle_outline(s, ShellCircle{0, 0, 1, c}, 1),
        shell_arc(s, ShellArc{0, 0, 1, 0, 0, 1, 1, c, 1}),
        shell_filled_box(s, ShellBox{0, 0, 1, 1, c}),
        shell_rounded_box(s, ShellBox{0, 0, 1, 1, c}, 1),
        shell_arc90(s, ShellQuarterArc{0, 0, 1, 1, 0, 0, c, 1, 0}),
        shell_arc90_thick(s, ShellQuarterArc{0, 0, 1, 1, 1, 1, c, 0, 0}),
    };
    for (RunStatus r : results)
        if (r != RunStatus::Go)
            return r;
    return RunStatus::Go;
}

TEST(ShellRecord, MissingEntriesGoOnAndGivenOnesStay)
{
    Lines lines;
    ShellInterface s{};
    s.context = &lines;
    s.line = count_line;
    shell_fill_defaults(&s);
    EXPECT_EQ(s.context, &lines);
    EXPECT_EQ(s.line, count_line);
    const ShellInterface filled = s;
    EXPECT_EQ(call_every_entry(&s), RunStatus::Go);
    EXPECT_EQ(lines.seen, std::vector<std::string>{"0,0-1,1"});   // only the given entry did something
    // A complete record is left as it is.
    shell_fill_defaults(&s);
    EXPECT_EQ(s.poll, filled.poll);
    EXPECT_EQ(s.begin_picture, filled.begin_picture);
    EXPECT_EQ(s.vdc_extent, filled.vdc_extent);
    EXPECT_EQ(s.line, filled.line);
    EXPECT_EQ(s.text, filled.text);
    EXPECT_EQ(s.box_text, filled.box_text);
    EXPECT_EQ(s.rect, filled.rect);
    EXPECT_EQ(s.circle, filled.circle);
    EXPECT_EQ(s.circle_outline, filled.circle_outline);
    EXPECT_EQ(s.arc, filled.arc);
    EXPECT_EQ(s.filled_box, filled.filled_box);
    EXPECT_EQ(s.rounded_box, filled.rounded_box);
    EXPECT_EQ(s.arc90, filled.arc90);
    EXPECT_EQ(s.arc90_thick, filled.arc90_thick);
    // A given entry's result still counts.
    s.line = stop_line;
    EXPECT_EQ(call_every_entry(&s), RunStatus::UserStop);
}

class ReaderShell : public ::testing::Test {
protected:
    std::filesystem::path file;
    MetafileReader *r = nullptr;

    void SetUp() override
    {
        file = std::filesystem::temp_directory_path() /
               ("kgr_shell_" + std::to_string(std::random_device{}()) + ".mtf");
        // One element of every kind the interpreter hands a shell.
        const std::string text =
            std::string("BEGMF \"") + KGR_METAFILE_IDENTITY +
            "\"; BEGPIC 'p'; VDCEXT (0,0) (100,100); BEGPICBODY;"
            "LINE 0 0 1 1 2 2; TEXT 1 1 0 'a'; X_BOXTEXT (0,0) (9,9) 0 1; TEXT 2 2 0 'b';"
            "RECT 0 0 5 5; CIRCLE 5 5 2; ARCCTR (0,0) (1,0) (0,1) 1;"
            "ARCCTR (0,0) (0,1) (1,0) 1; ARCCTR (9,9) (1,0) (0,1) 1; X_BNDBACKGD (1,2) (3,4);"
            "X_RADCRNR (1,2) (3,4) 7; X_ARC90 (0,0) (10,10) 3 5 -5; X_ARC90 (0,0) (9,9) 1 5 5;"
            "MESSAGE 1 'hi'; LINE 7 7 8 8; ENDPIC; ENDMF;";
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(mftext_compile(text, bytes, error)) << error;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override
    {
        metafile_close(r);
        std::filesystem::remove(file);
    }
    // The picture, then the end of the metafile.
    void run_to_the_end()
    {
        ASSERT_NE(r, nullptr);
        ColourEntry palette[4] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 0, 0, 0, 0}};
        metafile_set_colours(r, palette, 4);
        EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
        EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
    }
};

TEST_F(ReaderShell, TheReaderDrawsThroughTheCopyItCompletedAtOpen)
{
    Lines lines, other;
    ShellInterface given{};
    given.context = &lines;
    given.line = count_line;
    r = metafile_open(file.c_str(), &given);
    // What becomes of the caller's record after the open is not seen.
    given.context = &other;
    given.line = stop_line;
    run_to_the_end();
    EXPECT_EQ(lines.seen, (std::vector<std::string>{"0,0-1,1", "1,1-2,2", "7,7-8,8"}));
    EXPECT_TRUE(other.seen.empty());
}

TEST_F(ReaderShell, NoShellDrawsNothingAndRunsOn)
{
    r = metafile_open(file.c_str(), nullptr);
    run_to_the_end();
}

}   // namespace
