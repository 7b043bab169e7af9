// Message boxes, the port error box and the settling of a failed port, the
// question before stopping and the progress window. Texts come from section
// 4 of the phrases file; a headless run also writes each message box to
// standard error as plain lines.
#include "kit/ui/dialog.h"

#include "kit/ui/break.h"
#include "kit/text/phrase.h"
#include "kit/ui/screen.h"
#include "kit/ui/window.h"
#include "platform/clock.h"
#include "platform/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---- message boxes ----

static char *duplicate(const char *text)
{
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// The message phrase, or when it is missing a text that names it, so that
// the user still sees which message was meant.
static char *message_piece(int section, int number, FmtArgs args, bool buttons_follow)
{
    const char *text = message_text_v(section, number, args);
    if (text != nullptr)
        return duplicate(text);
    char fallback[48];
    std::snprintf(fallback, sizeof fallback, "Message %d/%d%s", section, number, buttons_follow ? "\n" : "");
    return duplicate(fallback);
}

// Cuts the button phrase at its first '|' and reads the key groups after it:
// group g (from 1) lists the keys of button g; at most HOT_KEY_MAX keys.
static void parse_buttons(char *piece, HotKeyTable *keys, uint16_t *buttons)
{
    keys->count = 0;
    char *bar = std::strchr(piece, '|');
    if (bar == nullptr)
        return;
    *bar = '\0';
    uint16_t group = 1;
    for (const char *c = bar + 1; *c && keys->count < HOT_KEY_MAX; ++c) {
        if (*c == '|') {
            ++group;
            continue;
        }
        keys->keys[keys->count] = static_cast<uint8_t>(*c);
        buttons[keys->count] = group;
        ++keys->count;
    }
}

// Writes text to standard error without carriage returns, ending its line.
static void log_piece(const char *text)
{
    std::string line;
    for (const char *c = text; *c; ++c)
        if (*c != '\r')
            line += *c;
    if (!line.empty() && line.back() != '\n')
        line += '\n';
    terminal_log(line);
}

// The button phrase bnum of bsec as a copy in *piece, null when there are
// no buttons or the phrase is missing; false when the copy failed.
static bool buttons_piece(int bsec, int bnum, char **piece)
{
    const char *text = (bsec != 0 && bnum != 0) ? message_text(bsec, bnum) : nullptr;
    *piece = text ? duplicate(text) : nullptr;
    return text == nullptr || *piece != nullptr;
}

// Shows the message piece and the button piece (both freed here; a null
// piece1, or buttons whose copy failed, show nothing) and returns the
// chosen button, or 0.
static int show_pieces(char *piece1, char *piece2, bool buttons_copied)
{
    HotKeyTable keys{};
    uint16_t button_of_key[HOT_KEY_MAX] = {};
    if (piece2)
        parse_buttons(piece2, &keys, button_of_key);
    int result = 0;
    if (piece1 != nullptr && buttons_copied) {
        const char *pieces[3] = {piece1, piece2, nullptr};
        // A box the terminal window cannot show whole goes the headless way.
        int width = 0, height = 0;
        bool suspended = terminal_interactive() && window_popup_size(-1, -1, 0, 0, pieces, &width, &height) &&
                         !terminal_shows(width, height) && terminal_suspend();
        if (!terminal_interactive()) {
            log_piece(piece1);
            if (piece2)
                log_piece(piece2);
            std::fflush(stderr);
        }
        kit_frame_style.attribute = 0x4F;
        int index = window_popup(-1, -1, 0, 0, &kit_frame_style, 0x4F, pieces, &keys);
        if (suspended)
            terminal_resume();
        if (index >= 1 && index <= keys.count)
            result = button_of_key[index - 1];
    }
    std::free(piece1);
    std::free(piece2);
    return result;
}

int message_box_v(int section, int number, int bsec, int bnum, FmtArgs args)
{
    // message_text's buffer is shared: copy the buttons before the message.
    char *piece2 = nullptr;
    bool copied = buttons_piece(bsec, bnum, &piece2);
    char *piece1 = message_piece(section, number, args, piece2 != nullptr);
    return show_pieces(piece1, piece2, copied);
}

bool check_abort(int mask)
{
    if (!break_poll(mask))
        return false;
    break_clear(-1);
    return message_box(SECTION_DRIVERS, PHRASE_STOP_QUESTION, SECTION_DRIVERS, PHRASE_STOP_BUTTONS) == 1;
}

// ---- the port error box ----

// What each port status shows; statuses not listed are "any other error".
struct PortErrorEntry {
    PortStatus status;
    int phrase;       // 0 = no box
    int buttons;      // 0 = none: the box closes on any key and gives up
    bool with_code;   // the status's number is the phrase's argument
};
// Codes 4 and 9 are never produced; they keep the boxes of their neighbours.
constexpr PortErrorEntry PORT_ERRORS[] = {
    {PortStatus::NoObject, PHRASE_INTERNAL_ERROR, 0, true},
    {PortStatus::NotOpen, PHRASE_INTERNAL_ERROR, 0, true},
    {PortStatus::BadDevice, PHRASE_INTERNAL_ERROR, 0, true},
    {static_cast<PortStatus>(4), PHRASE_INTERNAL_ERROR, 0, true},
    {PortStatus::CannotOpen, PHRASE_CANNOT_OPEN, 0, false},
    {PortStatus::DiskFull, PHRASE_DISK_FULL, 0, false},
    {PortStatus::UserStop, 0, 0, false},
    {static_cast<PortStatus>(9), PHRASE_NOT_READY, PHRASE_RETRY_BUTTONS, false},
    {PortStatus::NotReady, PHRASE_NOT_READY, PHRASE_RETRY_BUTTONS, false},
    {PortStatus::TimeOut, PHRASE_NOT_READY, PHRASE_RETRY_BUTTONS, false},
    {PortStatus::NoPaper, PHRASE_NO_PAPER, PHRASE_RETRY_BUTTONS, false},
};
constexpr PortErrorEntry PORT_ERROR_OTHER = {PortStatus::Ok, PHRASE_PORT_ERROR, 0, false};

// ---- what the port met, under its message ----

// A box's text as lines; the formatter writes a line break as CR LF.
using BoxLines = std::vector<std::string>;

// Phrase number of section 4 formatted with a, as one line of a box; the
// fallback names a missing phrase.
template <class... A>
static void add_line(BoxLines &lines, int number, const A &...a)
{
    const FmtArg list[sizeof...(A) + 1] = {farg(a)..., FmtArg{}};
    char *text = message_piece(SECTION_DRIVERS, number, FmtArgs(list, sizeof...(A)), false);
    if (!text)
        return;
    lines.push_back(text);
    std::free(text);
}

static bool ends_with_break(const std::string &text)
{
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

// How a command ended, as a line.
static void add_end(BoxLines &lines, const PortFailure &f)
{
    if (!f.ended)
        return;
    if (f.end_lost)
        add_line(lines, PHRASE_COMMAND_END_LOST, f.path);
    else if (f.signal != 0)
        add_line(lines, PHRASE_COMMAND_SIGNAL, f.path, f.signal, f.signal_name);
    else
        add_line(lines, PHRASE_COMMAND_STATUS, f.path, f.status);
}

// What the port's last failure met, as lines for its box.
static void add_failure(BoxLines &lines, const PortFailure &f)
{
    switch (f.problem) {
    case PortProblem::None: break;
    case PortProblem::FileNotCreated: add_line(lines, PHRASE_FILE_NOT_CREATED, f.path, f.reason); break;
    case PortProblem::FileNotOpened: add_line(lines, PHRASE_FILE_NOT_OPENED, f.path, f.reason); break;
    case PortProblem::NamesTaken: add_line(lines, PHRASE_NAMES_TAKEN, f.path, f.last); break;
    case PortProblem::DeviceNotOpened:
        if (f.key[0])
            add_line(lines, PHRASE_DEVICE_FROM_KGRS, f.channel, f.path, f.key, f.reason);
        else
            add_line(lines, PHRASE_DEVICE_DEFAULT, f.channel, f.path, f.reason);
        break;
    case PortProblem::CommandEmpty: add_line(lines, PHRASE_COMMAND_EMPTY, f.key); break;
    case PortProblem::CommandNotStarted:
        add_line(lines, PHRASE_COMMAND_NOT_STARTED, f.path, f.key, f.reason);
        break;
    case PortProblem::SerialCommand: add_line(lines, PHRASE_SERIAL_COMMAND, f.channel, f.path, f.key); break;
    case PortProblem::CommandSlow: add_line(lines, PHRASE_COMMAND_SLOW, f.path); break;
    case PortProblem::CommandStopped:
        add_line(lines, PHRASE_COMMAND_STOPPED, f.path);
        add_end(lines, f);
        break;
    case PortProblem::CommandFailed: add_end(lines, f); break;
    }
}

// Shows the lines as one box, each further line on a row of its own, with
// the buttons of phrase buttons of section 4 (0 = none). The first line is
// the message as the phrases file has it: when it ends with a line break
// (its buttons on a row of their own), so does the whole text.
static int lines_box(const BoxLines &lines, int buttons)
{
    char *piece2 = nullptr;
    bool copied = buttons_piece(buttons ? SECTION_DRIVERS : 0, buttons, &piece2);
    std::string text = lines.empty() ? std::string() : lines[0];
    const bool lead_break = ends_with_break(text);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string line = lines[i];
        while (ends_with_break(line))
            line.resize(line.size() - 2);
        if (!ends_with_break(text))
            text += "\r\n";
        text += line;
    }
    if (lead_break && !ends_with_break(text))
        text += "\r\n";
    return show_pieces(duplicate(text.c_str()), piece2, copied);
}

bool port_error_box(PortStatus status, OutputPort *port)
{
    const PortErrorEntry *e = &PORT_ERROR_OTHER;
    for (const PortErrorEntry &entry : PORT_ERRORS)
        if (entry.status == status)
            e = &entry;
    bool unfinished = port_holds_unfinished_file(port);
    bool removal_said = false;
    bool give_up = true;
    if (e->phrase != 0) {   // a confirmed stop has no box of its own
        BoxLines lines;
        if (e->with_code)
            add_line(lines, e->phrase, static_cast<int>(status));
        else
            add_line(lines, e->phrase);
        if (port)
            add_failure(lines, *port_failure(port));
        if (unfinished && e->buttons == 0 && port_discard(port)) {
            add_line(lines, PHRASE_FILE_REMOVED, port_name(port));
            removal_said = true;
        } else if (unfinished && e->buttons != 0) {
            add_line(lines, PHRASE_FILE_WILL_GO, port_name(port));
            removal_said = true;
        }
        int choice = lines_box(lines, e->buttons);
        // Button 1 gives up; with buttons, anything else asks for another try.
        give_up = e->buttons == 0 || choice == 1;
    }
    if (give_up && port && port_discard(port) && !removal_said) {
        BoxLines lines;
        add_line(lines, PHRASE_FILE_REMOVED, port_name(port));
        lines_box(lines, 0);
    }
    return give_up;
}

bool port_remove_unfinished(OutputPort *port)
{
    if (!port_holds_unfinished_file(port) || !port_discard(port))
        return false;
    BoxLines lines;
    add_line(lines, PHRASE_FILE_REMOVED, port_name(port));
    lines_box(lines, 0);
    return true;
}

void port_open_error_box(const OutputPort *port)
{
    BoxLines lines;
    add_line(lines, PHRASE_NO_PORT);
    if (port)
        add_failure(lines, *port_failure(port));
    lines_box(lines, 0);
}

bool port_stop_question(void *, uint32_t, bool break_only)
{
    return check_abort(break_only ? BREAK_CTRL : -1);
}

bool port_settle(OutputPort *port)
{
    if (!port)
        return true;
    for (PortStatus s; (s = port_status(port)) != PortStatus::Ok; port_resume(port))
        if (port_error_box(s, port))
            return false;
    return true;
}

// ---- the progress window ----

void progress_init(ProgressWindow *p, const int *labels)
{
    *p = ProgressWindow{};
    p->last_percent = -1;
    const int *from = labels ? labels : PROGRESS_LABELS_RASTER;
    for (int i = 0; i < 5; ++i)
        p->labels[i] = from[i];
}

// A label phrase; -1 stands for phrase 65535, a missing phrase for no label.
static const char *label_text(int phrase)
{
    const char *text = message_text(SECTION_DRIVERS, static_cast<uint16_t>(phrase));
    return text ? text : "";
}

static void progress_open(ProgressWindow *p, const char *title)
{
    // A second opening replaces the window instead of leaving it on screen.
    if (p->window != nullptr)
        window_close(p->window);
    int width = static_cast<int>(std::strlen(title));
    width = (width > 40 ? width : 40) + 2;
    if (width > 78)
        width = 78;
    kit_frame_style.attribute = 0x1F;
    p->window = window_open((80 - width) / 2, 8, width, 5, &kit_frame_style, 0x1F);
    if (p->window == nullptr) {
        p->width = 0;
        return;
    }
    p->width = width;
    window_clear(p->window);
    window_set_title(p->window, title);
    p->label_width = 0;
    for (int i = 0; i < 5; ++i) {
        window_goto(p->window, 2, i);
        const char *label = label_text(p->labels[i]);
        int length = static_cast<int>(std::strlen(label));
        if (length > p->label_width)
            p->label_width = length;
        window_write(p->window, label);
    }
}

// Shows text as the value of row, cut to the room after the labels, and
// blanks what a longer earlier value left behind.
static void progress_value(ProgressWindow *p, int row, const char *text)
{
    if (p->window == nullptr)
        return;
    int room = p->width - p->label_width - 4;
    std::string copy(text);
    if (room < 0)
        room = 0;
    if (copy.size() > static_cast<size_t>(room))
        copy.resize(static_cast<size_t>(room));
    window_goto(p->window, p->label_width + 4, row);
    window_write(p->window, copy.c_str());
    long from = static_cast<long>(std::strlen(text)) + p->label_width + 4;
    for (long column = from; column <= p->width - 1; ++column)
        window_put_char(p->window, ' ');
}

void progress_field(ProgressWindow *p, int n, const char *text)
{
    if (p == nullptr)
        return;
    if (text == nullptr)
        text = "";
    if (n == PROGRESS_TITLE) {
        progress_open(p, text);
    } else if (n >= PROGRESS_STATUS && n <= PROGRESS_BAR) {
        progress_value(p, n - 2, text);
    } else if (n == PROGRESS_CLOSE) {
        if (p->window == nullptr)
            return;
        window_close(p->window);
        p->window = nullptr;
        p->width = 0;
        p->label_width = 0;
    } else {
        return;
    }
    terminal_refresh();
}

void progress_percent(ProgressWindow *p, int percent)
{
    if (p == nullptr)
        return;
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == p->last_percent)
        return;
    char bar[21];
    int full = percent * 20 / 100;
    for (int i = 0; i < 20; ++i)
        bar[i] = static_cast<char>(i < full ? 0xB1 : 0xF9);
    bar[20] = '\0';
    progress_field(p, PROGRESS_BAR, bar);
    p->last_percent = percent;
}

RunStatus progress_update(ProgressWindow *p, int32_t total, int32_t done)
{
    if (p == nullptr)
        return check_abort(-1) ? RunStatus::UserStop : RunStatus::Go;
    ++p->update_counter;
    uint32_t now = clock_ms();
    if (p->update_counter > 10 || now - p->last_update_ms >= 1000) {
        int percent = -1;
        if (total != 0) {
            // 32-bit unsigned, as the interpreter's counters are.
            uint32_t q = static_cast<uint32_t>(done) * 100u / static_cast<uint32_t>(total);
            percent = q > 100u ? 100 : static_cast<int>(q);
        }
        progress_percent(p, percent);
        p->update_counter = 0;
        p->last_update_ms = now;
    }
    return check_abort(-1) ? RunStatus::UserStop : RunStatus::Go;
}
