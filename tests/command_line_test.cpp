// The capture tools' command lines, read as getopt_long reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/decode_options.h"
#include "record/record_options.h"

namespace {

// argv as the programs receive it: writable strings, the program's name first.
struct arguments {
    std::vector<std::string> texts;
    std::vector<char *> pointers;
    explicit arguments(std::vector<std::string> given) : texts(std::move(given)) {
        texts.insert(texts.begin(), "program");
        for (std::string &t : texts)
            pointers.push_back(&t[0]);
        pointers.push_back(nullptr);
    }
    int count() const { return static_cast<int>(texts.size()); }
};

TEST(DecodeOptions, OptionsAnywhereInEitherFormAndFilesAfterTheDoubleDash) {
    const struct {
        std::vector<std::string> given;
        std::string capture, out, frames;
        int32_t align;
        bool force;
    } cases[] = {
        {{"c.wav"}, "c.wav", "c.png", "", 0, false},
        {{"dir.d/capture"}, "dir.d/capture", "dir.d/capture.png", "", 0, false},
        {{"--align", "1", "c.flac", "o.png"}, "c.flac", "o.png", "", 1, false},
        {{"--align=-3", "c.flac"}, "c.flac", "c.png", "", -3, false},
        {{"c.wav", "o.png", "--force", "--frames=f"}, "c.wav", "o.png", "f", 0, true},
        {{"c.wav", "--frames", "f", "o.png"}, "c.wav", "o.png", "f", 0, false},
        {{"--", "--align"}, "--align", "--align.png", "", 0, false},
        {{"--force", "--", "-c.wav", "-o.png"}, "-c.wav", "-o.png", "", 0, true},
        {{"--al", "2", "c.wav"}, "c.wav", "c.png", "", 2, false},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        decode_options o;
        std::string error;
        ASSERT_EQ(parse_decode_options(a.count(), a.pointers.data(), &o, &error), decode_run)
            << c.given[0] << ": " << error;
        EXPECT_EQ(o.capture, c.capture);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.frames_dir, c.frames);
        EXPECT_EQ(o.align_counter, c.align);
        EXPECT_EQ(o.force, c.force);
    }
}

TEST(DecodeOptions, PictureAndChromaModes) {
    const struct {
        std::vector<std::string> given;
        picture_mode picture;
        chroma_mode chroma;
    } cases[] = {
        {{"c.wav"}, picture_mode::samples, chroma_mode::keep},
        {{"--picture", "fit", "c.wav"}, picture_mode::fit, chroma_mode::keep},
        {{"c.wav", "--chroma=trap"}, picture_mode::samples, chroma_mode::trap},
        {{"--chroma", "colour", "--picture=samples", "c.wav"}, picture_mode::samples,
         chroma_mode::colour},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        decode_options o;
        std::string error;
        ASSERT_EQ(parse_decode_options(a.count(), a.pointers.data(), &o, &error), decode_run)
            << error;
        EXPECT_EQ(o.picture, c.picture);
        EXPECT_EQ(o.chroma, c.chroma);
    }
}

TEST(DecodeOptions, Lock) {
    const struct {
        std::vector<std::string> given;
        lock_kind lock;
    } cases[] = {
        {{"c.wav"}, lock_exact},
        {{"--lock", "tolerant", "c.wav"}, lock_tolerant},
        {{"c.wav", "--lock=exact"}, lock_exact},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        decode_options o;
        std::string error;
        ASSERT_EQ(parse_decode_options(a.count(), a.pointers.data(), &o, &error), decode_run)
            << error;
        EXPECT_EQ(o.lock, c.lock);
    }
}

