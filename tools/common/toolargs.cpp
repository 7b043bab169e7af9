// The host tools' command line: one pass over the words in order, options
// split from the words they name, then the count of words checked.
#include "tools/common/toolargs.h"

#include <cstdio>
#include <string_view>

#include "kgr_config.h"
#include "tools/common/outfile.h"

namespace {

// Writes text to standard output: 0, or the command's failure code with the
// reason on standard error when it did not all go (a full disk).
int answer(const ToolCommand &command, const std::string &text)
{
    std::string error;
    if (outfile_stdout(text, error))
        return 0;
    std::fprintf(stderr, "%s: %s\n", command.name, error.c_str());
    return command.failure_code;
}

// True when word is an option of the command that takes a value.
bool takes_value(const ToolCommand &command, std::string_view word)
{
    for (const char *o : command.options)
        if (word == o)
            return true;
    return false;
}

}   // namespace

int toolargs_refuse(const ToolCommand &command, const std::string &why)
{
    std::fprintf(stderr, "%s: %s\n%s", command.name, why.c_str(), command.usage);
    return TOOLARGS_EXIT_USAGE;
}

ToolStart toolargs_read(const ToolCommand &command, int argc, char **argv, ToolArgs *args, int *exit_code)
{
    *args = ToolArgs{};
    bool options_end = false;   // after "--" every word is a word
    for (int i = 1; i < argc; i++) {
        const std::string word = argv[i];
        const bool option = !options_end && word.size() > 1 && word[0] == '-';
        if (!option) {
            args->words.push_back(word);
            continue;
        }
        if (word == "--") {
            options_end = true;
            continue;
        }
        if (word == "--help") {
            *exit_code = answer(command, command.usage);
            return ToolStart::Exit;
        }
        if (word == "--version") {
            *exit_code = answer(command, std::string(command.name) + " " + KGR_VERSION + "\n");
            return ToolStart::Exit;
        }
        // "--opt=VALUE", or "--opt" with the next word as its value.
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        if (!takes_value(command, name)) {
            *exit_code = toolargs_refuse(command, "unknown option " + word);
            return ToolStart::Exit;
        }
        if (equals != std::string::npos) {
            args->options.emplace_back(name, word.substr(equals + 1));
        } else if (i + 1 < argc) {
            args->options.emplace_back(name, argv[++i]);
        } else {
            *exit_code = toolargs_refuse(command, name + " needs a value");
            return ToolStart::Exit;
        }
    }
    if (args->words.size() > command.max_words) {
        *exit_code = toolargs_refuse(command, "unexpected word " + args->words[command.max_words] + ": " +
                                                  command.words_wanted);
        return ToolStart::Exit;
    }
    if (args->words.size() < command.min_words) {
        *exit_code = toolargs_refuse(command, command.words_wanted);
        return ToolStart::Exit;
    }
    return ToolStart::Run;
}
