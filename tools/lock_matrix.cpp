// ntscope-lock-matrix: both locks on the simulated scope's conditions, 11 decoded blocks a case,
// against the clean signal's decode by the same lock at the same instants: fields found,
// parities as on the clean signal, and the share of picture pixels within ±32 grey.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/timing.h"
#include "simulated_scope.h"
#include "video/calibration.h"
#include "video/decoder.h"
#include "video/display.h"
#include "video/tolerant_lock.h"

namespace {

// The blocks decoded in each case, one fewer than main asks the simulator for, as the first block
// goes to calibration. The "/11" in cell and the "11 blocks" in the table's heading are plain text
// and don't follow this constant, so change them together.
constexpr int decoded_blocks = 11;
// At 150 ns this is 75 ms of signal, a little over four NTSC fields; at 75 ns it is 37.5 ms, still
// more than two.
constexpr size_t block_samples = 500000;
constexpr int grey_tolerance = 32;
// Picture pixels: the field's rows that hold picture lines, inside the active line.
constexpr int first_picture_row = 10, last_picture_row = 250;
// Both ends count, here and for the rows: 241 rows of 701 columns, so a block adds at most 168,941
// pixels to the comparison.
constexpr int first_picture_column = 40, last_picture_column = 740;
// The fill that marks a pixel as not drawn. It tells the two apart only while no drawn pixel has
// exactly this value; a black with a zero top byte, for instance, differs from it.
constexpr Uint32 unwritten = 0xFF000000;

struct condition {
    const char *name;
    uint32_t interval_ns;
    std::vector<sim_setting> settings;
};

// One block's result. A negative parity means that no field was found; the pixels are a copy of
// the whole surface, since the next block is drawn on the same one.
struct decoded {
    int32_t parity;
    std::vector<Uint32> pixels;
};

// Each count is a part of the one before it: parities are counted among the fields, close among
// the pixels.
struct outcome {
    int fields = 0, parities = 0;
    long long pixels = 0, close = 0;
};

// Created by main before the first decode and shared by all of them, which is why decode has to
// clear it and copy it out for each block.
SDL_Surface *surface = nullptr;

// Decodes every block after the first (the calibration block) with the lock.
std::vector<decoded> decode(const std::vector<std::vector<int16_t>> &blocks, uint32_t interval_ns,
                            bool tolerant) {
    std::vector<decoded> out;
    if (blocks.size() < 2)
        return out;
    // Done in every call, as successive rows of the table may have different sample intervals.
    set_timing_thresholds(static_cast<int32_t>(interval_ns));
    static int32_t histogram[histogram_size];
    static tolerant_lock lock;
    calibrate_treshold(blocks[0].data(), static_cast<int32_t>(blocks[0].size()), histogram);
    calibrate_levels(histogram);
    // The lock is static and outlives the call, so it is replaced by a fresh one here; otherwise a
    // case would begin with what the lock had learnt from the case before.
    lock = tolerant_lock{};
    // Has to come after calibrate_levels, so that these are the levels of this case's own first
    // block.
    lock.picture_levels = {level_black, level_white}; // the calibration's, as the viewer starts
    tolerant_start(&lock, static_cast<int32_t>(interval_ns));
    tolerant_measure(&lock, blocks[0].data(), static_cast<int32_t>(blocks[0].size()));
    for (size_t b = 1; b < blocks.size(); ++b) {
        // Without this, whatever a block leaves undrawn would still show the previous block's
        // picture and be compared as if it were new.
        SDL_FillRect(surface, nullptr, unwritten);
        const int32_t count = static_cast<int32_t>(blocks[b].size());
        const int32_t parity =
            tolerant ? tolerant_extractFrame(&lock, surface, blocks[b].data(), count, 0)
                     : extractFrame(surface, blocks[b].data(), count, 0);
        const Uint32 *p = static_cast<const Uint32 *>(surface->pixels);
        // The pitch is in bytes, so a quarter of it is the pixels in a row. compare finds a pixel
        // at row * 800 + column, which needs a pitch of 3200 bytes, with no padding.
        out.push_back({parity, std::vector<Uint32>(p, p + surface->pitch / 4 * surface->h)});
    }
    return out;
}

// Pairs the blocks by position, so both lists must come from runs of the same interval and block
// size. If one list is shorter, its length decides.
outcome compare(const std::vector<decoded> &clean, const std::vector<decoded> &got) {
    outcome o;
    for (size_t b = 0; b < got.size() && b < clean.size(); ++b) {
        if (got[b].parity < 0)
            continue;
        ++o.fields;
        // A field of the other parity holds other lines of the picture, so its pixels are left
        // out. The share therefore speaks only for the blocks that matched: it can be high while
        // few parities are.
        if (got[b].parity != clean[b].parity)
            continue;
        ++o.parities;
        for (int row = first_picture_row; row <= last_picture_row; ++row)
            for (int column = first_picture_column; column <= last_picture_column; ++column) {
                const Uint32 a = clean[b].pixels[row * 800 + column];
                const Uint32 c = got[b].pixels[row * 800 + column];
                // What the clean decode left undrawn counts neither for nor against the lock.
                if (a == unwritten)
                    continue;
                ++o.pixels;
                // Adds 0 or 1. A pixel drawn on the clean signal but missing here stays in the
                // total and counts as not close. The lowest channel stands for the grey: 120
                // against 152 is close, 120 against 153 is not.
                o.close += c != unwritten &&
                           std::abs(static_cast<int>(a & 0xFF) - static_cast<int>(c & 0xFF)) <=
                               grey_tolerance;
            }
    }
    return o;
}

// With no pixels compared there is no share to give, and a dash takes the place of a division by
// zero.
std::string cell(const outcome &o) {
    char text[64];
    if (o.pixels > 0)
        std::snprintf(text, sizeof text, "%2d/11 %2d/11 %5.1f %%", o.fields, o.parities,
                      100.0 * static_cast<double>(o.close) / static_cast<double>(o.pixels));
    else
        std::snprintf(text, sizeof text, "%2d/11 %2d/11     –  ", o.fields, o.parities);
    return text;
}

std::vector<condition> conditions() {
    const auto noise = [](const char *mv) { return sim_setting{"NTSCOPE_SIM_NOISE_MV", mv}; };
    // In parts per million: the rows named 3 % pass 30000, those named 0.3 % pass 3000.
    const auto ppm = [](const char *p) { return sim_setting{"NTSCOPE_SIM_LINE_PPM", p}; };
    // Rows of one interval standing together share one clean decode in main; another order gives
    // the same figures but takes longer. Names should stay within 24 characters, as the table pads
    // them to that width but does not cut them.
    return {
        {"clean, 75 ns", 75, {}},
        {"clean, 150 ns", 150, {}},
        {"clean, 1000 ns", 1000, {}},
        {"clean, 2000 ns", 2000, {}},
        {"clean, 3000 ns", 3000, {}},
        {"clean, 5000 ns", 5000, {}},
        {"noise 7 mV", 150, {noise("7")}},
        {"noise 8 mV", 150, {noise("8")}},
        {"noise 9 mV", 150, {noise("9")}},
        {"noise 10 mV", 150, {noise("10")}},
        {"noise 15 mV", 150, {noise("15")}},
        {"noise 30 mV", 150, {noise("30")}},
        {"unterminated, 2 mV", 150, {{"NTSCOPE_SIM_GAIN", "2"}, noise("2")}},
        {"unterminated, 4 mV", 150, {{"NTSCOPE_SIM_GAIN", "2"}, noise("4")}},
        {"offset +20 mV, 4 mV", 150, {{"NTSCOPE_SIM_OFFSET_MV", "20"}, noise("4")}},
        {"offset +30 mV, 2 mV", 150, {{"NTSCOPE_SIM_OFFSET_MV", "30"}, noise("2")}},
        {"offset -4500 mV, 4 mV", 150, {{"NTSCOPE_SIM_OFFSET_MV", "-4500"}, noise("4")}},
        {"offset -2000 mV, 4 mV", 150, {{"NTSCOPE_SIM_OFFSET_MV", "-2000"}, noise("4")}},
        {"offset +2000 mV, 4 mV", 150, {{"NTSCOPE_SIM_OFFSET_MV", "2000"}, noise("4")}},
        {"offset +4500 mV, 4 mV", 150, {{"NTSCOPE_SIM_OFFSET_MV", "4500"}, noise("4")}},
        {"hum 60 Hz 30 mV", 150, {{"NTSCOPE_SIM_HUM_MV", "30"}}},
        {"hum 60 Hz 35 mV", 150, {{"NTSCOPE_SIM_HUM_MV", "35"}}},
        {"hum 60 Hz 300 mV", 150, {{"NTSCOPE_SIM_HUM_MV", "300"}}},
        {"hum 50 Hz 100 mV", 150,
         {{"NTSCOPE_SIM_HUM_MV", "100"}, {"NTSCOPE_SIM_HUM_HZ", "50"}}},
        {"burst, 75 ns, 10 mV", 75, {noise("10")}},
        {"burst, 150 ns, 10 mV", 150, {noise("10")}},
        {"tip clipped (-4700 mV)", 150, {{"NTSCOPE_SIM_OFFSET_MV", "-4700"}}},
        {"low-passed to 3.6 us", 150, {{"NTSCOPE_SIM_BANDWIDTH_MHZ", "0.12"}}},
        // A real source's time base: a console's or a camera's line rate, a non-interlaced
        // console, a VCR's jitter, wow, head switch and dropouts. Where the line rate is off or
        // the fields are all alike, a block's field is not the clean signal's at the same
        // instant: there the parities and pixels compared say little, the fields found a lot.
        {"lines -30000 ppm", 150, {ppm("-30000")}},
        {"lines -10000 ppm", 150, {ppm("-10000")}},
        {"lines -700 ppm", 150, {ppm("-700")}},
        {"lines +700 ppm", 150, {ppm("700")}},
        {"lines +10000 ppm", 150, {ppm("10000")}},
        {"lines +30000 ppm", 150, {ppm("30000")}},
        {"lines +700 ppm, 75 ns", 75, {ppm("700")}},
        {"lines -700 ppm, 75 ns", 75, {ppm("-700")}},
        {"lines +700 ppm, 1000 ns", 1000, {ppm("700")}},
        {"lines -700 ppm, 1000 ns", 1000, {ppm("-700")}},
        {"lines +3 %, 75 ns", 75, {ppm("30000")}},
        {"lines -3 %, 1000 ns", 1000, {ppm("-30000")}},
        {"lines +0.3 %, 2000 ns", 2000, {ppm("3000")}},
        {"lines -0.3 %, 3000 ns", 3000, {ppm("-3000")}},
        {"progressive, 75 ns", 75, {{"NTSCOPE_SIM_SCAN", "progressive"}}},
        {"progressive, 150 ns", 150, {{"NTSCOPE_SIM_SCAN", "progressive"}}},
        {"progressive, 1000 ns", 1000, {{"NTSCOPE_SIM_SCAN", "progressive"}}},
        {"progressive +1000 ppm", 150, {{"NTSCOPE_SIM_SCAN", "progressive"}, ppm("1000")}},
        {"jitter 50 ns, 75 ns", 75, {{"NTSCOPE_SIM_JITTER_NS", "50"}}},
        {"jitter 200 ns, 75 ns", 75, {{"NTSCOPE_SIM_JITTER_NS", "200"}}},
        {"jitter 200 ns", 150, {{"NTSCOPE_SIM_JITTER_NS", "200"}}},
        {"wow 2 us 15 Hz", 150, {{"NTSCOPE_SIM_WOW_US", "2"}, {"NTSCOPE_SIM_WOW_HZ", "15"}}},
        {"head switch 5 us", 150, {{"NTSCOPE_SIM_HEAD_SWITCH_US", "5"}}},
        {"head switch 5 us, 75 ns", 75, {{"NTSCOPE_SIM_HEAD_SWITCH_US", "5"}}},
        {"dropouts 20/s of 20 us", 150, {{"NTSCOPE_SIM_DROPOUTS", "20,20"}}},
        {"jitter+wow+switch+drops", 150,
         {{"NTSCOPE_SIM_JITTER_NS", "200"}, {"NTSCOPE_SIM_WOW_US", "2"},
          {"NTSCOPE_SIM_HEAD_SWITCH_US", "5"}, {"NTSCOPE_SIM_DROPOUTS", "20,20"}}},
    };
}

} // namespace

