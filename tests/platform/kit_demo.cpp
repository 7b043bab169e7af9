// A small program of the kit for the terminal test: the shaded background,
// the progress window with a moving bar, the question after an Esc, and a
// closing box; it starts and ends the screen as a driver does.
//   kit_demo --phrases FILE [--steps N] [--delay MS] [--crash-at STEP] [--command FILE]
// --crash-at raises SIGSEGV at that step, as a crash would; --command starts
// the command FILE holds (one line) as a print command is started, its input
// ending with the demo.
#include "kit/ui/break.h"
#include "kit/ui/dialog.h"
#include "kit/text/phrase.h"
#include "kit/ui/screen.h"
#include "platform/channel.h"
#include "tools/phrasec/phrasebuild.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

// The texts the demo shows (section 4).
static bool write_phrases(const std::string &path)
{
    std::vector<PhraseSection> sections(4);
    for (int i = 0; i < 4; ++i)
        sections[i].name = "S" + std::to_string(i + 1);
    sections[3].phrases = {
        {101, "[Y]es  [N]o|Yy|Nn\x1b"},
        {108, "Stop the output?\r\n"},
        {110, "Device:"},
        {111, "Status:"},
        {113, "Pen:"},
        {114, "Picture:"},
        {120, "All pictures done.\r\n"},
        {121, "Press any key"},
    };
    std::string error;
    if (!phrasebuild_write(path, sections, error)) {
        std::fprintf(stderr, "kit_demo: %s\n", error.c_str());
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    std::string phrases = "kit_demo_phrases.dat", command_file;
    long steps = 100000, delay_ms = 20, crash_at = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--phrases") == 0)
            phrases = argv[i + 1];
        else if (std::strcmp(argv[i], "--steps") == 0)
            steps = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--delay") == 0)
            delay_ms = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--crash-at") == 0)
            crash_at = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--command") == 0)
            command_file = argv[i + 1];
    }
    if (!write_phrases(phrases) || !phrase_open(phrases.c_str()))
        return 4;
    int command = -1, command_input = -1;
    if (!command_file.empty()) {
        std::string text;
        std::getline(std::ifstream(command_file), text);
        command = channel_command_start(text.c_str(), &command_input);
        if (command < 0)
            return 5;
    }
    bool previous = break_install(true);   // before the screen takes the terminal
    screen_init();
    screen_fill(0xB0, 0x17);
    screen_cursor_off();
    ProgressWindow progress;
    progress_init(&progress, PROGRESS_LABELS_VECTOR);
    progress_field(&progress, 1, "Kit Demo Plotter");
    progress_field(&progress, 2, "Demo pen plotter");
    progress_field(&progress, 3, "Drawing");
    int code = 0;
    for (long step = 0; step < steps; ++step) {
        progress_percent(&progress, 5 + static_cast<int>(step % 91));   // never empty, never full
        progress_field(&progress, 5, std::to_string(step + 1).c_str());
        if (step == crash_at)
            std::raise(SIGSEGV);
        if (check_abort(-1)) {
            code = 1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    }
    if (code == 0)
        message_box(4, 120, 4, 121);
    // The exit path of a driver.
    progress_field(&progress, 0, nullptr);
    screen_set_viewport(0, 0, 80, 25);
    screen_clear(0x07);
    screen_goto(0, 0);
    screen_cursor_on();
    break_install(previous);
    if (command >= 0) {
        channel_close(command_input);
        channel_command_wait(command, 10000, nullptr);
    }
    phrase_close();
    std::remove(phrases.c_str());
    return code;
}
