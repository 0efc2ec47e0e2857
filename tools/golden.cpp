// ntscope-golden: the instruments of scripts/compare-decodes, which holds one build's decodes to
// another's.
//
//   ntscope-golden capture OUT.wav|OUT.flac KIND INTERVAL_NS SAMPLES SEED
//       writes a capture of random samples, as the recorder writes one (the interval in its
//       comment), for the decoders to chew on: KIND is
//         values  any 16-bit value
//         codes   any of the converter's 256 codes (× 256, as the driver reports them)
//         runs    runs of one code each, mostly at and around the sync tip and blanking, from one
//                 sample long to longer than a broad pulse
//         pulses  NTSC-like fields whose pulses are widened, narrowed, dropped or doubled at
//                 random, over random picture levels and noise
//   ntscope-golden compare A.png B.png
//       prints "MAX COUNT X Y": the largest difference of one colour channel between the two
//       pictures, the number of pixels that differ at all, and where the largest is; "size WxH
//       WxH" when their sizes differ. Exit status 0 when both were read, 2 otherwise.
//   ntscope-golden compare-bytes A B
//       the same for two files of bytes (a video's decoded frames): "MAX COUNT OFFSET 0", or
//       "size N N".
#include <stdint.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/capture_file.h"
#include "files/png_file.h"

namespace {

constexpr int code_step = 256;   // one converter code on the driver's 16-bit scale
constexpr int sync_tip_code = -7; // -286 mV in 39 mV steps
constexpr int blanking_code = 0;
constexpr int white_code = 18;    // 714 mV
constexpr double line_ns = 63555.556, line_sync_ns = 4700, equalising_ns = 2300,
                 broad_ns = 27100;

int16_t code_value(int code) {
    return static_cast<int16_t>(std::clamp(code, -128, 127) * code_step);
}

struct sample_maker {
    std::mt19937_64 random;
    double interval_ns;
    std::vector<int16_t> *out;
    size_t wanted;

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
    // `ns` of one code, the width scaled by a random factor, with a little noise on top.
    void level(double ns, int code, double noise_codes) {
        const int64_t count = std::max<int64_t>(1, static_cast<int64_t>(ns / interval_ns + 0.5));
        std::normal_distribution<double> noise(0.0, noise_codes);
        for (int64_t i = 0; i < count && out->size() < wanted; ++i)
            out->push_back(code_value(code + static_cast<int>(noise_codes > 0 ? noise(random) : 0)));
    }
};

void random_values(sample_maker *m) {
    while (m->out->size() < m->wanted)
        m->out->push_back(static_cast<int16_t>(m->uniform(-32768, 32767)));
}

void random_codes(sample_maker *m) {
    while (m->out->size() < m->wanted)
        m->out->push_back(code_value(m->uniform(-128, 127)));
}

void random_runs(sample_maker *m) {
    const int near_sync[] = {sync_tip_code - 1, sync_tip_code, sync_tip_code, sync_tip_code + 1,
                             sync_tip_code + 2, blanking_code, blanking_code + 1};
    while (m->out->size() < m->wanted) {
        const int code = m->chance(0.8) ? near_sync[m->uniform(0, 6)] : m->uniform(-10, white_code);
        const double ns = m->chance(0.3) ? m->uniform(1, 4) * m->interval_ns
                                         : m->uniform(1, static_cast<int>(broad_ns * 1.5));
        m->level(ns, code, 0);
    }
}

// A width near `ns`: mostly within 5 %, now and then anything from a third to twice.
double jittered(sample_maker *m, double ns) {
    if (m->chance(0.001))
        return ns * std::uniform_real_distribution<double>(0.3, 2.0)(m->random);
    return ns * std::uniform_real_distribution<double>(0.95, 1.05)(m->random);
}

void random_pulses(sample_maker *m) {
    const double noise = m->uniform(0, 2) * 0.25; // converter codes rms
    // Half lines: a frame is 1050 of them, and each field's vertical interval 18 (6 equalising,
    // 6 broad, 6 equalising pulses), the first field's on a line start, the second's half a line
    // after one.
    constexpr int frame_halves = 1050, interval_halves = 18;
    int half = m->uniform(0, frame_halves - 1);
    while (m->out->size() < m->wanted) {
        const int in_frame = half % frame_halves;
        const int in_interval = in_frame < frame_halves / 2 ? in_frame : in_frame - 525;
        if (m->chance(0.0002))
            m->level(m->uniform(1, 40) * line_ns, m->uniform(-10, white_code), noise); // a dropout
        const double half_ns = line_ns / 2;
        if (in_interval >= 0 && in_interval < interval_halves) {
            const bool broad = in_interval >= 6 && in_interval < 12;
            // Now and then a pulse is dropped or doubled.
            const int pulses = m->chance(0.001) ? 0 : m->chance(0.001) ? 2 : 1;
            for (int pulse = 0; pulse < pulses; ++pulse) {
                const double low = jittered(m, broad ? broad_ns : equalising_ns);
                m->level(low, sync_tip_code, noise);
                m->level(std::max(m->interval_ns, half_ns - low), blanking_code, noise);
            }
        } else {
            double left = half_ns;
            if (half % 2 == 0 && !m->chance(0.001)) {
                const double sync = jittered(m, line_sync_ns);
                m->level(sync, sync_tip_code, noise);
                left -= sync;
            }
            while (left > 0) {
                const double ns = std::min(left, 200.0 * m->uniform(1, 60));
                m->level(ns, m->chance(0.1) ? blanking_code : m->uniform(1, white_code), noise);
                left -= ns;
            }
        }
        ++half;
    }
}

int make_capture(int argc, char *argv[]) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: ntscope-golden capture OUT KIND INTERVAL_NS SAMPLES SEED\n");
        return 1;
    }
    const std::string out = argv[2], kind = argv[3];
    const long interval = std::strtol(argv[4], nullptr, 10);
    const long long samples = std::strtoll(argv[5], nullptr, 10);
    if (interval <= 0 || samples <= 0) {
        std::fprintf(stderr, "ntscope-golden: the interval and the samples must be positive, "
                             "not %s and %s\n", argv[4], argv[5]);
        return 1;
    }
    std::vector<int16_t> values;
    values.reserve(static_cast<size_t>(samples));
    sample_maker m{std::mt19937_64(std::strtoull(argv[6], nullptr, 10)),
                   static_cast<double>(interval), &values, static_cast<size_t>(samples)};
    if (kind == "values")
        random_values(&m);
    else if (kind == "codes")
        random_codes(&m);
    else if (kind == "runs")
        random_runs(&m);
    else if (kind == "pulses")
        random_pulses(&m);
    else {
        std::fprintf(stderr, "ntscope-golden: KIND is values, codes, runs or pulses, not '%s'\n",
                     kind.c_str());
        return 1;
    }
    capture_writer writer;
    std::string error;
    if (!open_capture(out, static_cast<uint32_t>(interval), true, &writer, &error) ||
        !write_capture(&writer, values.data(), static_cast<uint32_t>(values.size()), &error) ||
        !close_capture(&writer, &error)) {
        std::fprintf(stderr, "ntscope-golden: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int compare_pictures(int argc, char *argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ntscope-golden compare A.png B.png\n");
        return 2;
    }
    std::vector<uint32_t> a, b;
    int aw = 0, ah = 0, bw = 0, bh = 0;
    std::string error;
    if (!read_png(argv[2], &a, &aw, &ah, &error) || !read_png(argv[3], &b, &bw, &bh, &error)) {
        std::fprintf(stderr, "ntscope-golden: %s\n", error.c_str());
        return 2;
    }
    if (aw != bw || ah != bh) {
        std::printf("size %dx%d %dx%d\n", aw, ah, bw, bh);
        return 0;
    }
    int worst = 0, worst_x = 0, worst_y = 0;
    long differing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        ++differing;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                   static_cast<int>((b[i] >> shift) & 0xFF));
            if (d > worst) {
                worst = d;
                worst_x = static_cast<int>(i % static_cast<size_t>(aw));
                worst_y = static_cast<int>(i / static_cast<size_t>(aw));
            }
        }
    }
    std::printf("%d %ld %d %d\n", worst, differing, worst_x, worst_y);
    return 0;
}

