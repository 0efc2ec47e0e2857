// Writes the fuzzers' seed corpus: make_fuzz_seeds fuzz/corpus (from the repository's root:
// build/fuzz/make_fuzz_seeds fuzz/corpus). The files it writes are committed, and a test
// (fuzz_seeds_are_current) writes them again and compares: run it when an input format or a
// seed changes.
#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/capture_file.h"
#include "capture_kinds.h"
#include "independent_ntsc.h"

namespace {

// An NTSC-like signal on the scale of the scope's values: sync tips well below blanking, the
// picture from black to white.
constexpr int16_t sync_level = -8000, blank_level = 0, black_level = 1000, white_level = 12000;
constexpr int32_t slicing_level = -4000;

int32_t samples_for(double microseconds, int32_t interval_ns) {
    return static_cast<int32_t>(std::lround(microseconds * 1000.0 / interval_ns));
}

void append(std::vector<int16_t> *s, int16_t level, int32_t length) {
    s->insert(s->end(), static_cast<size_t>(length), level);
}

// A line: its 4.7 µs sync pulse, then 58.86 µs of picture, a ramp from black to white.
void line(std::vector<int16_t> *s, int32_t interval_ns) {
    append(s, sync_level, samples_for(4.7, interval_ns));
    const int32_t high = samples_for(58.86, interval_ns);
    for (int32_t i = 0; i < high; ++i)
        s->push_back(static_cast<int16_t>(black_level + (white_level - black_level) * i / high));
}

// Equalising pulses: 2.3 µs low, 29.48 µs high.
void equalizing(std::vector<int16_t> *s, int32_t interval_ns, int pulses) {
    for (int i = 0; i < pulses; ++i) {
        append(s, sync_level, samples_for(2.3, interval_ns));
        append(s, blank_level, samples_for(29.48, interval_ns));
    }
}

// Broad pulses: 27.08 µs low, then a 4.7 µs serration.
void broad(std::vector<int16_t> *s, int32_t interval_ns, int pulses) {
    for (int i = 0; i < pulses; ++i) {
        append(s, sync_level, samples_for(27.08, interval_ns));
        append(s, blank_level, samples_for(4.7, interval_ns));
    }
}

// Three lines, the vertical interval (after a half line for the even field), the line that
// starts the field, `lines` more, and the start of the next interval.
std::vector<int16_t> field(int32_t interval_ns, bool after_half_line, int lines) {
    std::vector<int16_t> s;
    for (int i = 0; i < 3; ++i)
        line(&s, interval_ns);
    if (after_half_line) {
        append(&s, sync_level, samples_for(4.7, interval_ns));
        append(&s, blank_level, samples_for(27.08, interval_ns));
    }
    equalizing(&s, interval_ns, 6);
    broad(&s, interval_ns, 6);
    equalizing(&s, interval_ns, 6);
    for (int i = 0; i < 1 + lines; ++i)
        line(&s, interval_ns);
    equalizing(&s, interval_ns, 2);
    return s;
}

void put_int32(std::vector<uint8_t> *bytes, int32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes->push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

void put_samples(std::vector<uint8_t> *bytes, const std::vector<int16_t> &samples) {
    for (const int16_t v : samples) {
        bytes->push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
        bytes->push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f)) {
        std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
        std::exit(1);
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

// fuzz_decoder's input: treshold, black, white, interval, options, samples.
void decoder_seed(const std::string &path, int32_t interval_ns, int32_t options,
                  const std::vector<int16_t> &samples) {
    std::vector<uint8_t> bytes;
    for (const int32_t v : {slicing_level, int32_t{black_level}, int32_t{white_level},
                            interval_ns, options})
        put_int32(&bytes, v);
    put_samples(&bytes, samples);
    write_file(path, bytes);
}

// fuzz_stream_decoder's input: fuzz_decoder's, with the seed of the chunk sizes after the
// options.
void stream_decoder_seed(const std::string &path, int32_t interval_ns, int32_t options,
                         uint32_t chunk_seed, const std::vector<int16_t> &samples) {
    std::vector<uint8_t> bytes;
    for (const int32_t v : {slicing_level, int32_t{black_level}, int32_t{white_level},
                            interval_ns, options, static_cast<int32_t>(chunk_seed)})
        put_int32(&bytes, v);
    put_samples(&bytes, samples);
    write_file(path, bytes);
}

// fuzz_picture's input: fuzz_decoder's, then the pictures' interval and the modes (bit 0 fit,
// bits 1-6 modulo 3 keep, trap, colour, bit 7 the tolerant lock).
// The levels are those of the seeds' own signal unless given.
struct seed_levels {
    int32_t slicing, black, white;
};
constexpr seed_levels own_levels{slicing_level, black_level, white_level};
// The independent generator's on the scope's scale (8-bit codes of ±5 V, times 256, 1 V from
// sync tip to white, the tip at -1792): the slicing level 33 IRE below blanking, clear of the
// codes its edges pass through on their way to the tip, black 7.5 IRE and white 100 IRE above
// blanking.
constexpr seed_levels independent_levels{-1500, 351, 4681};

void picture_seed(const std::string &path, int32_t interval_ns, int32_t options,
                  int32_t picture_interval_ns, uint8_t modes, const std::vector<int16_t> &samples,
                  seed_levels levels = own_levels) {
    std::vector<uint8_t> bytes;
    for (const int32_t v : {levels.slicing, levels.black, levels.white, interval_ns, options,
                            picture_interval_ns})
        put_int32(&bytes, v);
    bytes.push_back(modes);
    put_samples(&bytes, samples);
    write_file(path, bytes);
}

// NTSC-M frames with every pulse at its exact time (a line is not a whole number of samples),
// on the converter's codes, as the tolerant lock holds them to: field 1, then field 2, then the
// interval of the next field 1.
std::vector<int16_t> exact_frames(int32_t interval_ns, int frames) {
    const double half_line = 63555.556 / 2 / interval_ns;
    std::vector<int16_t> s;
    double t = 0;
    const auto piece = [&](double low_us, int16_t level, double halves) {
        const size_t start = s.size();
        const size_t low = static_cast<size_t>(samples_for(low_us, interval_ns));
        t += halves * half_line;
        for (size_t i = start; i < static_cast<size_t>(std::lround(t)); ++i)
            s.push_back(i - start < low ? sync_level : level);
    };
    const auto interval = [&] {
        for (int k = 0; k < 6; ++k)
            piece(2.3, blank_level, 1);
        for (int k = 0; k < 6; ++k)
            piece(27.1, blank_level, 1);
        for (int k = 0; k < 6; ++k)
            piece(2.3, blank_level, 1);
    };
    for (int k = 0; k < 3; ++k)
        piece(4.7, black_level, 2);
    for (int f = 0; f < frames; ++f) {
        interval();
        for (int k = 0; k < 253; ++k)
            piece(4.7, k % 2 ? white_level : black_level, 2);
        piece(4.7, black_level, 1);
        interval();
        piece(0, blank_level, 1);
        for (int k = 0; k < 253; ++k)
            piece(4.7, k % 3 ? white_level : black_level, 2);
    }
    interval();
    for (int k = 0; k < 3; ++k)
        piece(4.7, black_level, 2);
    for (int16_t &v : s)
        v = static_cast<int16_t>(v / 256 * 256);
    return s;
}

// The independent generator's signal (grey bars and a white box) at the interval, from 5 lines
// before field 1's vertical interval on, `lines` lines of it.
std::vector<int16_t> independent_frames(int32_t interval_ns, int lines) {
    independent_ntsc_options o;
    o.interval_ns = interval_ns;
    o.start_ns = -5 * independent_ntsc::line_ns;
    return independent_ntsc_block(o, static_cast<size_t>((lines + 5) * independent_ntsc::line_ns /
                                                         interval_ns));
}

// fuzz_tolerant_lock's input: interval, options, black steps, the seed of the chunk sizes,
// samples.
void tolerant_lock_seed(const std::string &path, int32_t interval_ns, int32_t options,
                        int32_t black_steps, uint32_t chunk_seed,
                        const std::vector<int16_t> &samples) {
    std::vector<uint8_t> bytes;
    for (const int32_t v : {interval_ns, options, black_steps, static_cast<int32_t>(chunk_seed)})
        put_int32(&bytes, v);
    put_samples(&bytes, samples);
    write_file(path, bytes);
}

// fuzz_calibration's input: the number of steps, the steps, samples.
void calibration_seed(const std::string &path, const std::vector<uint8_t> &steps,
                      const std::vector<int16_t> &samples) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(steps.size())};
    bytes.insert(bytes.end(), steps.begin(), steps.end());
    put_samples(&bytes, samples);
    write_file(path, bytes);
}

// A capture of a kind, written by the recorder's writer as the file itself (for
// fuzz_capture_file) or after a header of the target's (the others).
std::vector<uint8_t> capture_bytes(capture_kind kind, const std::vector<int16_t> &samples,
                                   uint32_t interval_ns, size_t cut, const std::string &stem) {
    std::vector<int16_t> held;
    const std::string path = write_capture_kind(stem, kind, samples, interval_ns, cut, &held);
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    int c;
    while (f && (c = std::fgetc(f)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    if (!f || std::fclose(f) != 0) {
        std::fprintf(stderr, "%s: cannot be read back\n", path.c_str());
        std::exit(1);
    }
    std::remove(path.c_str());
    return bytes;
}

void capture_seed(const std::string &path, capture_kind kind, const std::vector<int16_t> &samples,
                  uint32_t interval_ns, size_t cut = 0) {
    write_file(path, capture_bytes(kind, samples, interval_ns, cut, path + ".tmp"));
}

// fuzz_capture_reader's input: the seed of the stretches' sizes, where the first pass rewinds,
// the file.
void capture_reader_seed(const std::string &path, uint32_t chunk_seed, uint32_t rewind_at,
                         capture_kind kind, const std::vector<int16_t> &samples, size_t cut = 0) {
    std::vector<uint8_t> bytes;
    put_int32(&bytes, static_cast<int32_t>(chunk_seed));
    put_int32(&bytes, static_cast<int32_t>(rewind_at));
    const std::vector<uint8_t> file = capture_bytes(kind, samples, 150, cut, path + ".tmp");
    bytes.insert(bytes.end(), file.begin(), file.end());
    write_file(path, bytes);
}

struct replay_request {
    uint32_t first;
    uint16_t count;
};

// fuzz_replay's input: the kind, the flags, the samples a cut copy loses, the requests, the
// samples.
void replay_seed(const std::string &path, capture_kind kind, bool loop, uint16_t cut,
                 const std::vector<replay_request> &requests, const std::vector<int16_t> &samples) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(kind), static_cast<uint8_t>(loop ? 1 : 0),
                               static_cast<uint8_t>(cut), static_cast<uint8_t>(cut >> 8),
                               static_cast<uint8_t>(requests.size())};
    for (const replay_request &r : requests) {
        put_int32(&bytes, static_cast<int32_t>(r.first));
        bytes.push_back(static_cast<uint8_t>(r.count));
        bytes.push_back(static_cast<uint8_t>(r.count >> 8));
    }
    put_samples(&bytes, samples);
    write_file(path, bytes);
}

// fuzz_stream_queue's input: the mode, the interval, the seed of the values, the operations.
void stream_queue_seed(const std::string &path, bool block, int32_t interval_ns, uint32_t seed,
                       const std::vector<uint8_t> &operations) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(block ? 1 : 0)};
    put_int32(&bytes, interval_ns);
    put_int32(&bytes, static_cast<int32_t>(seed));
    bytes.insert(bytes.end(), operations.begin(), operations.end());
    write_file(path, bytes);
}

