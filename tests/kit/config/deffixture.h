// The fixture of the device definition tests: a definition written as text
// to a temporary file and loaded into a new record.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "kit/config/devdef.h"

namespace deffixture {

namespace fs = std::filesystem;

struct DefDeleter {
    void operator()(DeviceDefinition *d) const { devdef_destroy(d); }
};
using DefPtr = std::unique_ptr<DeviceDefinition, DefDeleter>;

// A fresh file name in the temporary directory.
inline std::string temp_name(const char *tag)
{
    static std::mt19937_64 rng{std::random_device{}()};
    return (fs::temp_directory_path() /
            ("kgr-parse-" + std::string(tag) + "-" + std::to_string(rng()) + ".def"))
        .string();
}

struct Loaded {
    DefPtr def;
    int code;
};

// Writes text to a temporary file, loads it into a new record, removes the file.
inline Loaded load_text(const std::string &text)
{
    const std::string path = temp_name("fix");
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    DefPtr def(devdef_create());
    EXPECT_NE(def, nullptr);
    const int code = devdef_load(def.get(), path.c_str());
    fs::remove(path);
    return {std::move(def), code};
}

// Loads the file at path into a new record.
inline Loaded load_file(const std::string &path)
{
    DefPtr def(devdef_create());
    EXPECT_NE(def, nullptr);
    const int code = devdef_load(def.get(), path.c_str());
    return {std::move(def), code};
}

}   // namespace deffixture
