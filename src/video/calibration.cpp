#include "video/calibration.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "video/vector_lanes.h"
#include "video/vector_unit.h"

int32_t treshold = 0;
int32_t level_black = 0;
int32_t calibrated_level_black = 0;
int32_t level_white = 0;

namespace {

constexpr int32_t lowest_value = -32768;
constexpr int32_t highest_value = 32767;
// −32768 is where the converter clips: it says nothing of the signal.
constexpr int32_t clipped_value = lowest_value;

// The slicing level when the block holds no valid sample.
constexpr int32_t default_treshold = 2048;
// The sync pulses lie under the lowest 5 % of the samples.
constexpr int32_t sync_share_percent = 5;

// Where no sample reached the slicing level, black starts above every 16-bit value.
constexpr int32_t no_black_level = 65536;

// Positions outside the 16-bit values, where an unset black level starts, hold no sample.
int32_t count_of(const int32_t *histogram, int32_t value) {
    if (value < lowest_value || value > highest_value)
        return 0;
    return histogram[value - lowest_value];
}

// Counters are looked at this many at a time, which the compiler does in vector registers: most
// of the histogram of a block is empty.
constexpr int32_t scan_width = 64;

// The index of the first counter from `index` on that is not zero, or histogram_size.
int32_t next_counted(const int32_t *histogram, int32_t index) {
    for (; index + scan_width <= histogram_size; index += scan_width) {
        int32_t any = 0;
        for (int32_t k = 0; k < scan_width; ++k)
            any |= histogram[index + k];
        if (any != 0)
            break;
    }
    while (index < histogram_size && histogram[index] == 0)
        ++index;
    return index;
}

// The index of the last counter up to `index` that is not zero, or −1.
int32_t previous_counted(const int32_t *histogram, int32_t index) {
    for (; index + 1 >= scan_width; index -= scan_width) {
        int32_t any = 0;
        for (int32_t k = 0; k < scan_width; ++k)
            any |= histogram[index - k];
        if (any != 0)
            break;
    }
    while (index >= 0 && histogram[index] == 0)
        --index;
    return index;
}

// The scope's converter has 8 bits: its values are codes × 256. Blocks of such values are
// counted by code, and any other value directly.
constexpr int32_t count_chunk = 1024;
constexpr int codes = 256;

void count_directly(const int16_t *samples, int32_t from, int32_t to, int32_t *histogram) {
    for (int32_t i = from; i < to; ++i)
        ++histogram[samples[i] - lowest_value];
}

int32_t value_of_code(int32_t code) { return code * 256; }

#if defined(NTSCOPE_SSE2)
// Two consecutive codes, as bytes side by side, make one 16-bit index: each counter counts a pair
// of samples, so half as many counts are made. Eight counters to a pair, taken in turn, so that
// runs of equal pairs do not wait on one another. The counters are all zero between calls.
constexpr int pair_slots = 8;
uint32_t pair_counts[65536][pair_slots];

int32_t pair_index(int32_t first_code, int32_t second_code) {
    return static_cast<uint8_t>(first_code) | static_cast<uint8_t>(second_code) << 8;
}

// Adds the pairs of the codes from lowest to highest to the histogram, and clears them.
void add_pair_counts(int32_t lowest, int32_t highest, int32_t *histogram) {
    for (int32_t second = lowest; second <= highest; ++second) {
        for (int32_t first = lowest; first <= highest; ++first) {
            uint32_t *slots = pair_counts[pair_index(first, second)];
            int32_t count = 0;
            for (int t = 0; t < pair_slots; ++t) {
                count += static_cast<int32_t>(slots[t]);
                slots[t] = 0;
            }
            histogram[value_of_code(first) - lowest_value] += count;
            histogram[value_of_code(second) - lowest_value] += count;
        }
    }
}

void count_values_sse2(const int16_t *samples, int32_t sample_count, int32_t *histogram) {
    alignas(16) uint16_t pairs[count_chunk / 2];
    const __m128i low_byte = _mm_set1_epi16(0xFF);
    int32_t lowest_code = codes, highest_code = -codes;
    int32_t from = 0;
    for (; from + count_chunk <= sample_count; from += count_chunk) {
        __m128i low_bits = _mm_setzero_si128();
        __m128i lowest = _mm_set1_epi16(INT16_MAX), highest = _mm_set1_epi16(INT16_MIN);
        for (int32_t k = 0; k < count_chunk; k += 16) {
            const __m128i *at = reinterpret_cast<const __m128i *>(samples + from + k);
            const __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1);
            low_bits = _mm_or_si128(low_bits, _mm_and_si128(_mm_or_si128(a, b), low_byte));
            lowest = _mm_min_epi16(lowest, _mm_min_epi16(a, b));
            highest = _mm_max_epi16(highest, _mm_max_epi16(a, b));
            // The signed codes, the values' upper bytes, as the bytes of eight pair indices.
            _mm_store_si128(reinterpret_cast<__m128i *>(pairs + k / 2),
                            _mm_packs_epi16(_mm_srai_epi16(a, 8), _mm_srai_epi16(b, 8)));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(low_bits, _mm_setzero_si128())) != 0xFFFF) {
            count_directly(samples, from, from + count_chunk, histogram);
            continue;
        }
        lowest_code = std::min<int32_t>(lowest_code, lowest_lane(lowest) / 256);
        highest_code = std::max<int32_t>(highest_code, highest_lane(highest) / 256);
        for (int32_t j = 0; j < count_chunk / 2; j += pair_slots)
            for (int t = 0; t < pair_slots; ++t)
                ++pair_counts[pairs[j + t]][t];
    }
    if (lowest_code <= highest_code)
        add_pair_counts(lowest_code, highest_code, histogram);
    count_directly(samples, from, sample_count, histogram);
}
#endif

