// ntscope-decode leaves none of its files when the field image cannot be locked partway through
// a decode: where its own design ends the program there (the exact lock's decode, through quit)
// and where the failure is returned to it (the tolerant lock, the pictures beside the default).
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"

namespace {

// The every-field decode writes a video too, where ntscope-decode can.
#if defined(NTSCOPE_TEST_VIDEO)
const std::vector<std::string> every_field_outputs = {"--every-field", "--video", "@/card.mkv"};
#else
const std::vector<std::string> every_field_outputs = {"--every-field"};
#endif

std::string folder() {
    return testing::TempDir() + "ntscope-decode-failure-" + std::to_string(getpid());
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

struct failure_case {
    const char *name;
    std::vector<std::string> options;
    const char *fails_at; // the SDL_LockSurface call from which on every one fails
    int status;
};

std::ostream &operator<<(std::ostream &out, const failure_case &c) { return out << c.name; }

class DecodeFailure : public ::testing::TestWithParam<failure_case> {
protected:
    static void SetUpTestSuite() {
        mkdir(folder().c_str(), 0755);
        process_options o;
        o.arguments = {NTSCOPE_RECORD, "--force", capture(), "150", "1.2"};
        o.unset = {"NTSCOPE_SIM_GAIN", "NTSCOPE_SIM_OFFSET_MV", "NTSCOPE_SIM_NOISE_MV",
                   "NTSCOPE_SIM_HUM_MV", "NTSCOPE_SIM_SEED", "NTSCOPE_SIM_LOOP",
                   "NTSCOPE_SIM_SILENT_AFTER", "NTSCOPE_SIM_BANDWIDTH_MHZ"};
        o.environment = {{"NTSCOPE_SIM_SOURCE", "still"}, {"NTSCOPE_SIM_PACE", "fast"}};
        const process_result r = run_process(o, 30);
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    }
    static void TearDownTestSuite() {
        std::remove(capture().c_str());
        rmdir(folder().c_str());
    }
    static std::string capture() { return folder() + "/card.flac"; }
};

TEST_P(DecodeFailure, LeavesNoneOfItsFiles) {
    const failure_case &c = GetParam();
    process_options o;
    o.arguments = {NTSCOPE_DECODE_LOCK_FAILS};
    o.arguments.insert(o.arguments.end(), c.options.begin(), c.options.end());
    for (std::string &a : o.arguments)
        if (a.rfind("@/", 0) == 0)
            a = folder() + a.substr(1);
    o.arguments.insert(o.arguments.end(), {"--frames", folder() + "/frames", capture(),
                                           folder() + "/card.png"});
    o.environment = {{"NTSCOPE_TEST_LOCK_FAILS_AT", c.fails_at}};
    const process_result r = run_process(o, 60);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find("Couldn't lock the display surface: the surface is in use"),
              std::string::npos)
        << r.err;
    // Fields were written before the failure, and none is left.
    EXPECT_NE(r.out.find("parity"), std::string::npos) << r.out;
    EXPECT_EQ(entries(folder()), std::vector<std::string>{"card.flac"});
}

INSTANTIATE_TEST_SUITE_P(
    Decodes, DecodeFailure,
    ::testing::Values(
        failure_case{"exact_every_field_ends_through_quit", every_field_outputs, "40", 2},
        failure_case{"exact_blocks_end_through_quit", {}, "8", 2},
        failure_case{"tolerant_every_field_fails", {"--every-field", "--lock", "tolerant"}, "40", 1},
        failure_case{"fitted_blocks_fail", {"--picture", "fit"}, "8", 1}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
