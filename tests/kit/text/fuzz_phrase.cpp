// Fuzz target of the phrases file and the formatter. The input is used twice:
// as a format string (at several buffer sizes, with a fixed argument list),
// and as a phrases file: byte 0 chooses whether the blocks get their block
// numbers and check values stamped (so damage reaches past the CRC check),
// the rest is the file, opened and searched for a spread of phrases.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kit/text/crc16.h"
#include "kit/text/phrase.h"

namespace {

const FmtArg fuzz_args[] = {farg(-12345),   farg("text"), farg(static_cast<const char *>(nullptr)),
                            farg(70000),    farg('x'),    farg(""),
                            farg(INT64_MIN)};

void fuzz_format(const std::string &fmt)
{
    for (const int size : {0, 1, 2, 7, 64, 512}) {
        for (const size_t count : {size_t{0}, size_t{3}, std::size(fuzz_args)}) {
            std::unique_ptr<char[]> buf(
                new char[static_cast<size_t>(size) + 1]);   // exact: ASan sees any overrun
            const int n = format_text_v(buf.get(), size, fmt.c_str(), FmtArgs(fuzz_args, count));
            if (n < 0 || n > size || buf[static_cast<size_t>(n)] != '\0')
                __builtin_trap();
        }
    }
}

void put_word(std::vector<uint8_t> &image, size_t at, uint16_t value)
{
    image[at] = static_cast<uint8_t>(value & 0xFF);
    image[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Stamps block number and check value on every whole block.
void seal(std::vector<uint8_t> &image, bool numbers)
{
    for (size_t base = 0; base + PHRASE_BLOCK_SIZE <= image.size(); base += PHRASE_BLOCK_SIZE) {
        if (numbers)
            put_word(image, base + 2, static_cast<uint16_t>(base / PHRASE_BLOCK_SIZE + 1));
        put_word(image, base, crc16(image.data() + base + 4, PHRASE_BLOCK_SIZE - 4));
    }
}

// A file of this process's own (parallel fuzzing jobs), removed at exit.
std::string fuzz_path()
{
    static std::string path = (std::filesystem::temp_directory_path() /
                               ("fuzz_phrase_" + std::to_string(std::random_device{}()) + ".dat"))
                                  .string();
    std::atexit([] { std::remove(path.c_str()); });
    return path;
}

void fuzz_phrases(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    std::vector<uint8_t> image(data + 1, data + size);
    if (data[0] & 1)
        seal(image, (data[0] & 2) == 0);
    static const std::string path = fuzz_path();
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    if (!phrase_open(path.c_str()))
        return;
    // The whole-file check reads every block and entry the file claims.
    const PhraseProblem whole = phrase_check_file();
    if (whole.fault == PhraseFault::None && phrase_check_file().fault != PhraseFault::None)
        __builtin_trap();   // the same file gives the same answer

    std::vector<uint16_t> numbers = {0, 1, 2, 3, 100, 101, 9999, 25420, 32767, 32768, 65534, 65535};
    for (size_t k = 1; k + 1 < size && numbers.size() < 48; k += 37)
        numbers.push_back(static_cast<uint16_t>(data[k] | (data[k + 1] << 8)));
    char buf[PHRASE_TEXT_SIZE];
    for (const uint16_t section : {0, 1, 2, 3, 4, 5, 70, 71, 72, 65535}) {
        for (const uint16_t number : numbers) {
            if (phrase_get(number, section, buf, sizeof buf) == nullptr)
                continue;
            const char *m = message_text_v(section, number, FmtArgs(fuzz_args, std::size(fuzz_args)));
            if (m == nullptr)
                __builtin_trap();   // what phrase_get found, message_text finds
            char small[17];
            phrase_get(number, section, small, 17);
        }
    }
    phrase_check_version();
    phrase_close();
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_format(std::string(reinterpret_cast<const char *>(data), size));
    fuzz_phrases(data, size);
    return 0;
}