TEST(DecodeOptions, HelpVersionAndRefusalsNamingWhatIsWrong) {
    const struct {
        std::vector<std::string> given;
        decode_command command;
        std::string error;
    } cases[] = {
        {{"--help"}, decode_help, ""},
        {{"c.wav", "-h"}, decode_help, ""},
        {{"--version", "c.wav"}, decode_version, ""},
        {{}, decode_refused, "no capture file given"},
        {{"--frob", "c.wav"}, decode_refused, "unknown option '--frob'"},
        {{"-x", "c.wav"}, decode_refused, "unknown option '-x'"},
        {{"c.wav", "--align"}, decode_refused, "option '--align' needs a value"},
        {{"--align", "x", "c.wav"}, decode_refused, "--align takes a whole number, not 'x'"},
        {{"--align=99999999999", "c.wav"}, decode_refused,
         "--align takes a whole number, not '99999999999'"},
        {{"--force=yes", "c.wav"}, decode_refused, "option '--force' takes no value"},
        {{"c.wav", "o.png", "more"}, decode_refused, "unexpected argument 'more'"},
        {{"--picture", "fitted", "c.wav"}, decode_refused,
         "--picture takes samples or fit, not 'fitted'"},
        {{"--chroma=color", "c.wav"}, decode_refused,
         "--chroma takes keep, trap or colour, not 'color'"},
        {{"--lock", "loose", "c.wav"}, decode_refused, "--lock takes exact or tolerant, not 'loose'"},
        {{"c.wav", "--lock"}, decode_refused, "option '--lock' needs a value"},
        {{"--frames", "", "c.wav"}, decode_refused, "--frames takes the name of a folder, not ''"},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        decode_options o;
        std::string error;
        EXPECT_EQ(parse_decode_options(a.count(), a.pointers.data(), &o, &error), c.command)
            << error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(RecordOptions, FileIntervalAndDurationWithOptionsAnywhere) {
    const struct {
        std::vector<std::string> given;
        std::string out;
        int32_t interval;
        double seconds;
        bool force;
    } cases[] = {
        {{"r.wav"}, "r.wav", 150, 0, false},
        {{"r.flac", "75", "0.5"}, "r.flac", 75, 0.5, false},
        {{"r.flac", "--force", "1000"}, "r.flac", 1000, 0, true},
        {{"--", "-r.wav", "2147483647", "3600"}, "-r.wav", 2147483647, 3600, false},
        {{"r.wav", "150", "1e2"}, "r.wav", 150, 100, false},
        // As long as the disk holds: a VHS tape's six hours.
        {{"r.flac", "150", "21600"}, "r.flac", 150, 21600, false},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        record_options o;
        std::string error;
        ASSERT_EQ(parse_record_options(a.count(), a.pointers.data(), &o, &error), record_run)
            << c.given[0] << ": " << error;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.interval_ns, c.interval);
        EXPECT_EQ(o.seconds, c.seconds);
        EXPECT_EQ(o.force, c.force);
    }
}

TEST(RecordOptions, HelpVersionAndRefusalsNamingWhatIsWrong) {
    const std::string bad_interval = "': expected a positive whole number of nanoseconds, up to "
                                     "2147483647";
    const std::string bad_duration = "': expected a decimal number of seconds above 0";
    const struct {
        std::vector<std::string> given;
        record_command command;
        std::string error;
    } cases[] = {
        {{"-h"}, record_help, ""},
        {{"r.wav", "--version"}, record_version, ""},
        {{}, record_refused, "no capture file given"},
        {{"--frob", "r.wav"}, record_refused, "unknown option '--frob'"},
        {{"r.wav", "-5"}, record_refused, "unknown option '-5'"},
        {{"r.wav", "abc"}, record_refused, "Invalid sample interval 'abc" + bad_interval},
        {{"r.wav", "150abc"}, record_refused, "Invalid sample interval '150abc" + bad_interval},
        {{"r.wav", "0"}, record_refused, "Invalid sample interval '0" + bad_interval},
        {{"r.wav", "2147483648"}, record_refused,
         "Invalid sample interval '2147483648" + bad_interval},
        {{"r.wav", "150", "0"}, record_refused, "Invalid duration '0" + bad_duration},
        {{"r.wav", "150", "2x"}, record_refused, "Invalid duration '2x" + bad_duration},
        {{"r.wav", "150", "0x1p3"}, record_refused, "Invalid duration '0x1p3" + bad_duration},
        {{"r.wav", "150", "inf"}, record_refused, "Invalid duration 'inf" + bad_duration},
        {{"r.wav", "150", "1", "x"}, record_refused, "unexpected argument 'x'"},
    };
    for (const auto &c : cases) {
        arguments a(c.given);
        record_options o;
        std::string error;
        EXPECT_EQ(parse_record_options(a.count(), a.pointers.data(), &o, &error), c.command)
            << error;
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
