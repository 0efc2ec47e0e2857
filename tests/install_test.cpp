// The install as a user makes it: `cmake --install` into a staging folder puts the programs in
// bin/, the simulated scope in ntscope's own library folder only (where it cannot shadow a
// vendor's libps2000), the README in share/doc/ntscope/, and the installed programs find the
// simulator there with no library path set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <string>

#include "process.h"
#include "test_files.h"

namespace {

process_options installed(const std::string &stage, std::vector<std::string> arguments) {
    process_options o;
    o.arguments = arguments;
    o.arguments[0] = stage + "/bin/" + arguments[0];
    o.unset = {"LD_LIBRARY_PATH", "DISPLAY", "WAYLAND_DISPLAY"};
    o.environment = {{"SDL_VIDEODRIVER", "dummy"},
                     {"NTSCOPE_SIM_SOURCE", "still"},
                     {"NTSCOPE_SIM_PACE", "fast"}};
    return o;
}

TEST(Install, IntoAStagingFolderTheViewerRunsHeadless) {
    const std::string stage = temporary("stage");
    process_options install;
    install.arguments = {NTSCOPE_CMAKE, "--install", NTSCOPE_BUILD_DIR, "--prefix", stage};
    const process_result r = run_process(install, 120);
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;

    for (const char *program : {"ntscope", "ntscope-record", "ntscope-decode"})
        EXPECT_TRUE(is_file(stage + "/bin/" + program)) << program;
    EXPECT_TRUE(is_file(stage + "/" NTSCOPE_LIBDIR "/ntscope/libps2000.so"));
    EXPECT_FALSE(is_file(stage + "/" NTSCOPE_LIBDIR "/libps2000.so"))
        << "not where the library search path looks for a vendor's";
    EXPECT_TRUE(is_file(stage + "/share/doc/ntscope/README.md"));
#if defined(NTSCOPE_VIDEO_MODULE)
    EXPECT_TRUE(is_file(stage + "/" NTSCOPE_LIBDIR "/ntscope/" NTSCOPE_VIDEO_MODULE));
#endif

    const process_result version = run_process(installed(stage, {"ntscope", "--version"}), 10);
    EXPECT_TRUE(version.exited && version.status == 0) << version.err;
    EXPECT_EQ(version.out, "ntscope (ntscope) " NTSCOPE_VERSION "\n");

    // Two blocks, then the scope goes silent and the viewer ends, 2 s later, with status 4.
    process_options viewer = installed(stage, {"ntscope"});
    viewer.environment.push_back({"NTSCOPE_SIM_SILENT_AFTER", "1000000"});
    const process_result shown = run_process(viewer, 30);
    EXPECT_TRUE(shown.exited && shown.status == 4) << shown.err;
    EXPECT_NE(shown.out.find("Treshold set at -1791\n"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("Warning: no window can be shown"), std::string::npos) << shown.err;
    // The simulator it runs on is the installed one, and it says so.
    const std::string simulator =
        std::filesystem::canonical(stage + "/" NTSCOPE_LIBDIR "/ntscope/libps2000.so").string();
    EXPECT_NE(shown.err.find("Driver: the simulated oscilloscope (" + simulator + ")"),
              std::string::npos)
        << shown.err;
    EXPECT_NE(shown.err.find("The oscilloscope delivered no samples for 2 s"), std::string::npos)
        << shown.err;

    // Every picture the installed README shows is installed beside it, and so is the copyright.
    const std::string doc = stage + "/share/doc/ntscope/";
    const std::string readme = read_file(doc + "README.md");
    const std::regex picture("!\\[[^\\]]*\\]\\(([^)]+)\\)|<img src=\"([^\"]+)\"");
    int pictures = 0;
    for (std::sregex_iterator m(readme.begin(), readme.end(), picture), end; m != end; ++m) {
        const std::string name = (*m)[1].matched ? (*m)[1].str() : (*m)[2].str();
        EXPECT_TRUE(is_file(doc + name)) << name;
        ++pictures;
    }
    EXPECT_GE(pictures, 3);
    EXPECT_EQ(read_file(doc + "copyright")
                  .rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n",
                         0),
              0u);
#if defined(NTSCOPE_MANDIR)
    // A manual page for each program, made from its --help: the viewer's names every option.
    for (const char *program : {"ntscope", "ntscope-record", "ntscope-decode"}) {
        const std::string page = read_file(stage + "/" NTSCOPE_MANDIR "/man1/" + program + ".1");
        std::string title = program;
        for (char &c : title)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(page.find(".TH " + title + " \"1\""), std::string::npos) << program << ": " << page;
        EXPECT_NE(page.find(std::string(program) + " \\- "), std::string::npos) << page;
    }
    const std::string viewer_page = read_file(stage + "/" NTSCOPE_MANDIR "/man1/ntscope.1");
    for (const char *option : {"lock", "fields", "picture", "chroma", "status", "record",
                               "real-source", "help", "version"}) {
        std::string escaped = std::string("\\-\\-") + option;
        for (size_t at = 4; (at = escaped.find('-', at)) != std::string::npos; at += 2)
            escaped.insert(at, "\\");
        EXPECT_NE(viewer_page.find(escaped), std::string::npos) << escaped;
    }
#endif

    const std::string capture = stage + "/card.flac";
    const process_result recorded =
        run_process(installed(stage, {"ntscope-record", capture, "150", "0.1"}), 30);
    EXPECT_TRUE(recorded.exited && recorded.status == 0) << recorded.err;
    std::filesystem::remove_all(stage);
}

#if defined(NTSCOPE_DPKG_DEB)
// The Debian package holds what the install does: the copyright file where Debian wants it, the
// manual pages and the README's pictures.
TEST(Install, TheDebianPackageHoldsTheCopyrightTheManualPagesAndThePictures) {
    const std::string folder = temporary("package");
    std::filesystem::create_directories(folder);
    process_options pack;
    pack.arguments = {"/bin/sh", "-c",
                      std::string("cd '") + NTSCOPE_BUILD_DIR + "' && exec '" NTSCOPE_CPACK
                      "' -G DEB -B '" + folder + "'"};
    const process_result packed = run_process(pack, 240);
    ASSERT_TRUE(packed.exited && packed.status == 0) << packed.out << packed.err;
    std::string deb;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".deb")
            deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << packed.out;
    process_options list;
    list.arguments = {NTSCOPE_DPKG_DEB, "--contents", deb};
    const process_result listed = run_process(list, 60);
    ASSERT_TRUE(listed.exited && listed.status == 0) << listed.err;
    std::vector<std::string> wanted = {"./usr/share/doc/ntscope/copyright",
                                       "./usr/share/doc/ntscope/README.md",
                                       "./usr/share/doc/ntscope/ntscope-video-strip.png",
                                       "./usr/share/doc/ntscope/screenshots/fit-75ns.png",
                                       "./usr/bin/ntscope"};
#if defined(NTSCOPE_MANDIR)
    for (const char *program : {"ntscope", "ntscope-record", "ntscope-decode"})
        wanted.push_back(std::string("./usr/share/man/man1/") + program + ".1");
#endif
    for (const std::string &path : wanted)
        EXPECT_TRUE(std::regex_search(listed.out, std::regex(" " + path + "(\n| ->)")))
            << path << " is not in the package:\n"
            << listed.out;
    std::filesystem::remove_all(folder);
}
#endif

// A configured vendor library that does not exist fails the configure, naming its path, before
// anything is built.
TEST(Install, AMissingVendorLibraryFailsAtConfigureTimeWithItsPath) {
    const std::string folder = temporary("configure");
    const std::string missing = temporary("missing") + "/libps2000.so";
    process_options configure;
    configure.arguments = {NTSCOPE_CMAKE, "-S", NTSCOPE_SOURCE_DIR, "-B", folder,
                           "-DNTSCOPE_PS2000_LIBRARY=" + missing};
    const process_result r = run_process(configure, 120);
    EXPECT_TRUE(r.exited && r.status != 0) << r.out;
    // CMake wraps its messages: one blank between words.
    const std::string said = std::regex_replace(r.err, std::regex("\\s+"), " ");
    EXPECT_NE(said.find("NTSCOPE_PS2000_LIBRARY=" + missing + ": no such file: give the path of "
                        "the vendor's libps2000.so"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Configuring done"), std::string::npos) << r.out;
    std::filesystem::remove_all(folder);
}

} // namespace
