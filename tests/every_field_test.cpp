// ntscope-decode's every-field mode and its videos, as a user runs them on a capture of the
// simulated scope's moving test card; and the clock that keeps a video's time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "files/capture_file.h"
#include "files/png_file.h"
#include "independent_ntsc.h"
#include "pipeline/field_slots.h"
#include "process.h"
#include "test_files.h"

namespace {

process_result decode(std::vector<std::string> arguments) {
    process_options o;
    o.arguments = {NTSCOPE_DECODE};
    o.arguments.insert(o.arguments.end(), arguments.begin(), arguments.end());
    return run_process(o, 60);
}

process_result shell(const std::string &command) {
    process_options o;
    o.arguments = {"/bin/sh", "-c", command};
    return run_process(o, 60);
}

// ffprobe's stream entries, counting the frames, as key=value.
std::map<std::string, std::string> probe(const std::string &video) {
    const process_result r =
        shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
              "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames,field_order,"
              "sample_aspect_ratio -of default=noprint_wrappers=1 '" + video + "'");
    std::map<std::string, std::string> entries;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
}

// The parities of the "Field N: parity P" lines, in order.
std::vector<int> parities_of(const std::string &out) {
    std::vector<int> parities;
    const std::regex field_line(R"(^Field (\d+): parity ([01])$)");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, field_line)) {
            EXPECT_EQ(std::stoul(m[1]), parities.size() + 1) << line;
            parities.push_back(std::stoi(m[2]));
        }
    }
    return parities;
}

long long frames_in_summary(const std::string &out) {
    std::smatch m;
    const std::regex summary(R"((\d+) frames in )");
    return std::regex_search(out, m, summary) ? std::stoll(m[1]) : -1;
}

// Two seconds of the moving test card at 150 ns, recorded once for all the cases.
class EveryField : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        capture = temporary("card.wav");
        process_options o;
        o.arguments = {NTSCOPE_RECORD, "--force", capture, "150", "2"};
        o.environment = {{"NTSCOPE_SIM_SOURCE", "testcard"}, {"NTSCOPE_SIM_PACE", "fast"}};
        const process_result r = run_process(o, 60);
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    }
    static void TearDownTestSuite() { std::remove(capture.c_str()); }
    static std::string capture;
};
std::string EveryField::capture;

