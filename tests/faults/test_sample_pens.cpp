// The pen-change dialog on the delivered samples: each pen-sorting plotter
// driver plots the compiled sample chart with its sample definition, the port
// turned into the DOS device PRN bound to a file (pen sorting asks for pens
// only when the output is not a file), Enter typed at every dialog. Headless,
// the dialog's rows are on standard error; they must name the colours the
// chart draws with, in pen order, as the definition loads them. A second
// test reads the sample files themselves: the colours the chart sets, the
// definition's palette (pen, in-use word) and its comment for every pen.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "faultrig.h"

using namespace faultrig;

namespace {

// The sample chart's colours as the sample plotters load them: colour index,
// pen, the delivered colour name.
struct SamplePen {
    int index, pen;
    const char *name;
};

constexpr SamplePen SAMPLE_PENS[] = {
    {1, 1, "Black"},  {2, 2, "Red"},    {3, 3, "Green"}, {4, 4, "Blue"},
    {5, 5, "Orange"}, {6, 6, "Violet"}, {7, 7, "Cyan"},  {8, 8, "Grey"},
};

const char *const PEN_HEADING = "Load these pens into the plotter:";

// The rows of every pen-change dialog on standard error, in order.
std::vector<std::string> dialog_rows(const std::string &err)
{
    std::vector<std::string> rows;
    std::istringstream in(err);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == PEN_HEADING)
            inside = true;
        else if (line == PEN_DIALOG)
            inside = false;
        else if (inside && !line.empty())
            rows.push_back(line);
    }
    return rows;
}

class SamplePens : public ::testing::TestWithParam<const char *> {};

TEST_P(SamplePens, DialogNamesTheChartsColoursInPenOrder)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    const std::string definition = as_device_port(sample_definition(driver));
    ASSERT_FALSE(definition.empty()) << "the sample's port section is not the numbered file";
    write_file(tree.root / "device.def", definition);
    const fs::path device = tree.root / "prn.out";
    write_file(device, "");
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {sample_chart().string(), (tree.root / "device.def").string()};
    plan.cwd = tree.work;
    plan.env = {"KGRS=PRN IS " + device.string()};
    plan.standing = {{PEN_DIALOG, "\r"}};
    plan.limit_seconds = 60;
    RunResult r = run(plan);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 0) << r.err;
    // Eight colours and a carousel of eight: one load, asked for once.
    EXPECT_EQ(count_of(r.err, "Change pens"), 1u) << r.err;
    std::vector<std::string> expected;
    for (const SamplePen &p : SAMPLE_PENS)
        expected.push_back("Pen  " + std::to_string(p.pen) + ": " + p.name);
    EXPECT_EQ(dialog_rows(r.err), expected) << r.err;
    EXPECT_FALSE(read_file(device).empty()) << "the plot reached the device";
}

// The files behind the dialog agree: the chart draws with exactly the colours
// above (and clears with the paper, 0); the definition gives each of them its
// pen, marks it in use and names the pen's colour in its comment; the paper
// takes no part in pen sorting.
TEST_P(SamplePens, ChartAndDefinitionAgreeWithTheNames)
{
    const std::string chart = read_file(fs::path(KGR_SOURCE_DIR) / "data" / "samples" / "chart.txt");
    ASSERT_FALSE(chart.empty());
    std::set<int> set_colours;
    const std::regex colour_statement(R"((LINE|FILL|TEXT|EDGE)COLR (\d+);)");
    for (std::sregex_iterator m(chart.begin(), chart.end(), colour_statement), end; m != end; ++m)
        set_colours.insert(std::stoi((*m)[2]));
    std::set<int> expected_colours = {0};
    for (const SamplePen &p : SAMPLE_PENS)
        expected_colours.insert(p.index);
    EXPECT_EQ(set_colours, expected_colours);

    const std::string definition = sample_definition(GetParam());
    const std::regex entry(
        R"(\n(-- pen (\d+): ([a-z ]+)\n)?\((\d+)\) \(0\) \(0\) \((\d+)\) \(0\) \(0\) \((\d+)\))");
    struct Entry {
        int pen, in_use;
        std::string comment;
    };
    std::vector<Entry> palette(16, Entry{-1, -1, ""});
    for (std::sregex_iterator m(definition.begin(), definition.end(), entry), end; m != end; ++m) {
        const int index = std::stoi((*m)[4]);
        ASSERT_LT(index, 16);
        palette[static_cast<size_t>(index)] = Entry{std::stoi((*m)[5]), std::stoi((*m)[6]), (*m)[3]};
        if ((*m)[1].matched) {
            EXPECT_EQ(std::stoi((*m)[2]), palette[static_cast<size_t>(index)].pen)
                << "comment of colour " << index;
        }
    }
    EXPECT_EQ(palette[0].in_use, 0) << "the paper is never drawn";
    for (const SamplePen &p : SAMPLE_PENS) {
        SCOPED_TRACE(p.name);
        const Entry &e = palette[static_cast<size_t>(p.index)];
        EXPECT_EQ(e.pen, p.pen);
        EXPECT_NE(e.in_use, 0);
        std::string name = p.name;
        for (char &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(e.comment, name);
    }
}

// An unattended run (KGRS entry PENS IS READY) with nothing on standard
// input: each dialog still shows its rows on standard error, and the job goes
// on as if Enter had been pressed, so the device gets exactly what a run
// answered with Enter gets. Without the setting the same run stops at the
// first dialog (no key will come: Esc) with exit code 1.
TEST_P(SamplePens, UnattendedRunGoesOnWithoutKeys)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    write_file(tree.root / "device.def", as_device_port(sample_definition(driver)));
    const fs::path device = tree.root / "prn.out";
    auto plot = [&](const std::string &kgrs, bool answer) {
        write_file(device, "");
        RunPlan plan;
        plan.program = tree.program();
        plan.args = {sample_chart().string(), (tree.root / "device.def").string()};
        plan.cwd = tree.work;
        plan.env = {"KGRS=PRN IS " + device.string() + kgrs};
        if (answer)
            plan.standing = {{PEN_DIALOG, "\r"}};
        else
            plan.input_null = true;
        plan.limit_seconds = 60;
        RunResult r = run(plan);
        EXPECT_FALSE(r.timed_out);
        return r;
    };
    RunResult answered = plot("", true);
    ASSERT_EQ(answered.code, 0) << answered.err;
    const std::string expected = read_file(device);

    RunResult unattended = plot(";PENS IS READY", false);
    EXPECT_EQ(unattended.code, 0) << unattended.err;
    EXPECT_EQ(read_file(device), expected) << first_difference(read_file(device), expected);
    EXPECT_EQ(dialog_rows(unattended.err), dialog_rows(answered.err)) << unattended.err;
    EXPECT_EQ(count_of(unattended.err, PEN_DIALOG), 1u);

    RunResult unanswered = plot("", false);
    EXPECT_EQ(unanswered.code, 1) << unanswered.err;
}

INSTANTIATE_TEST_SUITE_P(Plotters, SamplePens, ::testing::Values("penplot", "blockplot"));

}   // namespace
