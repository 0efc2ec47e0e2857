// The test helpers themselves: what the other tests build on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "process.h"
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

} // namespace