TEST_F(EveryField, EveryFieldOfTheCaptureInOrder) {
    const std::string picture = temporary("every.png");
    for (const char *lock : {"exact", "tolerant"}) {
        SCOPED_TRACE(lock);
        const process_result r = decode({"--force", "--every-field", "--lock", lock, capture, picture});
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        // 2 s hold 119.9 fields; the first begins after the capture's first vertical interval.
        const std::vector<int> parities = parities_of(r.out);
        EXPECT_GE(parities.size(), 118u);
        EXPECT_LE(parities.size(), 120u);
        for (size_t k = 1; k < parities.size(); ++k)
            ASSERT_NE(parities[k], parities[k - 1]) << "field " << k + 1;
        EXPECT_NE(r.out.find(std::to_string(parities.size()) +
                             " fields from 13333333 samples, 0 not whole, 0 out of turn, 0 "
                             "missing; the picture is in " + picture + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(exists(picture));
    }
    std::remove(picture.c_str());
}

TEST_F(EveryField, FramesFolderGetsAPictureAfterEveryField) {
    const std::string folder = temporary("fields"), picture = temporary("frames.png");
    const process_result r = decode({"--every-field", "--frames", folder, capture, picture});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    const size_t fields = parities_of(r.out).size();
    ASSERT_GT(fields, 100u);
    char last[32], after[32];
    std::snprintf(last, sizeof last, "/field-%04zu.png", fields);
    std::snprintf(after, sizeof after, "/field-%04zu.png", fields + 1);
    EXPECT_TRUE(exists(folder + "/field-0001.png"));
    EXPECT_TRUE(exists(folder + last));
    EXPECT_FALSE(exists(folder + after));
    remove_folder(folder);
    std::remove(picture.c_str());
}

TEST_F(EveryField, VideosOfWovenFrames) {
    const struct {
        const char *name, *codec, *pixels;
    } cases[] = {{"card.mkv", "ffv1", "gray"},
                 {"card.mp4", "h264", "yuv420p"},
                 {"Card.MKV", "ffv1", "gray"}};
    for (const auto &c : cases) {
        const std::string video = temporary(c.name), picture = temporary("video.png");
        const process_result r = decode({"--video", video, capture, picture});
        ASSERT_TRUE(r.exited && r.status == 0) << c.name << ": " << r.err;
        const size_t fields = parities_of(r.out).size();
        const long long frames = frames_in_summary(r.out);
        // Two fields a frame; an unpaired last field is left out.
        EXPECT_EQ(frames, static_cast<long long>(fields / 2)) << r.out;
        const std::map<std::string, std::string> p = probe(video);
        EXPECT_EQ(p.at("codec_name"), c.codec) << c.name;
        EXPECT_EQ(p.at("pix_fmt"), c.pixels) << c.name;
        EXPECT_EQ(p.at("width"), "800") << c.name;
        EXPECT_EQ(p.at("height"), "508") << c.name;
        EXPECT_EQ(p.at("r_frame_rate"), "30000/1001") << c.name;
        EXPECT_EQ(p.at("nb_read_frames"), std::to_string(frames)) << c.name;
        // 52.66 µs of active line at 150 ns, two pixels a sample, shown 4:3 beside 480 lines.
        EXPECT_EQ(p.at("sample_aspect_ratio"), "2400:2633") << c.name;
        // Interlaced, the first field of the capture first.
        const std::string order = parities_of(r.out).front() == 0 ? "tt" : "bb";
        EXPECT_EQ(p.at("field_order"), order) << c.name;
        std::remove(video.c_str());
        std::remove(picture.c_str());
    }
}

// The video follows the picture: fitted frames are the active part, 640 x 480 with square
// pixels; colour is coded with its chroma at every pixel in FFV1, as players want it in H.264.
TEST_F(EveryField, VideosOfTheOtherPictures) {
    const std::string bars = temporary("bars.wav");
    process_options o;
    o.arguments = {NTSCOPE_RECORD, "--force", bars, "75", "0.3"};
    o.environment = {{"NTSCOPE_SIM_SOURCE", "colourbars"}, {"NTSCOPE_SIM_PACE", "fast"}};
    ASSERT_TRUE(run_process(o, 60).status == 0);
    const struct {
        std::string capture;
        std::vector<std::string> picture;
        const char *name, *codec, *pixels;
    } cases[] = {
        {bars, {"--picture", "fit", "--chroma", "colour"}, "colour.mkv", "ffv1", "yuv444p"},
        {bars, {"--picture", "fit", "--chroma", "colour"}, "colour.mp4", "h264", "yuv420p"},
        // Beyond 100 ns colour is the trap's grey.
        {capture, {"--picture", "fit", "--chroma", "colour"}, "grey.mkv", "ffv1", "gray"},
    };
    for (const auto &c : cases) {
        const std::string video = temporary(c.name), picture = temporary("other.png");
        std::vector<std::string> arguments = c.picture;
        arguments.insert(arguments.end(), {"--force", "--video", video, c.capture, picture});
        const process_result r = decode(arguments);
        ASSERT_TRUE(r.exited && r.status == 0) << c.name << ": " << r.err;
        EXPECT_GT(frames_in_summary(r.out), 0) << r.out;
        const std::map<std::string, std::string> p = probe(video);
        EXPECT_EQ(p.at("codec_name"), c.codec) << c.name;
        EXPECT_EQ(p.at("pix_fmt"), c.pixels) << c.name;
        EXPECT_EQ(p.at("width"), "640") << c.name;
        EXPECT_EQ(p.at("height"), "480") << c.name;
        EXPECT_EQ(p.at("sample_aspect_ratio"), "1:1") << c.name;
        if (std::string(c.pixels) != "gray") {
            // The yellow bar, the second of seven, in the last frame: red and green, no blue.
            const process_result rgb = shell(
                "ffmpeg -v error -sseof -0.1 -i '" + video +
                "' -vf crop=8:8:137:100,scale=1:1 -frames:v 1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
            std::istringstream values(rgb.out);
            int red = 0, green = 0, blue = 0;
            values >> red >> green >> blue;
            EXPECT_GT(red, 150) << c.name << ": " << rgb.out;
            EXPECT_GT(green, 150) << c.name;
            EXPECT_LT(blue, 60) << c.name;
        }
        std::remove(video.c_str());
        std::remove(picture.c_str());
    }
    std::remove(bars.c_str());
}

// Frame k of a video is the picture as the field of slot 2k + 1 left it: on the moving card,
// the field picture after field 2k + 2 (every slot has its field), row for row.
TEST_F(EveryField, EachFrameIsThePictureAfterItsSecondField) {
    const std::string video = temporary("weaves.mkv"), picture = temporary("weaves.png"),
                      frames = temporary("weaves"), raw = temporary("weaves.gray");
    const process_result r =
        decode({"--force", "--video", video, "--frames", frames, capture, picture});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    ASSERT_NE(r.out.find(" 0 out of turn, 0 missing"), std::string::npos) << r.out;
    ASSERT_EQ(shell("ffmpeg -v error -y -i '" + video + "' -f rawvideo -pix_fmt gray '" + raw +
                    "'").status,
              0);
    const std::string bytes = read_file(raw);
    constexpr size_t width = 800, rows = 508, frame_bytes = width * rows;
    ASSERT_GE(bytes.size(), 4 * frame_bytes);
    for (size_t k = 0; k < 4; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/field-%04zu.png", 2 * k + 2);
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(read_png(frames + name, &pixels, &w, &h, &error)) << error;
        size_t differ = 0;
        for (size_t i = 0; i < frame_bytes; ++i)
            differ += static_cast<uint8_t>(bytes[k * frame_bytes + i]) != (pixels[i] & 0xff);
        EXPECT_EQ(differ, 0u) << "frame " << k << " against the picture after field " << 2 * k + 2;
    }
    remove_folder(frames);
    for (const std::string &path : {video, picture, raw})
        std::remove(path.c_str());
}

TEST_F(EveryField, AStreamOnStandardOutputForFfmpeg) {
    const std::string video = temporary("piped.mkv"), picture = temporary("piped.png"),
                      log = temporary("piped.log");
    const process_result r = shell(std::string(NTSCOPE_DECODE) + " --every-field --video - '" +
                                   capture + "' '" + picture + "' 2>'" + log +
                                   "' | ffmpeg -v error -i - -c:v ffv1 '" + video + "'");
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    // The program's own lines went to standard error, the video alone down the pipe.
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("Treshold set at"), std::string::npos) << said;
    const long long frames = frames_in_summary(said);
    ASSERT_GT(frames, 50) << said;
    const std::map<std::string, std::string> p = probe(video);
    EXPECT_EQ(p.at("pix_fmt"), "gray");
    EXPECT_EQ(p.at("nb_read_frames"), std::to_string(frames));
    EXPECT_EQ(p.at("sample_aspect_ratio"), "2400:2633");
    for (const std::string &path : {video, picture, log})
        std::remove(path.c_str());
}

// A dropout of 50 ms (three fields) in the middle: the frames keep the signal's time, the fields
// missing repeated and counted.
TEST_F(EveryField, MissingFieldsKeepTheVideosTime) {
    std::vector<int16_t> samples;
    uint32_t interval = 0;
    std::string error;
    ASSERT_TRUE(read_capture(capture, &samples, &interval, &error)) << error;
    const size_t dropout = 50000000 / interval;
    std::fill(samples.begin() + 6000000, samples.begin() + 6000000 + dropout, int16_t{0});
    const std::string damaged = temporary("dropout.wav"), video = temporary("dropout.mkv"),
                      picture = temporary("dropout.png");
    capture_writer writer;
    ASSERT_TRUE(open_capture(damaged, interval, true, &writer, &error) &&
                write_capture(&writer, samples.data(), static_cast<uint32_t>(samples.size()), &error) &&
                close_capture(&writer, &error))
        << error;

    const process_result clean = decode({"--video", video, capture, picture});
    ASSERT_TRUE(clean.exited && clean.status == 0) << clean.err;
    std::remove(video.c_str());
    const process_result r = decode({"--force", "--video", video, damaged, picture});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(, (\d+) missing \(repeated\))"))) << r.out;
    const int missing = std::stoi(m[1]);
    EXPECT_GE(missing, 3);
    EXPECT_LE(missing, 5);
    // The field pieced together across the dropout is left out: its slot is one of the missing.
    EXPECT_NE(r.out.find(", 1 out of turn, "), std::string::npos) << r.out;
    EXPECT_EQ(parities_of(r.out).size() + static_cast<size_t>(missing), parities_of(clean.out).size());
    EXPECT_EQ(frames_in_summary(r.out), frames_in_summary(clean.out));
    EXPECT_EQ(probe(video).at("nb_read_frames"), std::to_string(frames_in_summary(r.out)));
    for (const std::string &path : {damaged, video, picture})
        std::remove(path.c_str());
}

// A non-interlaced source (262 lines a field, its line rate off the standard's) gives a
// progressive video, a whole picture a frame at the field rate its own lines measure: from the
// simulated scope and from the independent generator, with the exact lock in fit and the
// tolerant lock in either picture. Each frame's two rows of a line are alike.
TEST(NonInterlacedVideo, ProgressiveAtTheSourcesFieldRate) {
    constexpr double interval_ns = 150, seconds = 1;
    struct source {
        const char *name;
        double line_ppm;
        bool simulated; // the simulated scope's, or else the independent generator's
    };
    const source sources[] = {{"simulated, +700 ppm", 700, true},
                              {"simulated, -1000 ppm", -1000, true},
                              {"independent, +700 ppm", 700, false}};
    struct way {
        const char *lock, *picture;
        size_t width, rows; // the frame's, whose rows 2k and 2k + 1 hold a line
    };
    const way ways[] = {{"exact", "fit", 640, 480},
                        {"tolerant", "fit", 640, 480},
                        {"tolerant", "samples", 800, 508}};
    for (const source &src : sources) {
        const std::string capture = temporary("progressive.wav");
        if (src.simulated) {
            process_options o;
            o.arguments = {NTSCOPE_RECORD, "--force", capture, "150", "1"};
            o.environment = {{"NTSCOPE_SIM_SCAN", "progressive"},
                             {"NTSCOPE_SIM_LINE_PPM", std::to_string(src.line_ppm)},
                             {"NTSCOPE_SIM_PACE", "fast"}};
            const process_result r = run_process(o, 60);
            ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        } else {
            independent_ntsc_options o;
            o.interval_ns = interval_ns;
            o.line_ppm = src.line_ppm;
            o.progressive = true;
            o.start_ns = independent_ntsc_0h_ns(o, 100);
            const std::vector<int16_t> samples =
                independent_ntsc_block(o, static_cast<size_t>(seconds * 1e9 / interval_ns));
            capture_writer writer;
            std::string error;
            ASSERT_TRUE(open_capture(capture, static_cast<uint32_t>(interval_ns), true, &writer,
                                     &error) &&
                        write_capture(&writer, samples.data(),
                                      static_cast<uint32_t>(samples.size()), &error) &&
                        close_capture(&writer, &error))
                << error;
        }
        // 262 lines of the line period the source runs at.
        const double field_rate = (1 + src.line_ppm * 1e-6) * 1e9 / (262 * independent_ntsc::line_ns);
        for (const way &w : ways) {
            const std::string which = std::string(src.name) + ", " + w.lock + " lock, " + w.picture;
            const std::string video = temporary("progressive.mkv"), picture = temporary("progressive.png"),
                              raw = temporary("progressive.gray");
            const process_result r = decode({"--force", "--video", video, "--lock", w.lock,
                                             "--picture", w.picture, capture, picture});
            ASSERT_TRUE(r.exited && r.status == 0) << which << ": " << r.err;
            const size_t fields = parities_of(r.out).size();
            EXPECT_GE(fields, static_cast<size_t>(field_rate * seconds) - 2) << which << ": " << r.out;
            EXPECT_NE(r.out.find(" 0 out of turn, 0 missing"), std::string::npos) << which << ": " << r.out;
            // A frame a field.
            EXPECT_EQ(frames_in_summary(r.out), static_cast<long long>(fields)) << which << ": " << r.out;
            const std::map<std::string, std::string> p = probe(video);
            EXPECT_EQ(p.at("field_order"), "progressive") << which;
            EXPECT_EQ(p.at("nb_read_frames"), std::to_string(fields)) << which;
            const std::string rate = p.at("r_frame_rate");
            const size_t slash = rate.find('/');
            ASSERT_NE(slash, std::string::npos) << which << ": " << rate;
            const double frames_a_second = std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
            std::printf("%s: %zu fields, %s frames a second (%.4f), the source's %.4f\n",
                        which.c_str(), fields, rate.c_str(), frames_a_second, field_rate);
            // Within 0.1 ‰: the standard's 59.94, or 262 lines of its line period (60.05), are
            // off by 0.7 ‰ and more.
            EXPECT_NEAR(frames_a_second, field_rate, 1e-4 * field_rate) << which << ": " << rate;
            ASSERT_EQ(shell("ffmpeg -v error -y -i '" + video + "' -f rawvideo -pix_fmt gray '" +
                            raw + "'").status,
                      0);
            const std::string bytes = read_file(raw);
            const size_t frame_bytes = w.width * w.rows;
            ASSERT_EQ(bytes.size(), fields * frame_bytes) << which;
            size_t unlike = 0;
            for (size_t f = 0; f < fields; ++f)
                for (size_t row = 0; row + 1 < w.rows; row += 2)
                    unlike += bytes.compare(f * frame_bytes + row * w.width, w.width, bytes,
                                            f * frame_bytes + (row + 1) * w.width, w.width) != 0;
            EXPECT_EQ(unlike, 0u) << which << ": rows of a line that differ";
            for (const std::string &path : {video, picture, raw})
                std::remove(path.c_str());
        }
        std::remove(capture.c_str());
    }
}

TEST_F(EveryField, BadVideoOutputsAreRefusedBeforeAnyWork) {
    const std::string picture = temporary("refused.png"), taken = temporary("taken.mkv");
    { std::ofstream(taken) << "earlier work"; }
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"--video", temporary("card.avi"), capture, picture},
         "the name must end in .mkv (FFV1, lossless) or .mp4 (H.264), or be - (YUV4MPEG2 on "
         "standard output)"},
        {{"--video", taken, capture, picture}, "exists already: give --force to replace it"},
    };
    for (const auto &c : cases) {
        const process_result r = decode(c.arguments);
        EXPECT_TRUE(r.exited && r.status == 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(exists(picture));
        EXPECT_FALSE(exists(temporary("card.avi")));
    }
    std::ifstream kept(taken);
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "earlier work");
    std::remove(taken.c_str());
}

