// Tests of the memory checker: whole reports for simulated PCs described in
// machine description files, run in-process (to see that every block was
// given back) and as the real program; the output routines; the host; and
// malformed descriptions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "memprobe/probe.h"
#include "memprobe/simpc.h"

namespace {

// ---- Pieces of reports, written out from the message texts ---------------

const std::string XMS_300_395 = "XMS Driver specification rev:     3.00, driver version :     3.95";
const std::string HMA_UNAVAILABLE =
    "\nHMA (dependancies, outlines): unavailable.  Could be in use by a program.";
const std::string HMA_GOOD = "\nHMA (dependancies, outlines): 65520 bytes.";
const std::string UMB_NONE =
    "\nUMB (program code and data) : not available.  It may not be supported by your XMS driver."
    "\n    Most versions of HIMEM.SYS don't support UMB.";
const std::string EMB_NONE = "\nEMB (could be used like EMS): Trouble getting at Extended Memory:"
                             "\n    Some other programs have used up all the Extended memory.";
const std::string NO_XMS = "No XMS Driver detected.";
const std::string NO_EMS = "\nNo EMS Driver detected.";
const std::string SUPPORT =
    "\n\n      Please call Kestrane technical support at (555) 014-2270 to see how to add this"
    "\n      to your KE.BAT file or the KESTRANE= environment variable.";
const std::string ADVICE_HEAD = "\nBecause of the above errors, PLEASE USE KESTRANE THIS WAY:\n\n";
const std::string ADVICE_XMS = ADVICE_HEAD + "     KE ADDIN IS -KEXMS" + SUPPORT;
const std::string ADVICE_EMS = ADVICE_HEAD + "     KE ADDIN IS -KEEMS" + SUPPORT;
const std::string ADVICE_BOTH = ADVICE_HEAD + "     KE ADDIN IS (-KEXMS,-KEEMS)" + SUPPORT;
const std::string VIDEO_HEAD_NO_XMS =
    " KB is available for schedule data from your video card,"
    "\n              although this memory is usually pretty slow in comparison"
    "\n              to regular memory."
    "\n              Since you don't have XMS, it may be worth considering.\n\n";
const std::string VIDEO_TRY =
    "         To use the video memory, try this command:\n\n             KE ADDIN IS KEVIDMEM" + SUPPORT;
const std::string VIDEO_CALL = "         To use the video memory, call Kestrane technical support.";

// The total line with its figure already right-aligned in 5 columns.
std::string total(const char *figure)
{
    return std::string("\n\nTotal available extra schedule data   : ") + figure + " KB.\n";
}

std::string dots(int n) { return std::string(static_cast<size_t>(n), '.'); }

// Descriptions of n UMBs of one paragraph each.
std::string tiny_umbs(int n)
{
    std::string s = "umb";
    for (int i = 0; i < n; i++)
        s += " 1";
    return s + "\n";
}

const std::string VGA_BOTH_SILENT = "video_1a 08\nvideo_12 03 00\nvideo_cell A000 no\nvideo_cell B000 no\n";

struct Case {
    const char *name;
    std::string machine;
    std::string report;
    bool all_given_back = true;   // false where the driver refuses to free
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::vector<Case> report_cases()
{
    return {
        // No drivers at all; the equipment word's bits 4-5 say CGA (2) or MDA (3).
        {"no_drivers_cga", "equipment 0020\n", NO_XMS + NO_EMS + total("    0")},
        {"no_drivers_mda", "equipment 0030\n", NO_XMS + NO_EMS + total("    0")},
        // A driver present that offers nothing usable counts as none.
        {"xms_with_nothing", "xms 3.00 3.95\n", NO_XMS + NO_EMS + total("    0")},

        // Revision 2.04 counts the HMA: the driver answers 1088 KB for 1024 KB of
        // extended memory and the checker takes 64 off both figures.
        {"old_driver_counts_hma", "xms 2.00 2.04\nemb 1024 1024\n",
         "XMS Driver specification rev:     2.00, driver version :     2.04" + HMA_UNAVAILABLE + UMB_NONE +
             "\nEMB (could be used like EMS):  1024 KB.  One moment, testing" + dots(8) + NO_EMS +
             total("    0")},
        // Revision 2.05 is believed as it answers.
        {"newer_driver_not_adjusted", "xms 2.00 2.05\nemb 1024 1024\n",
         "XMS Driver specification rev:     2.00, driver version :     2.05" + HMA_UNAVAILABLE + UMB_NONE +
             "\nEMB (could be used like EMS):  1024 KB.  One moment, testing" + dots(8) + NO_EMS +
             total("    0")},

        // A free HMA: 65520 bytes, 63.98 KB -> 63 in the total.
        {"hma_good", "xms 3.00 3.95\nhma free\n",
         XMS_300_395 + HMA_GOOD + UMB_NONE + EMB_NONE + NO_EMS + total("   63")},
        // Taken by DOS: 91h is not serious, so no advice.
        {"hma_taken", "xms 3.00 3.95\nhma taken\nemb 64 64\n",
         XMS_300_395 + HMA_UNAVAILABLE +
             "\n    HMA Allocation failed:\n    HMA memory is already in use by another program." + UMB_NONE +
             "\nEMB (could be used like EMS):    64 KB.  One moment, testing" + dots(8) + NO_EMS +
             total("    0")},
        // A20 fails with 82h (serious): the HMA is not even asked for.
        {"a20_fails", "xms 3.00 3.95\nhma free\na20_error 82\nemb 64 64\n",
         XMS_300_395 + HMA_UNAVAILABLE +
             "\n    A20 line enable failed:"
             "\n    There is no HMA on this computer.  Either the XMS driver does not support"
             "\n    it, or this is an 8086/8088 computer (an XT or PS2/20) (A20 error)." +
             UMB_NONE + "\nEMB (could be used like EMS):    64 KB.  One moment, testing" + dots(8) + NO_EMS +
             ADVICE_XMS + total("    0")},

        // 40 KB: 16 KB, 16 KB, then B0h with 512 paragraphs and a third chunk of 8 KB.
        {"umb_40k_one_block", "xms 3.00 3.95\numb 40K\n",
         XMS_300_395 + HMA_UNAVAILABLE + "\nUMB (program code and data) :    40 KB free in 3 chunks." +
             EMB_NONE + NO_EMS + total("   40")},
        {"umb_40k_three_blocks", "xms 3.00 3.95\numb 16K 16K 8K\n",
         XMS_300_395 + HMA_UNAVAILABLE + "\nUMB (program code and data) :    40 KB free in 3 chunks." +
             EMB_NONE + NO_EMS + total("   40")},
        {"umb_one_chunk", "xms 3.00 3.95\numb 8K\n",
         XMS_300_395 + HMA_UNAVAILABLE + "\nUMB (program code and data) :     8 KB free in 1 chunk." +
             EMB_NONE + NO_EMS + total("    8")},
        // Ten chunks: the count takes two columns.
        {"umb_ten_chunks", "xms 3.00 3.95\numb 160K\numb_at A000\nvideo_cell A000 no\nvideo_cell B000 no\n",
         XMS_300_395 + HMA_UNAVAILABLE + "\nUMB (program code and data) :   160 KB free in 10 chunks." +
             EMB_NONE + NO_EMS + total("  160")},
        // 100 UMBs of one paragraph: 98 are tested (98 x 16 = 1568 bytes -> 1 KB),
        // the 99th is held untested, and all 99 go back.
        {"umb_chunk_limit", "xms 3.00 3.95\n" + tiny_umbs(100),
         XMS_300_395 + HMA_UNAVAILABLE + "\nUMB (program code and data) :     1 KB free in 98 chunks." +
             EMB_NONE + NO_EMS + total("    1")},
        // The driver ends the search with 8Eh instead of B1h; the figure follows the
        // message on its line.
        {"umb_end_error", "xms 3.00 3.95\numb 16K\numb_end 8E\n",
         XMS_300_395 + HMA_UNAVAILABLE +
             "\nUMB (program code and data) : \n    Trouble getting the UMB memory:"
             "\n    Your XMS driver does not work very well. Try a better (or newer) one. GDE.   16 KB free "
             "in 1 chunk." +
             EMB_NONE + NO_EMS + ADVICE_XMS + total("   16")},

        // Five handles for 16 blocks of 64 KB: five blocks (40 dots, 320 KB), then A1h.
        {"emb_five_handles", "xms 3.00 3.95\nemb 1024 64\nhandles 5\n",
         XMS_300_395 + HMA_UNAVAILABLE + UMB_NONE +
             "\nEMB (could be used like EMS):  1024 KB.  One moment, testing" + dots(40) +
             "\n    Note that there are only  5 Extended Memory Handles available,"
             "\n    so Kestrane can only access   320KB."
             "\n    Increase the /NUMHANDLES= parameter on your XMS driver." +
             NO_EMS + total("    0")},
        // At most 30 blocks are tested (240 dots), then the search just ends.
        {"emb_block_limit", "xms 3.00 3.95\nemb 2000 64\n",
         XMS_300_395 + HMA_UNAVAILABLE + UMB_NONE +
             "\nEMB (could be used like EMS):  2000 KB.  One moment, testing" + dots(240) + NO_EMS +
             total("    0")},
        // 30 KB or less: no "One moment", but the dots.
        {"emb_small", "xms 3.00 3.95\nemb 30 30\n",
         XMS_300_395 + HMA_UNAVAILABLE + UMB_NONE + "\nEMB (could be used like EMS):    30 KB." + dots(8) +
             NO_EMS + total("    0")},
        // A2h from freeing: unlisted, so "Unusual error:00A2H." and serious.
        {"unusual_error_a2", "xms 3.00 3.95\nemb 64 64\nxms_error 0A A2\n",
         XMS_300_395 + HMA_UNAVAILABLE + UMB_NONE +
             "\nEMB (could be used like EMS):    64 KB.  One moment, testing" + dots(8) +
             "\n    Trouble freeing up Extended Memory:\n    Unusual error:00A2H." + NO_EMS + ADVICE_XMS +
             total("    0"),
         false},
        // Copying in fails at the first KB of pattern 1; the seven other dots follow.
        {"emb_copy_fails", "xms 3.00 3.95\nemb 16 16\nxms_error 0B 8F\n",
         XMS_300_395 + HMA_UNAVAILABLE + UMB_NONE + "\nEMB (could be used like EMS):    16 KB." + dots(1) +
             "\n    Cannot COPY to Extended from DOS:"
             "\n    Your XMS driver does not work very well. Try a better (or newer) one. UDE." +
             dots(7) + "\n    DANGER!!  Extended Memory has BAD MEMORY CHIPS!!" + NO_EMS + ADVICE_XMS +
             total("    0")},
        // Allocation fails with a listed serious code.
        {"emb_allocate_parity", "xms 3.00 3.95\nemb 64 64\nxms_error 09 A9\n",
         XMS_300_395 + HMA_UNAVAILABLE + UMB_NONE +
             "\nEMB (could be used like EMS):    64 KB.  One moment, testing" +
             "\n    Trouble allocating Extended Memory:\n    There was an Extended Memory PARITY ERROR." +
             NO_EMS + ADVICE_XMS + total("    0")},
        {"dos_memory_short", "xms 3.00 3.95\nemb 64 64\ndos_memory 512\n",
         XMS_300_395 + HMA_UNAVAILABLE + UMB_NONE + "\nEMB (could be used like EMS):    64 KB." +
             "\n    NOT ENOUGH DOS MEMORY TO CONTINUE." + NO_EMS + total("    0")},
        {"emb_query_fails", "xms 3.00 3.95\nhma free\nxms_error 08 80\n",
         XMS_300_395 + HMA_GOOD + UMB_NONE +
             "\nEMB (could be used like EMS): Trouble getting at Extended Memory:"
             "\n    Function not available from this XMS driver."
             "\n    Your XMS driver does not work very well. Try a better (or newer) one. FNI." +
             NO_EMS + ADVICE_XMS + total("   63")},

        // EMS 4.0 without physical page 2: three pairs, so frames 1 to 3 are looked
        // at and frame 3 (page 2) is absent; DC00 (page 3) lies beyond the count.
        {"ems40_missing_page2", "ems 4.0\nems_pages 8 8\nems_map D000 0 D400 1 DC00 3\n",
         NO_XMS +
             "\nEMS Driver version          :     4.0\nEMS (swapping data space)   :   128 KB free."
             "\n    Testing pages: D000, D400" +
             total("    0")},
        // With a conventional page listed too, the count reaches 4 and DC00 is tested.
        {"ems40_missing_page2_more_pairs", "ems 4.0\nems_pages 8 8\nems_map D000 0 D400 1 DC00 3 8000 4\n",
         NO_XMS +
             "\nEMS Driver version          :     4.0\nEMS (swapping data space)   :   128 KB free."
             "\n    Testing pages: D000, D400, DC00" +
             total("    0")},
        // Without physical page 0 the frames present are still listed with ", "
        // only between them.
        {"ems40_missing_page0", "ems 4.0\nems_pages 2 2\nems_map D400 1 D800 2 DC00 3\n",
         NO_XMS +
             "\nEMS Driver version          :     4.0\nEMS (swapping data space)   :    32 KB free."
             "\n    Testing pages: D400, D800" +
             total("    0")},
        // 3.2: the four pages of the page frame; 20 of 64 pages free -> 320 of 1024 KB.
        {"ems32_frame", "ems 3.2\nems_pages 64 20\nems_frame E000\n",
         NO_XMS +
             "\nEMS Driver version          :     3.2\nEMS (swapping data space)   :   320 KB free out of "
             "1024 KB total."
             "\n    Testing pages: E000, E400, E800, EC00" +
             total("    0")},
        {"ems_no_free_pages", "ems 4.0\nems_pages 16 0\n",
         NO_XMS +
             "\nEMS Driver version          :     4.0\nEMS (swapping data space)   :     0 KB free out of "
             "256 KB total." +
             total("    0")},
        // The status is good when the driver is found, 84h (132) when asked again.
        {"ems_bad_status", "ems 4.0\nems_status 00 84\n",
         NO_XMS + "\nEMS Driver error (bad status):   132" + ADVICE_EMS + total("    0")},
        // A bad status from the start: the driver is not taken for one.
        {"ems_bad_status_first", "ems 4.0\nems_status 84\n", NO_XMS + NO_EMS + total("    0")},
        {"ems_wrong_name", "ems 4.0\nems_name EMMQXXX0\n", NO_XMS + NO_EMS + total("    0")},
        {"ems_counts_fail", "ems 4.0\nems_error 42 80\n",
         NO_XMS + "\nEMS Driver version          :     4.0\nEMS Driver allocation error  :   128" +
             ADVICE_EMS + total("    0")},
        {"ems_no_frames", "ems 4.0\nems_pages 4 4\nems_map none\n",
         NO_XMS +
             "\nEMS Driver version          :     4.0\nEMS (swapping data space)   :    64 KB free."
             "\n    Testing\nNo page frames available!" +
             ADVICE_EMS + total("    0")},
        // A 3.2 driver that cannot name its page frame gives no frames.
        {"ems32_no_frame", "ems 3.2\nems_pages 4 4\nems_frame none\n",
         NO_XMS +
             "\nEMS Driver version          :     3.2\nEMS (swapping data space)   :    64 KB free."
             "\n    Testing\nNo page frames available!" +
             ADVICE_EMS + total("    0")},
        {"ems_allocate_fails", "ems 4.0\nems_pages 4 4\nems_error 43 87\n",
         NO_XMS +
             "\nEMS Driver version          :     4.0\nEMS (swapping data space)   :    64 KB free."
             "\n    Testing pages: \nI can't allocate the free pages." +
             ADVICE_EMS + total("    0")},
        {"ems_map_fails", "ems 4.0\nems_pages 4 4\nems_error 44 8B\n",
         NO_XMS +
             "\nEMS Driver version          :     4.0\nEMS (swapping data space)   :    64 KB free."
             "\n    Testing pages: D000\nEMS page cannout be mapped.  Page   1, Frame  1 (D000)" +
             ADVICE_EMS + total("    0")},

        // VGA colour, 256 KB, A000 not mapped: 84 KB, and 32 more when B000 is silent too.
        {"vga_116k", VGA_BOTH_SILENT,
         NO_XMS + NO_EMS + "\n\nVIDEO Memory:116" + VIDEO_HEAD_NO_XMS + VIDEO_TRY + total("  116")},
        {"vga_84k", "video_1a 08\nvideo_12 03 00\nvideo_cell A000 no\n",
         NO_XMS + NO_EMS + "\n\nVIDEO Memory: 84" + VIDEO_HEAD_NO_XMS + VIDEO_TRY + total("   84")},
        // A000 mapped and in use: nothing spare.
        {"vga_a000_answers", "video_1a 08\nvideo_12 03 00\nvideo_cell B000 no\n",
         NO_XMS + NO_EMS + total("    0")},
        // Less than 256 KB of display memory (code 2).
        {"vga_192k", "video_1a 08\nvideo_12 02 00\nvideo_cell A000 no\nvideo_cell B000 no\n",
         NO_XMS + NO_EMS + total("    0")},
        // EGA found through function 12h alone: colour when BH = 0, mono otherwise.
        {"ega_colour_by_12h", "video_12 03 00\nvideo_cell A000 no\nvideo_cell B000 no\n",
         NO_XMS + NO_EMS + "\n\nVIDEO Memory:116" + VIDEO_HEAD_NO_XMS + VIDEO_TRY + total("  116")},
        {"ega_mono_by_12h", "video_12 03 01\nvideo_cell A000 no\nvideo_cell B000 no\n",
         NO_XMS + NO_EMS + total("    0")},
        // Display codes other than EGA and VGA colour are not examined (07h VGA
        // mono, 0Ah MCGA, 0Fh unknown = CGA).
        {"vga_mono", "video_1a 07\nvideo_12 03 00\nvideo_cell A000 no\nvideo_cell B000 no\n",
         NO_XMS + NO_EMS + total("    0")},
        {"mcga", "video_1a 0A\nvideo_12 03 00\nvideo_cell A000 no\nvideo_cell B000 no\n",
         NO_XMS + NO_EMS + total("    0")},
        {"unknown_display_code", "video_1a 0F\nvideo_12 03 00\nvideo_cell A000 no\nvideo_cell B000 no\n",
         NO_XMS + NO_EMS + total("    0")},
        // With XMS and trouble elsewhere: the other two lines of the video advice.
        {"vga_with_ems_trouble", "ems 4.0\nems_status 00 84\n" + VGA_BOTH_SILENT,
         NO_XMS + "\nEMS Driver error (bad status):   132" + ADVICE_EMS + "\n\nVIDEO Memory:116" +
             VIDEO_HEAD_NO_XMS + VIDEO_CALL + total("  116")},
        // HMA 65520 + UMB 40960 + video 116 x 1024 = 225264 bytes -> 219 KB.
        {"healthy_machine",
         "xms 3.00 3.95\nhma free\numb 40K\nemb 1024 1024\nems 4.0\nems_pages 64 32\nems_frame E000\n" +
             VGA_BOTH_SILENT,
         XMS_300_395 + HMA_GOOD + "\nUMB (program code and data) :    40 KB free in 3 chunks." +
             "\nEMB (could be used like EMS):  1024 KB.  One moment, testing" + dots(8) +
             "\nEMS Driver version          :     4.0\nEMS (swapping data space)   :   512 KB free out of "
             "1024 KB total."
             "\n    Testing pages: E000, E400, E800, EC00" +
             "\n\nVIDEO Memory:116 KB is available for schedule data from your video card,"
             "\n              although this memory is usually pretty slow in comparison"
             "\n              to regular memory."
             "\n              Try Kestrane with just XMS memory, and see if that is enough.\n\n" +
             VIDEO_TRY + total("  219")},

        // Bad cells. Bit 0 stuck at 1 at HMA byte 100h: 5555h holds (low byte 55h has
        // bit 0 set), AAAAh reads AAABh.
        {"bad_hma", "xms 3.00 3.95\nhma free\nbad hma 100 0 1\n",
         XMS_300_395 + HMA_GOOD + "\n    DANGER!!  HMA contains FAULTY MEMORY!!" + UMB_NONE + EMB_NONE +
             NO_EMS + ADVICE_XMS + total("    0")},
        // Bit 7 stuck at 0 in the high byte of the last word of UMB 2: AAAAh fails.
        // Chunk 2 is not counted: 16 + 8 = 24 KB.
        {"bad_umb", "xms 3.00 3.95\numb 16K 16K 8K\nbad umb 2 3FFF 7 0\n",
         XMS_300_395 + HMA_UNAVAILABLE +
             "\nUMB (program code and data) : \n    DANGER!!  UMB contains FAULTY MEMORY!!   24 KB free in 3 "
             "chunks." +
             EMB_NONE + NO_EMS + ADVICE_XMS + total("   24")},
        // The second EMB (handle 2) has bit 0 of byte 3FFh stuck at 1: its test fails
        // at pattern 2 and still writes all eight dots.
        {"bad_emb", "xms 3.00 3.95\nemb 1024 512\nbad emb 2 3FF\n",
         XMS_300_395 + HMA_UNAVAILABLE + UMB_NONE +
             "\nEMB (could be used like EMS):  1024 KB.  One moment, testing" + dots(16) +
             "\n    DANGER!!  Extended Memory has BAD MEMORY CHIPS!!" + NO_EMS + ADVICE_XMS + total("    0")},
        // EMS page 2 (the third, "Page 3") with bit 0 stuck at 1 fails AAAAh in frame 1.
        {"bad_ems", "ems 3.2\nems_pages 4 4\nems_frame E000\nbad ems 2 10\n",
         NO_XMS +
             "\nEMS Driver version          :     3.2\nEMS (swapping data space)   :    64 KB free."
             "\n    Testing pages: E000\nEMS page contains bad memory.  Page   3, Frame  1 (E000)" +
             ADVICE_EMS + total("    0")},
        // Bit 0 of an even byte stuck at 0 agrees with both EMS patterns (AAh, F0h).
        {"ems_fault_patterns_miss", "ems 3.2\nems_pages 4 4\nems_frame E000\nbad ems 1 20 0 0\n",
         NO_XMS +
             "\nEMS Driver version          :     3.2\nEMS (swapping data space)   :    64 KB free."
             "\n    Testing pages: E000, E400, E800, EC00" +
             total("    0")},
        // Faults on both sides: the advice names both options.
        {"bad_hma_and_ems", "xms 3.00 3.95\nhma free\nbad hma FFEF 7 0\nems 4.0\nems_status 00 84\n",
         XMS_300_395 + HMA_GOOD + "\n    DANGER!!  HMA contains FAULTY MEMORY!!" + UMB_NONE + EMB_NONE +
             "\nEMS Driver error (bad status):   132" + ADVICE_BOTH + total("    0")},
    };
}

// A machine description in a file of its own, removed afterwards.
struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const std::string &text)
    {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() /
               ("memprobe_test_" + std::to_string(rd()) + "_" + std::to_string(rd()) + ".txt");
        std::ofstream(path, std::ios::binary) << text;
    }
    ~TempFile()
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

std::string read_all(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the real program did.
struct ProgramRun {
    int rc;
    std::string out;
    std::string err;
};

// Runs the program with MEMPROBE_MACHINE set to machine (or unset when null).
ProgramRun run_program(const char *machine)
{
    TempFile out("");
    TempFile err("");
    TempFile rc("");
    std::string command = machine != nullptr ? "MEMPROBE_MACHINE='" + std::string(machine) + "' "
                                             : std::string("env -u MEMPROBE_MACHINE ");
    command += "'" KGR_DIST "/DRIVERS/memprobe' >'" + out.path.string() + "' 2>'" + err.path.string() +
               "'; echo $? >'" + rc.path.string() + "'";
    ProgramRun run{-1, "", ""};
    if (std::system(command.c_str()) == -1)
        return run;
    run.rc = std::atoi(read_all(rc.path).c_str());
    run.out = read_all(out.path);
    run.err = read_all(err.path);
    return run;
}

void append_text(void *ctx, const char *text, size_t n) { static_cast<std::string *>(ctx)->append(text, n); }

class ReportTest : public ::testing::TestWithParam<Case> {};

// In-process: the whole report, and every UMB, EMB, EMS page and the HMA given
// back (only the DOS transfer block stays with the program).
TEST_P(ReportTest, InProcess)
{
    const Case &c = GetParam();
    std::string error;
    SimPc *pc = simpc_parse(c.machine, c.name, &error);
    ASSERT_NE(pc, nullptr) << error;
    std::string report;
    const ProbeOut out{append_text, &report};
    probe_run(simpc_machine(pc), &out);
    EXPECT_EQ(report, c.report);
    SimHeld held = simpc_held(pc);
    EXPECT_FALSE(held.hma);
    EXPECT_EQ(held.umb_chunks, 0);
    EXPECT_EQ(held.emb_blocks, c.all_given_back ? 0 : 1);
    EXPECT_EQ(held.ems_handles, 0);
    EXPECT_LE(held.dos_blocks, 1);
    simpc_destroy(pc);
}

// The real program reads the same description from MEMPROBE_MACHINE.
TEST_P(ReportTest, Program)
{
    const Case &c = GetParam();
    TempFile machine(c.machine);
    ProgramRun run = run_program(machine.path.c_str());
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(run.out, c.report);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Machines, ReportTest, ::testing::ValuesIn(report_cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

// A machine whose HMA was obtained ends with A20 disabled again.
TEST(MemprobeSim, HmaAndA20GivenBack)
{
    std::string error;
    SimPc *pc = simpc_parse("xms 3.00 3.95\nhma free\n", "hma", &error);
    ASSERT_NE(pc, nullptr) << error;
    std::string report;
    const ProbeOut out{append_text, &report};
    probe_run(simpc_machine(pc), &out);
    SimHeld held = simpc_held(pc);
    EXPECT_FALSE(held.hma);
    EXPECT_EQ(held.a20_enabled, 0);
    simpc_destroy(pc);
}

// The stuck bit holds in real memory through the machine's own accessors.
TEST(MemprobeSim, StuckBitForcedOnEveryWrite)
{
    std::string error;
    SimPc *pc = simpc_parse("xms 3.00 3.95\numb 1K\nbad umb 1 5 2 1\nbad umb 1 6 0 0\n", "cells", &error);
    ASSERT_NE(pc, nullptr) << error;
    const Machine *m = simpc_machine(pc);
    m->poke16(m->ctx, 0xC800, 4, 0x0000);   // byte 5 keeps bit 2
    EXPECT_EQ(m->peek16(m->ctx, 0xC800, 4), 0x0400);
    m->poke16(m->ctx, 0xC800, 6, 0xFFFF);   // byte 6 loses bit 0
    EXPECT_EQ(m->peek16(m->ctx, 0xC800, 6), 0xFFFE);
    m->poke16(m->ctx, 0xC800, 8, 0x1234);   // a good cell
    EXPECT_EQ(m->peek16(m->ctx, 0xC800, 8), 0x1234);
    EXPECT_EQ(m->peek8(m->ctx, 0x9000, 0), 0xFF);   // nothing there
    simpc_destroy(pc);
}

// Without MEMPROBE_MACHINE the program reports the host: no XMS, no EMS,
// no video BIOS.
TEST(MemprobeHost, ReportsNothingExtra)
{
    ProgramRun run = run_program(nullptr);
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(run.out, NO_XMS + NO_EMS + total("    0"));
    EXPECT_EQ(run.err, "");
}

TEST(MemprobeHost, MissingDescriptionFile)
{
    ProgramRun run = run_program("/nonexistent/memprobe/machine.txt");
    EXPECT_EQ(run.rc, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("/nonexistent/memprobe/machine.txt"), std::string::npos) << run.err;
}

// A directory, and an endless device, are no descriptions either.
TEST(MemprobeHost, UnreadableDescriptions)
{
    for (const char *path : {"/tmp", "/dev/zero"}) {
        ProgramRun run = run_program(path);
        EXPECT_EQ(run.rc, 2) << path;
        EXPECT_EQ(run.out, "") << path;
        EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
}

// A control byte in a word is named in the message, which stays one line.
TEST(MemprobeDescription, ControlBytesShown)
{
    std::string error;
    SimPc *pc = simpc_parse(std::string("xms 3.00 3.95\0\n", 15), "nul", &error);
    EXPECT_EQ(pc, nullptr);
    EXPECT_EQ(error, "nul, line 1: bad version \"3.95\\x00\"");
}

struct Malformed {
    const char *name;
    const char *machine;
    const char *where;     // the text naming the line
    const char *problem;   // a part of the message
};

void PrintTo(const Malformed &c, std::ostream *os) { *os << c.name; }

const Malformed MALFORMED[] = {
    {"unknown_key", "# a PC\nxms 3.00 3.95\nramdisk yes\n", "line 3:", "unknown setting \"ramdisk\""},
    {"bad_version", "xms 3 3.95\n", "line 1:", "bad version"},
    {"missing_value", "\nemb 1024\n", "line 2:", "expected emb"},
    {"largest_above_total", "emb 64 128\n", "line 1:", "largest"},
    {"bad_hex", "xms 3.00 3.95\nxms_error 0B 8G\n", "line 2:", "bad hexadecimal number \"8G\""},
    {"zero_code", "xms_error 0B 00\n", "line 1:", "success"},
    {"unknown_function", "xms_error 0C 8F\n", "line 1:", "no XMS function"},
    {"umb_overlaps_frame", "ems 4.0\numb 40K\n", "line 2:", "overlaps"},
    {"bad_cell_region", "bad rom 10\n", "line 1:", "no memory region"},
    {"bad_cell_beyond_umb", "umb 1K\nbad umb 1 400\n", "line 2:", "beyond UMB 1"},
    {"bad_cell_no_hma", "xms 3.00 3.95\n\n\nbad hma 10\n", "line 4:", "without HMA"},
    {"map_needs_40", "ems 3.2\nems_map D000 0\n", "line 2:", "4.0"},
    {"bit_too_large", "hma free\nbad hma 10 8\n", "line 2:", "above 7"},
    {"yes_or_no", "video_cell A000 maybe\n", "line 1:", "yes or no"},
};

class MalformedTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedTest, RefusedWithLine)
{
    const Malformed &c = GetParam();
    std::string error;
    SimPc *pc = simpc_parse(c.machine, "desc", &error);
    EXPECT_EQ(pc, nullptr);
    simpc_destroy(pc);
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
}

// The program ends with code 2 and the message on standard error only.
TEST_P(MalformedTest, ProgramExitsWithTwo)
{
    const Malformed &c = GetParam();
    TempFile machine(c.machine);
    ProgramRun run = run_program(machine.path.c_str());
    EXPECT_EQ(run.rc, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("memprobe: " + machine.path.string() + ", " + c.where, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Descriptions, MalformedTest, ::testing::ValuesIn(MALFORMED),
                         [](const ::testing::TestParamInfo<Malformed> &info) {
                             return std::string(info.param.name);
                         });

// The sample descriptions delivered with the sources run as they say.
TEST(MemprobeDescription, Samples)
{
    const struct {
        const char *file;
        std::string total_line;
    } samples[] = {
        {"/data/machines/healthy-386.txt", total("  219")},   // 65520 + 40960 + 118784 bytes
        {"/data/machines/faulty-486.txt", total("   16")},    // UMB 1 only
    };
    for (const auto &sample : samples) {
        std::string path = std::string(KGR_SOURCE_DIR) + sample.file;
        ProgramRun run = run_program(path.c_str());
        EXPECT_EQ(run.rc, 0) << path;
        EXPECT_EQ(run.err, "") << path;
        ASSERT_GE(run.out.size(), sample.total_line.size()) << path;
        EXPECT_EQ(run.out.substr(run.out.size() - sample.total_line.size()), sample.total_line) << path;
    }
}

// CR LF line ends and comments after values are read like plain lines.
TEST(MemprobeDescription, CommentsAndCrLf)
{
    std::string error;
    SimPc *pc = simpc_parse("# machine\r\nxms 3.00 3.95   # driver\r\n\r\numb 8K\r\n", "crlf", &error);
    ASSERT_NE(pc, nullptr) << error;
    std::string report;
    const ProbeOut out{append_text, &report};
    probe_run(simpc_machine(pc), &out);
    EXPECT_EQ(report, XMS_300_395 + HMA_UNAVAILABLE +
                          "\nUMB (program code and data) :     8 KB free in 1 chunk." + EMB_NONE + NO_EMS +
                          total("    8"));
    simpc_destroy(pc);
}

// ---- Output routines -------------------------------------------------------

std::string capture(void (*f)(Probe *))
{
    std::string text;
    const ProbeOut out{append_text, &text};
    Probe p{};
    p.out = &out;
    f(&p);
    return text;
}

TEST(MemprobeOutput, Routines)
{
    struct Row {
        void (*write)(Probe *);
        const char *expected;
    };
    const Row rows[] = {
        {[](Probe *p) { write_card(p, 7, 3); }, "  7"},
        {[](Probe *p) { write_card(p, 123456, 3); }, "123456"},   // never cut
        {[](Probe *p) { write_card(p, 0, 1); }, "0"},
        {[](Probe *p) { write_hex(p, 0xA2, 4); }, "00A2"},
        {[](Probe *p) { write_hex(p, 0xdc00, 6); }, "  DC00"},
        {[](Probe *p) { write_hex(p, 0x12345, 2); }, "2345"},   // low 16 bits, no blanks
        {[](Probe *p) { write_version(p, 0x40, 16); }, "    4.0"},
        {[](Probe *p) { write_version(p, 0x32, 16); }, "    3.2"},
        {[](Probe *p) { write_version(p, 1234, 100); }, "   12.34"},
        {[](Probe *p) { write_kb(p, "40"); }, "   40"},
        {[](Probe *p) { write_kb(p, "123456"); }, "123456"},
        {[](Probe *p) { write_bcd_version(p, 0x0300); }, "    3.00"},
        {[](Probe *p) { write_bcd_version(p, 0x1009); }, "   10.09"},
        {[](Probe *p) { write_bcd_version(p, 0x0005); }, "    0.05"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(capture(r.write), r.expected);
}

TEST(MemprobeOutput, KbText)
{
    EXPECT_EQ(kb_text(0.0), "0");
    EXPECT_EQ(kb_text(0.999), "0");
    EXPECT_EQ(kb_text(1.0), "1");
    EXPECT_EQ(kb_text(65520 / 1024.0), "63");
    EXPECT_EQ(kb_text(4194304.0), "4194304");
}

}   // namespace
