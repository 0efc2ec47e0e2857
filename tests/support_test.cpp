// The test helpers themselves: what the other tests build on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "process.h"
#include "random_blocks.h"
#include "settings_environment.h"

namespace {

// Every NTSCOPE_* setting of the test's own environment is kept from a program it runs, whatever
// its name; only those the test gives reach it, and the test's own stay as they were.
TEST(ProcessSupport, NoSettingOfTheCallersEnvironmentReachesAProgram) {
    const auto before = ntscope_settings();
    setenv("NTSCOPE_SIM_HUM_MV", "3000", 1);
    setenv("NTSCOPE_LOCK", "tolerant", 1);
    setenv("NTSCOPE_A_SETTING_NO_LIST_NAMES", "1", 1);
    setenv("NOT_NTSCOPE_LOCK", "kept", 1);
    process_options o;
    o.arguments = {"/usr/bin/env"};
    o.environment = {{"NTSCOPE_SIM_PACE", "fast"}};
    const process_result r = run_process(o, 10);
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    std::string settings_seen;
    for (size_t from = 0, end; (end = r.out.find('\n', from)) != std::string::npos; from = end + 1)
        if (r.out.compare(from, 8, "NTSCOPE_") == 0)
            settings_seen += r.out.substr(from, end + 1 - from);
    EXPECT_EQ(settings_seen, "NTSCOPE_SIM_PACE=fast\n");
    EXPECT_NE(("\n" + r.out).find("\nNOT_NTSCOPE_LOCK=kept\n"), std::string::npos) << r.out;
    EXPECT_STREQ(std::getenv("NTSCOPE_LOCK"), "tolerant");

    unsetenv("NOT_NTSCOPE_LOCK");
    restore_ntscope_settings(before);
    EXPECT_EQ(ntscope_settings(), before);
    EXPECT_EQ(std::getenv("NTSCOPE_A_SETTING_NO_LIST_NAMES"), nullptr);
}

// The block is as long as asked, falls on both sides of the slicing level, and holds runs of
// every kind: a line's length, a vertical pulse's, and past the others the longest kind asked for;
// speckled, its samples vary within the runs.
TEST(RandomBlocks, RunsOfEveryKindOnBothSidesOfTheSlicingLevel) {
    for (bool speckled : {false, true}) {
        SCOPED_TRACE(speckled ? "speckled" : "plain");
        std::mt19937 random(11);
        const random_runs runs{400000, -1000, 424, 180, {2000, 30000}, speckled};
        const std::vector<int16_t> block = random_block(random, runs);
        ASSERT_EQ(block.size(), 400000u);
        size_t high = 0, line_runs = 0, pulse_runs = 0, long_runs = 0, runs_of_one = 0;
        // Runs of one value (two neighbouring runs rarely share theirs).
        for (size_t at = 0, end; at < block.size(); at = end) {
            for (end = at + 1; end < block.size() && block[end] == block[at]; ++end) {
            }
            const size_t length = end - at;
            high += block[at] > runs.treshold ? length : 0;
            runs_of_one += length == 1;
            line_runs += length >= 422 && length <= 426;
            pulse_runs += length >= 178 && length <= 182;
            long_runs += length > 3 * 424 + 3 + 2000;
        }
        EXPECT_GT(high, block.size() / 4);
        EXPECT_LT(high, block.size() * 3 / 4);
        if (speckled) {
            EXPECT_GT(runs_of_one, block.size() / 2);
            continue;
        }
        EXPECT_GT(line_runs, 0u);
        EXPECT_GT(pulse_runs, 0u);
        EXPECT_GT(long_runs, 0u);
    }
    std::mt19937 a(5), b(5);
    EXPECT_EQ(random_block(a, {1000, 0, 424, 180, {2000}, false}),
              random_block(b, {1000, 0, 424, 180, {2000}, false}))
        << "the same seed, the same block";
}

} // namespace