// A poll of the stream queue's driver: its count, its flags, its loss (times 13).
void poll_op(std::vector<uint8_t> *ops, uint16_t count, uint8_t flags, uint8_t loss) {
    ops->insert(ops->end(), {0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                             flags, loss});
}

// fuzz_command_lines' and fuzz_settings' input: a selector, then texts each ended by a zero byte.
void texts_seed(const std::string &path, uint8_t selector, const std::vector<std::string> &texts) {
    std::vector<uint8_t> bytes{selector};
    for (const std::string &t : texts) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.push_back(0);
    }
    write_file(path, bytes);
}

// A file read_capture refuses: more than one channel, or samples other than 16-bit.
void sound_seed(const std::string &path, int channels, int subtype,
                const std::vector<int16_t> &samples) {
    SF_INFO info = {};
    info.samplerate = 1000000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A float file's PEAK chunk carries the time it was written; without it the seed is the same
    // on every run.
    if (file)
        sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (!file || sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())) !=
                     static_cast<sf_count_t>(samples.size()) ||
        sf_close(file) != 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        std::exit(1);
    }
    std::printf("%s: %d channel(s), %zu samples\n", path.c_str(), channels, samples.size());
}

void make_folder(const std::string &path) {
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_FOLDER\n");
        return 1;
    }
    const std::string root = argv[1];
    for (const char *target :
         {"", "/decoder", "/stream_decoder", "/picture", "/tolerant_lock", "/calibration",
          "/capture_file", "/capture_reader", "/replay", "/stream_queue", "/command_lines",
          "/settings"})
        make_folder(root + target);

    // At 1 µs and 500 ns a whole field fits in a few tens of KB. 262 lines follow the first.
    const std::vector<int16_t> even = field(1000, true, 262);
    decoder_seed(root + "/decoder/even_field_1000ns", 1000, 0, even);
    decoder_seed(root + "/decoder/odd_field_500ns_odd_alignment", 500, 1, field(500, false, 262));
    // 100 lines and no next interval: the decoder runs out of data.
    std::vector<int16_t> cut = field(1000, false, 100);
    const int32_t equalizing_pulse = samples_for(2.3, 1000) + samples_for(29.48, 1000);
    cut.resize(cut.size() - 2 * static_cast<size_t>(equalizing_pulse));
    decoder_seed(root + "/decoder/short_block_1000ns", 1000, 0, cut);
    std::vector<int16_t> noise;
    for (int i = 0; i < 300; ++i)
        noise.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
    decoder_seed(root + "/decoder/noise_1ns", 1, -1, noise);

    // Two fields in a row, as a continuous signal has them; and one cut short by a glitch.
    std::vector<int16_t> two_fields = field(1000, false, 262);
    const std::vector<int16_t> second = field(1000, true, 262);
    two_fields.insert(two_fields.end(), second.begin(), second.end());
    stream_decoder_seed(root + "/stream_decoder/two_fields_1000ns", 1000, 0, 0x12345640u, two_fields);
    stream_decoder_seed(root + "/stream_decoder/two_fields_1000ns_odd_small_chunks", 1000, 1,
                        0x00000002u, two_fields);
    std::vector<int16_t> glitch = two_fields;
    glitch[glitch.size() / 4] = sync_level;
    stream_decoder_seed(root + "/stream_decoder/glitch_1000ns", 1000, 0, 0xABCDEF10u, glitch);
    stream_decoder_seed(root + "/stream_decoder/noise_1ns", 1, -1, 0x7, noise);

    // Fitted, trapped and coloured, resampled as if the field had been taken at 75 ns.
    picture_seed(root + "/picture/even_field_fit_colour_at_75ns", 1000, 0, 75, 1 | 2 << 1, even);
    picture_seed(root + "/picture/odd_field_samples_trap_odd_alignment", 500, 1, 500, 1 << 1,
                 field(500, false, 262));
    picture_seed(root + "/picture/even_field_fit_shifted_at_1000ns", 1000, -9, 1000, 1, even);
    picture_seed(root + "/picture/noise_1ns", 1, -1, 1, 1 | 2 << 1, noise);
    picture_seed(root + "/picture/even_field_tolerant_fit_colour_at_75ns", 1000, 0, 75,
                 0x80 | 1 | 2 << 1, even);
    // A field of a real signal at 150 ns, from the generator written apart from the decoder and
    // the simulated scope: from 5 lines before field 1's vertical interval to 5 lines into the
    // next one. Fitted by the exact lock, and trapped by the tolerant one.
    const std::vector<int16_t> real_field = independent_frames(150, 262 + 40);
    picture_seed(root + "/picture/independent_field_fit_at_150ns", 150, 0, 150, 1, real_field,
                 independent_levels);
    picture_seed(root + "/picture/independent_field_tolerant_fit_trap_at_150ns", 150, 0, 150,
                 0x80 | 1 | 1 << 1, real_field, independent_levels);
    // At 100 ns a line's samples, two pixels each, run past its row: in samples the rest is
    // drawn plain, by the grey table, for the next row to draw over.
    const std::vector<int16_t> real_field_100ns = independent_frames(100, 262 + 40);
    picture_seed(root + "/picture/independent_field_fit_colour_at_100ns", 100, 0, 100, 1 | 2 << 1,
                 real_field_100ns, independent_levels);
    picture_seed(root + "/picture/independent_field_samples_trap_at_100ns", 100, 0, 100, 1 << 1,
                 real_field_100ns, independent_levels);

    // A frame and the next interval at 1 µs: the tolerant lock finds field 1 and field 2.
    const std::vector<int16_t> frame = exact_frames(1000, 1);
    tolerant_lock_seed(root + "/tolerant_lock/frame_1000ns", 1000, 0, 0, 0x12345640u, frame);
    tolerant_lock_seed(root + "/tolerant_lock/frame_1000ns_odd_small_chunks_darker", 1000, 1, 2,
                       0x00000003u, frame);
    std::vector<int16_t> noisy = frame;
    for (size_t i = 0; i < noisy.size(); i += 37)
        noisy[i] = static_cast<int16_t>(noisy[i] + ((i / 37) % 5 - 2) * 1024);
    tolerant_lock_seed(root + "/tolerant_lock/noisy_frame_1000ns", 1000, 0, -1, 0xABCDEF10u, noisy);
    tolerant_lock_seed(root + "/tolerant_lock/noise_1ns", 1, -1, 0, 0x7, noise);
    // A frame of a real signal at 150 ns, where the lock measures a whole field's levels before
    // it slices, and slices a low-passed signal.
    tolerant_lock_seed(root + "/tolerant_lock/independent_frame_150ns", 150, 0, 0, 0x00002340u,
                       independent_frames(150, 525 + 15));

    const std::vector<int16_t> start(even.begin(), even.begin() + 4000);
    calibration_seed(root + "/calibration/ntsc_block", {0, 0, 0, 1, 1, 0, 1, 1}, start);
    // The scope's converter has 8 bits: its values are codes × 256, which calibration counts in
    // a way of its own.
    std::vector<int16_t> codes(start);
    for (int16_t &v : codes)
        v = static_cast<int16_t>(v / 256 * 256);
    calibration_seed(root + "/calibration/ntsc_block_8bit_codes", {0, 1, 0, 0}, codes);
    std::vector<int16_t> clipped(200, -32768);
    clipped.insert(clipped.end(), {-5, 7, 7, 300});
    calibration_seed(root + "/calibration/mostly_clipped", {1, 0, 0}, clipped);
    calibration_seed(root + "/calibration/all_at_the_top", {0, 1}, std::vector<int16_t>(50, 32767));

    // Captures with the comment that states their interval: at 150 ns (a FLAC states its rate in
    // kilohertz there) and at 70 us, whose rate in whole hertz 69,999 ns rounds to as well.
    const std::vector<int16_t> capture(even.begin(), even.begin() + 1000);
    capture_seed(root + "/capture_file/mono16.wav", capture_kind::wav, capture, 150);
    capture_seed(root + "/capture_file/mono16.flac", capture_kind::flac, capture, 150);
    capture_seed(root + "/capture_file/mono16_70us.flac", capture_kind::flac,
                 std::vector<int16_t>(capture.begin(), capture.begin() + 200), 70000);
    capture_seed(root + "/capture_file/killed.wav", capture_kind::killed_wav,
                 std::vector<int16_t>(capture.begin(), capture.begin() + 300), 150);
    capture_seed(root + "/capture_file/unknown_length.flac", capture_kind::unknown_length_flac,
                 capture, 150);
    capture_seed(root + "/capture_file/cut.wav", capture_kind::cut_wav, capture, 150, 100);
    sound_seed(root + "/capture_file/stereo16.wav", 2, SF_FORMAT_PCM_16,
               std::vector<int16_t>(capture.begin(), capture.begin() + 600));
    sound_seed(root + "/capture_file/float.wav", 1, SF_FORMAT_FLOAT,
               std::vector<int16_t>(capture.begin(), capture.begin() + 300));

    // More than a FLAC frame's 4096 samples, so that a rewind seeks back across frames.
    const std::vector<int16_t> longer(even.begin(), even.begin() + 9000);
    capture_reader_seed(root + "/capture_reader/wav", 0x12345678u, 2500, capture_kind::wav, longer);
    capture_reader_seed(root + "/capture_reader/flac", 0x9abcdef0u, 5000, capture_kind::flac, longer);
    capture_reader_seed(root + "/capture_reader/killed_wav", 7, 100, capture_kind::killed_wav, capture);
    capture_reader_seed(root + "/capture_reader/unknown_length_flac", 3, 8000,
                        capture_kind::unknown_length_flac, longer);
    capture_reader_seed(root + "/capture_reader/cut_wav", 11, 900, capture_kind::cut_wav, capture, 250);

    // Forwards, backwards, past the end and round it, from each kind.
    const std::vector<replay_request> requests = {
        {0, 1000}, {1000, 3000}, {500, 200}, {8500, 2000}, {20000, 100}, {0, 9000}};
    const std::vector<int16_t> replayed(even.begin(), even.begin() + 6000);
    replay_seed(root + "/replay/wav_loop", capture_kind::wav, true, 0, requests, replayed);
    replay_seed(root + "/replay/flac_loop", capture_kind::flac, true, 0, requests, replayed);
    replay_seed(root + "/replay/flac_once", capture_kind::flac, false, 0, requests, replayed);
    replay_seed(root + "/replay/killed_wav_loop", capture_kind::killed_wav, true, 0, requests,
                capture);
    replay_seed(root + "/replay/unknown_length_flac_loop", capture_kind::unknown_length_flac, true,
                0, requests, replayed);
    replay_seed(root + "/replay/cut_wav_loop", capture_kind::cut_wav, true, 1500,
                {{0, 100}, {5000, 2000}, {100, 6000}}, replayed);
    replay_seed(root + "/replay/cut_wav_once", capture_kind::cut_wav, false, 1500, requests,
                replayed);

    // Polls with and without losses, a loss in a poll that brought nothing, takes of every size,
    // a poll between a look and its take; and a block filled over polls of odd counts.
    std::vector<uint8_t> ops;
    poll_op(&ops, 1000, 0, 0);
    ops.push_back(0x80 | 5);
    poll_op(&ops, 700, 1, 3);
    ops.push_back(0x80);
    ops.push_back(0x80);
    poll_op(&ops, 0, 1, 1);
    poll_op(&ops, 300, 6, 0);
    ops.push_back(0xC0 | 2);
    poll_op(&ops, 4095, 1, 0);
    ops.push_back(0x80);
    ops.push_back(0x80);
    ops.push_back(0x80);
    stream_queue_seed(root + "/stream_queue/polls_and_takes_150ns", false, 150, 1, ops);
    stream_queue_seed(root + "/stream_queue/polls_and_takes_2us", false, 2000, 2, ops);
    std::vector<uint8_t> block_ops;
    for (const uint16_t count : {4095, 0, 1, 3000, 77})
        poll_op(&block_ops, count, 0, 0);
    stream_queue_seed(root + "/stream_queue/block_150ns", true, 150, 3, block_ops);

    texts_seed(root + "/command_lines/decode", 0,
               {"--align=-2", "--frames", "fr", "--force", "--picture=fit", "--chroma", "colour",
                "--lock=tolerant", "--interval=150", "c.flac", "o.png"});
    texts_seed(root + "/command_lines/decode_video", 0,
               {"c.wav", "--video", "v.mkv", "--al", "3", "--", "-o.png"});
    texts_seed(root + "/command_lines/decode_refused", 0, {"--lock=loose", "c.wav"});
    texts_seed(root + "/command_lines/record", 1, {"--force", "a.flac", "150", "0.5"});
    texts_seed(root + "/command_lines/record_refused", 1, {"a.wav", "0", "1e-7"});
    texts_seed(root + "/command_lines/viewer_help", 2, {"--help"});
    texts_seed(root + "/command_lines/viewer_interval", 2, {"150"});

    texts_seed(root + "/settings/viewer", 0, {"tolerant", "fit", "colour", "every", "1"});
    texts_seed(root + "/settings/viewer_bad", 0, {"loose", "\x7f", "", "every", "2"});
    texts_seed(root + "/settings/sim", 1,
               {"file:c.flac", "fast", "-1.5", "250", "0", "12.5", "50", "4.2", "18446744073709551615",
                "no", "1000", "report.txt"});
    texts_seed(root + "/settings/sim_bad", 1,
               {"colours", "slow", "1e400", " 1", "0x10", "inf", "0.5", "0", "18446744073709551616",
                "y", "-1", ""});
    return 0;
}
