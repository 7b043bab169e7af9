// A raster shell set up in the test process as the driver-main would set it
// up, but with the band height chosen by the test: definition, metafile
// reader (from clear text), a numbered output file (or the DOS device PRN
// bound to a file) in a temporary directory,
// transform, the delivered dot patterns and the band bitmap. run() is the
// shell's page loop; output(n) the bytes of the n-th output file.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kgr_config.h"
#include "kit/frame.h"
#include "kit/text/phrase.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "devices/paintjet.h"
#include "raster/rdev.h"
#include "raster/rshell.h"
#include "raster/rstext.h"
#include "tools/mfcompile/mftext.h"

// The descriptor every test metafile starts with.
inline std::string rig_identity() { return std::string("BEGMF \"") + KGR_METAFILE_IDENTITY + "\";\n"; }

struct ShellRig {
    std::filesystem::path dir;
    std::string out_base;
    PaintJetState paintjet{};
    RasterDevice device = paintjet_device(&paintjet);
    DriverFrame frame{};
    RasterShell rs{};
    ShellInterface shell{};

    // Options 1 (high resolution), 2 (manual feed) and 3 (monochrome) of the
    // definition; page in thousandths of an inch; band rows (0 = the whole page).
    struct Setup {
        int32_t high = 0, manual = 0, mono = 0;
        int32_t page_width = 1000, page_height = 1000;
        int32_t band_height = 0;
        bool prompt = false;
        bool on_device = false;   // the DOS device PRN (KGRS: the file PRN.OUT) instead of numbered files
        // An element poll to draw through in place of the shell's (the reader
        // takes its copy of the shell's record when it opens).
        RunStatus (*poll)(void *context, int32_t total, int32_t done) = nullptr;
    };

    bool start(const std::string &metafile_text, const Setup &s)
    {
        terminal_force_headless(true);
        keys_script("");
        phrase_close();
        if (!phrase_open(KGR_DIST "/TEXT/DAZOREV5.DAT"))
            return false;
        dir =
            std::filesystem::temp_directory_path() / ("kgr_rshell_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        out_base = (dir / "OUT.PRN").string();

        frame = DriverFrame{};
        frame.prompt = s.prompt;
        frame.def = devdef_create();
        DeviceDefinition *def = frame.def;
        def->page_width = s.page_width;
        def->page_height = s.page_height;
        def->device_options[1] = s.high;
        def->device_options[2] = s.manual;
        def->device_options[3] = s.mono;
        def->port.kind = s.on_device ? PORT_KIND_DEVICE : PORT_KIND_FILE;
        def->port.dos_device = s.on_device ? 0 : PORT_DEVICE_FILE;
        if (s.on_device) {
            std::ofstream(dir / "PRN.OUT");
            setenv("KGRS", ("PRN IS " + (dir / "PRN.OUT").string()).c_str(), 1);
        }
        def->port.handshake = 1;
        def->port.file_name = strdup(out_base.c_str());   // the definition owns its texts
        // Colour i prints as printer colour i; 20 and 21 are dithers of 2 and 3.
        for (int16_t i = 0; i < 16; i++)
            def->palette[i] = ColourEntry{i, 0, i, static_cast<int16_t>(i * 2), static_cast<int16_t>(i * 3)};
        def->palette[20] = ColourEntry{2, 3, 50, 0, 0};
        def->palette[21] = ColourEntry{3, 4, 0, 50, 0};
        // The shell takes its completed copy of the device's record first;
        // every device call goes through that copy, as in the driver.
        rshell_init(&rs, &device);
        rdev_init(&rs.device, def);

        std::vector<uint8_t> mf;
        std::string error;
        if (!mftext_compile(metafile_text, mf, error)) {
            ADD_FAILURE() << error << "\n" << metafile_text;
            return false;
        }
        std::string name = (dir / "T.MTF").string();
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char *>(mf.data()), static_cast<std::streamsize>(mf.size()));
        shell = rshell_interface(&rs);
        if (s.poll)
            shell.poll = s.poll;
        frame.reader = metafile_open(name.c_str(), &shell);
        metafile_set_colours(frame.reader, def->palette, 256);
        frame.port = port_create();
        frame.xform = xform_create();

        rs.def = def;
        rs.reader = frame.reader;
        rs.port = frame.port;
        rs.xform = frame.xform;
        rs.prompt = frame.prompt;
        if (!dotpat_load(KGR_DIST "/GRAPHICS/DOTPATS.DAT", &rs.patterns, &rs.pattern_count))
            return false;
        if (!rdev_query(&rs.device, &rs.v_res, &rs.h_res, &rs.planes))
            return false;
        rs.page_width = def->page_width;
        rs.page_height = def->page_height;
        rs.width_dots = rshell_page_dots(rs.h_res, rs.page_width);
        rs.height_dots = rshell_page_dots(rs.v_res, rs.page_height);
        rs.bytes_per_row = (rs.width_dots + 7) / 8;
        rs.band_height = s.band_height > 0 ? s.band_height : rs.height_dots;
        rs.bitmap = bitmap_create(rs.width_dots, rs.band_height, rs.planes);
        bitmap_set_mode(rs.bitmap, BITMAP_REPLACE);
        font_set_directory(rs.bitmap, KGR_DIST "/GRAPHICS/");
        return frame.reader && frame.port && frame.xform && rs.bitmap;
    }

    int run() { return rshell_run(&rs); }

    bool has_output(int n = 1) const { return std::filesystem::exists(file(n)); }
    std::string output(int n = 1) const
    {
        std::ifstream in(file(n), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path file(int n) const
    {
        char name[16];
        std::snprintf(name, sizeof name, "OUT%03d.PRN", n);
        return dir / name;
    }

    void finish()
    {
        if (rs.device.terminate)   // a rig that never started holds no record
            rdev_terminate(&rs.device);
        rs.bitmap = bitmap_destroy(rs.bitmap);
        dotpat_free(rs.patterns);
        rs = RasterShell{};
        if (port_is_open(frame.port))
            port_close(frame.port);
        port_destroy(frame.port);
        metafile_close(frame.reader);
        xform_destroy(frame.xform);
        devdef_destroy(frame.def);
        frame = DriverFrame{};
        phrase_close();
        unsetenv("KGRS");
        if (!dir.empty())
            std::filesystem::remove_all(dir);
        dir.clear();
    }
};