// Field ends at 150 ns: 262.5 lines of 63.5556 µs are 111,222.3 samples.
struct slots_case {
    const char *name;
    std::vector<std::pair<int64_t, int32_t>> fields; // where each ended, and its parity
    std::vector<int64_t> slots;
    std::vector<bool> in_turn;
};

std::ostream &operator<<(std::ostream &out, const slots_case &c) { return out << c.name; }

class FieldSlots : public ::testing::TestWithParam<slots_case> {};

TEST_P(FieldSlots, EachFieldInItsSlot) {
    field_slots slots;
    start_field_slots(&slots, 150);
    std::vector<int64_t> got;
    std::vector<bool> in_turn;
    for (const auto &f : GetParam().fields) {
        bool t = false;
        got.push_back(place_field(&slots, f.first, f.second, &t));
        in_turn.push_back(t);
    }
    EXPECT_EQ(got, GetParam().slots);
    EXPECT_EQ(in_turn, GetParam().in_turn);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, FieldSlots,
    ::testing::Values(
        // Fields end 262 and 263 lines apart in turn.
        slots_case{"Unbroken", {{1000, 1}, {112060, 0}, {223282, 1}, {334505, 0}}, {0, 1, 2, 3},
                   {true, true, true, true}},
        slots_case{"OneMissing", {{1000, 1}, {112060, 0}, {334505, 0}, {445727, 1}}, {0, 1, 3, 4},
                   {true, true, true, true}},
        slots_case{"ThreeMissing", {{1000, 0}, {445889, 0}}, {0, 4}, {true, true}},
        // One field period on, but of the parity just shown: left out, its slot empty.
        slots_case{"OutOfTurnIsLeftOut", {{1000, 1}, {112060, 1}, {223282, 1}}, {0, 1, 2},
                   {true, false, true}},
        // Twice in a row: the fields have moved by a slot.
        slots_case{"TwiceOutOfTurnMovesOn", {{1000, 1}, {112060, 1}, {223282, 0}, {334505, 1}},
                   {0, 1, 3, 4}, {true, false, true, true}},
        // Too soon after the last (a glitch's short field): still the next slot.
        slots_case{"TooSoon", {{1000, 1}, {20000, 0}}, {0, 1}, {true, true}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