int main(int argc, char **argv) {
    // An optional part of a condition's name, matched with its case: "hum" runs the four hum rows
    // alone.
    const char *only = argc > 1 ? argv[1] : nullptr;
    // SDL reads this when its video starts, so it has to be set before SDL_Init. The dummy driver
    // needs no display, and the 1 overrides a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || !(surface = create_frame_surface())) {
        std::fprintf(stderr, "ntscope-lock-matrix: SDL could not start: %s\n", SDL_GetError());
        return 1;
    }
    // The decoders' traces are not the table's.
    std::FILE *table = fdopen(dup(fileno(stdout)), "w");
    // The duplicate must be made first: freopen closes stdout's own descriptor, and the copy keeps
    // the original output open for the table.
    if (!table || !std::freopen("/dev/null", "w", stdout)) {
        std::fprintf(stderr, "ntscope-lock-matrix: cannot set the output aside\n");
        return 1;
    }
    std::fprintf(table, "%-24s | %-24s | %-24s\n", "condition, 11 blocks",
                 "exact: fields par pixels", "tolerant: fields par pixels");
    // Three columns of 24 and two separators of 3 make 78.
    std::fprintf(table, "%s\n", std::string(78, '-').c_str());
    // No condition has an interval of 0, so the first row that runs always decodes the clean
    // signal.
    uint32_t clean_interval = 0;
    std::vector<decoded> clean_exact, clean_tolerant;
    for (const condition &c : conditions()) {
        if (only && !std::strstr(c.name, only))
            continue;
        if (c.interval_ns != clean_interval) {
            const auto clean = simulated_runs(c.interval_ns, block_samples, {}, 1 + decoded_blocks);
            // Each lock is held to its own clean decode, so a row shows what the condition costs
            // that lock, not how the two locks' pictures differ.
            clean_exact = decode(clean, c.interval_ns, false);
            clean_tolerant = decode(clean, c.interval_ns, true);
            clean_interval = c.interval_ns;
        }
        // Simulated once for both locks, so that the two columns of a row judge the very same
        // samples.
        const auto blocks = simulated_runs(c.interval_ns, block_samples, c.settings, 1 + decoded_blocks);
        const outcome exact = compare(clean_exact, decode(blocks, c.interval_ns, false));
        const outcome tolerant = compare(clean_tolerant, decode(blocks, c.interval_ns, true));
        std::fprintf(table, "%-24s | %-24s | %-24s\n", c.name, cell(exact).c_str(),
                     cell(tolerant).c_str());
        // Output to a pipe or a file is buffered in full; flushing shows each row as soon as its
        // case is done.
        std::fflush(table);
    }
    SDL_Quit();
    // The figures don't affect the exit status: a lock that finds no field at all still ends in 0.
    return 0;
}
