// The install as a user makes it: `cmake --install` into a staging folder puts the programs in
// bin/, the simulated scope in ntscope's own library folder only (where it cannot shadow a
// vendor's libps2000), the README in share/doc/ntscope/, and the installed programs find the
// simulator there with no library path set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

    const std::string capture = stage + "/card.flac";
    const process_result recorded =
        run_process(installed(stage, {"ntscope-record", capture, "150", "0.1"}), 30);
    EXPECT_TRUE(recorded.exited && recorded.status == 0) << recorded.err;
    std::filesystem::remove_all(stage);
}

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