// Counted by code in small tables that stay in the cache, several of them in turn so that
// consecutive equal codes do not wait on one another.
constexpr int code_tables = 8;

void count_values_portable(const int16_t *samples, int32_t sample_count, int32_t *histogram) {
    static int32_t by_code[code_tables][codes];
    for (auto &table : by_code)
        std::fill(table, table + codes, 0);
    for (int32_t from = 0; from < sample_count; from += count_chunk) {
        const int32_t to = std::min(sample_count, from + count_chunk);
        int low_bits = 0;
        for (int32_t i = from; i < to; ++i)
            low_bits |= samples[i] & 0xFF;
        if (low_bits != 0) {
            count_directly(samples, from, to, histogram);
            continue;
        }
        int32_t i = from;
        for (; i + code_tables <= to; i += code_tables)
            for (int t = 0; t < code_tables; ++t)
                ++by_code[t][static_cast<uint16_t>(samples[i + t]) >> 8];
        for (; i < to; ++i)
            ++by_code[0][static_cast<uint16_t>(samples[i]) >> 8];
    }
    for (int code = 0; code < codes; ++code) {
        int32_t count = 0;
        for (const auto &table : by_code)
            count += table[code];
        histogram[value_of_code(static_cast<int8_t>(code)) - lowest_value] += count;
    }
}

void count_values(const int16_t *samples, int32_t sample_count, int32_t *histogram) {
#if defined(NTSCOPE_SSE2)
    if (sse2_paths_taken())
        return count_values_sse2(samples, sample_count, histogram);
#endif
    count_values_portable(samples, sample_count, histogram);
}

} // namespace

void calibrate_treshold(const int16_t *samples, int32_t sample_count, int32_t *histogram) {
    treshold = default_treshold;
    std::fill(histogram, histogram + histogram_size, 0);
    count_values(samples, sample_count, histogram);
    // Every sample is counted once, the clipped ones too until here.
    const int32_t valid = std::max(sample_count, 0) - histogram[clipped_value - lowest_value];
    histogram[clipped_value - lowest_value] = 0;

    int32_t budget = valid * sync_share_percent / 100;
    for (int32_t index = next_counted(histogram, 0); index < histogram_size && budget >= 0;
         index = next_counted(histogram, index + 1)) {
        std::printf("At %d, sum is still %d, decreasing by %d\n", index, budget, histogram[index]);
        budget -= histogram[index];
        if (budget < 0)
            treshold = index - highest_value; // one above the index's value
    }
    std::printf("Treshold set at %d\n", treshold);
}

void calibrate_levels(const int32_t *histogram) {
    // The lowest and highest values counted at or above the slicing level. The clipped value is
    // not counted, and no slicing level the calibration makes lets it count: it lies below them
    // all. A level above every 16-bit value leaves none.
    level_black = calibrated_level_black = no_black_level;
    level_white = 0;
    const int32_t from = std::max(treshold, clipped_value + 1);
    if (from > highest_value)
        return;
    const int32_t lowest = next_counted(histogram, from - lowest_value);
    if (lowest == histogram_size)
        return;
    level_black = calibrated_level_black = lowest + lowest_value;
    level_white = std::max(previous_counted(histogram, histogram_size - 1) + lowest_value, 0);
}

void black_level_down(const int32_t *histogram) {
    int32_t position = level_black - 1;
    while (position > treshold && count_of(histogram, position) == 0)
        --position;
    if (position > treshold)
        level_black = position;
}

void black_level_up(const int32_t *histogram) {
    int32_t position = level_black + 1;
    while (position <= highest_value && count_of(histogram, position) == 0)
        ++position;
    if (position <= highest_value)
        level_black = position;
}
