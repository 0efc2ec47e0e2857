// A recording of the still card, replayed once at full pace in the viewer's real window on an
// Xvfb server, ends showing exactly the picture that ntscope-decode makes of it in either field
// mode: both start from black and see the same blocks, or the same fields, the last of each
// parity shown.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "replay_window.h"
#include "test_files.h"
#include "x11_support.h"

namespace {

std::string display_name;
pid_t xvfb_pid = -1;

struct replay_case {
    const char *fields;                  // NTSCOPE_FIELDS
    std::vector<std::string> decoding;   // ntscope-decode's options for the same picture
};

std::ostream &operator<<(std::ostream &out, const replay_case &c) { return out << c.fields; }

class ReplayedCapture : public ::testing::TestWithParam<replay_case> {
protected:
    static void SetUpTestSuite() { display_name = start_xvfb(&xvfb_pid); }
    static void TearDownTestSuite() { stop_xvfb(xvfb_pid); }
    void SetUp() override { ASSERT_FALSE(display_name.empty()) << "Xvfb did not start"; }
};

TEST_P(ReplayedCapture, ShowsWhatTheDecoderMakesOfIt) {
    const replay_case &c = GetParam();
    const std::string capture = temporary(std::string(c.fields) + ".flac"),
                      decoded = temporary(std::string(c.fields) + ".png");
    // 0.6 s at 150 ns is 4,000,000 samples: the calibration block and seven whole blocks.
    std::vector<uint32_t> expected;
    std::string failure;
    ASSERT_TRUE(record_still_card(NTSCOPE_RECORD, capture, "0.6", &failure)) << failure;
    ASSERT_TRUE(decoded_picture(NTSCOPE_DECODE, c.decoding, capture, decoded, &expected, &failure))
        << failure;

    process_options viewer;
    viewer.arguments = {NTSCOPE_VIEWER};
    viewer.environment = {{"DISPLAY", display_name}, {"NTSCOPE_FIELDS", c.fields}};
    viewer.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    const replay_result r = replay_once(display_name, viewer, capture);
    ASSERT_TRUE(r.window_found && r.grabbed) << r.viewer.err;
    EXPECT_TRUE(r.viewer.exited && r.viewer.status == 4) << r.viewer.err;
    EXPECT_NE(r.viewer.err.find(r.end_message), std::string::npos) << r.viewer.err;
    EXPECT_EQ(differing_pixels(r.shown, expected), 0u) << "pixels that differ from the decoder's picture";
    std::remove(capture.c_str());
    std::remove(decoded.c_str());
}

INSTANTIATE_TEST_SUITE_P(FieldModes, ReplayedCapture,
                         ::testing::Values(replay_case{"block", {}},
                                           replay_case{"every", {"--every-field"}}),
                         [](const ::testing::TestParamInfo<replay_case> &info) {
                             return std::string(info.param.fields);
                         });

} // namespace
