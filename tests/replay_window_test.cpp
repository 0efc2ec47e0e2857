// A recording of the still card, replayed once at full pace in the viewer's real window on an
// Xvfb server, ends showing exactly the picture that ntscope-decode makes of it in either field
// mode: both start from black and see the same blocks, or the same fields, the last of each
// parity shown.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "files/capture_file.h"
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

// A recording made while watching (NTSCOPE_RECORD) holds every value of the viewer's streaming
// run, the capture's samples after the calibration block, and decodes to the fields the window
// showed: on the moving test card, whose box tells each field from the next.
TEST_F(ReplayedCapture, ARecordingMadeWhileWatchingHoldsWhatTheWindowShowed) {
    const std::string capture = temporary("watched-source.flac"),
                      recording = temporary("watched.flac"), decoded = temporary("watched.png"),
                      report = temporary("watched-report");
    process_options record;
    record.arguments = {NTSCOPE_RECORD, "--force", capture, "150", "1"};
    record.environment = {{"NTSCOPE_SIM_SOURCE", "testcard"}, {"NTSCOPE_SIM_PACE", "fast"}};
    const process_result recorded = run_process(record, 30);
    ASSERT_TRUE(recorded.exited && recorded.status == 0) << recorded.err;

    process_options viewer;
    viewer.arguments = {NTSCOPE_VIEWER};
    viewer.environment = {{"DISPLAY", display_name},
                          {"NTSCOPE_FIELDS", "every"},
                          {"NTSCOPE_RECORD", recording},
                          {"NTSCOPE_SIM_REPORT", report}};
    viewer.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    const replay_result r = replay_once(display_name, viewer, capture);
    ASSERT_TRUE(r.window_found && r.grabbed) << r.viewer.err;
    EXPECT_TRUE(r.viewer.exited && r.viewer.status == 4) << r.viewer.err;

    std::vector<int16_t> source, held;
    uint32_t interval_ns = 0;
    std::string error;
    ASSERT_TRUE(read_capture(capture, &source, &interval_ns, &error)) << error;
    ASSERT_TRUE(read_capture(recording, &held, &interval_ns, &error)) << error;
    EXPECT_EQ(interval_ns, 150u);
    // Every value the scope served after the calibration block's 500,000, in order.
    std::ifstream in(report);
    std::stringstream served;
    served << in.rdbuf();
    EXPECT_NE(served.str().find("samples " + std::to_string(source.size()) + "\n"),
              std::string::npos)
        << served.str();
    ASSERT_EQ(held.size() + 500000, source.size());
    EXPECT_TRUE(std::equal(held.begin(), held.end(), source.begin() + 500000));
    EXPECT_NE(r.viewer.err.find("Recorded " ), std::string::npos) << r.viewer.err;
    EXPECT_NE(r.viewer.err.find(" (" + std::to_string(held.size()) +
                                " samples, one every 150 ns) to " + recording + "\n"),
              std::string::npos)
        << r.viewer.err;
    capture_reader reader;
    ASSERT_TRUE(open_capture_reader(recording, &reader, &error)) << error;
    EXPECT_TRUE(reader.gaps.known && reader.gaps.count == 0);
    close_capture_reader(&reader);

    std::vector<uint32_t> expected;
    ASSERT_TRUE(decoded_picture(NTSCOPE_DECODE, {"--every-field"}, recording, decoded, &expected,
                                &error))
        << error;
    // The decoder calibrates on the recording's first block, which is the capture's second: its
    // black and white may lie a converter step apart from the viewer's. The same fields then
    // give the same picture through another grey scale: each grey of the decoder's picture is
    // shown as one grey of the window, and a lighter one never darker. Other fields (the box
    // elsewhere) would show one grey of the decoder's as several.
    ASSERT_EQ(r.shown.size(), expected.size());
    std::map<uint32_t, uint32_t> shown_as;
    size_t mismatched = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const uint32_t decoded_grey = expected[i] & 0xFF, shown_grey = r.shown[i] & 0xFF;
        const auto found = shown_as.emplace(decoded_grey, shown_grey).first;
        mismatched += found->second != shown_grey;
    }
    EXPECT_EQ(mismatched, 0u) << "pixels of a decoded grey that the window shows otherwise";
    EXPECT_GT(shown_as.size(), 10u);
    uint32_t darkest = 0;
    for (const auto &greys : shown_as) {
        EXPECT_GE(greys.second, darkest) << "decoded grey " << greys.first;
        darkest = greys.second;
    }
    for (const std::string &f : {capture, recording, decoded, report})
        std::remove(f.c_str());
}

} // namespace