bool read_bytes(const char *path, std::vector<unsigned char> *bytes) {
    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "ntscope-golden: %s: cannot be read\n", path);
        return false;
    }
    unsigned char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + got);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

int compare_bytes(int argc, char *argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ntscope-golden compare-bytes A B\n");
        return 2;
    }
    std::vector<unsigned char> a, b;
    if (!read_bytes(argv[2], &a) || !read_bytes(argv[3], &b))
        return 2;
    if (a.size() != b.size()) {
        std::printf("size %zu %zu\n", a.size(), b.size());
        return 0;
    }
    int worst = 0;
    size_t worst_at = 0;
    long differing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        differing += d != 0;
        if (d > worst) {
            worst = d;
            worst_at = i;
        }
    }
    std::printf("%d %ld %zu 0\n", worst, differing, worst_at);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc >= 2 && std::strcmp(argv[1], "capture") == 0)
        return make_capture(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "compare") == 0)
        return compare_pictures(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "compare-bytes") == 0)
        return compare_bytes(argc, argv);
    std::fprintf(stderr, "usage: ntscope-golden capture OUT KIND INTERVAL_NS SAMPLES SEED\n"
                         "       ntscope-golden compare A.png B.png\n"
                         "       ntscope-golden compare-bytes A B\n");
    return 1;
}
