// The driver's streaming callback data as the acquisition code takes it, from a driver of the
// fuzzer's own: each poll hands the callback a count of values (in a block of their own) with
// the overflow, trigger and auto-stop fields the input gives, and the run's clock is replaced
// by the loss the input states for a poll that ran over.
//
// The stream queue (the viewer's every-field mode), polled and taken from in any interleaving,
// with polls between a look at the queue and the take as the capture thread makes them: the
// queue hands out exactly the values the callback gave, in order, each chunk placed in the run
// after the values lost before it; a chunk says a loss exactly at the first value of each poll
// that lost values (a lost poll that brought none marks the next value), once, with what was
// lost; no chunk is empty, and none is offered only when nothing is queued; the queue never holds
// more chunks than its ring, and a poll it has no room for is not made; the values lost are the
// sum of the polls'. The block capture (the viewer's block mode): the block holds
// the first 500,000 values delivered, in order, whatever the polls' counts. The run is asked of
// the driver at the interval in nanoseconds below 1 µs and in whole microseconds from it on.
//
// Input: the mode (bit 0: the block capture), the interval (4 bytes, made positive), the seed of
// the values (4 bytes), then operations: a byte below 0x80 is a poll, followed by its count
// (2 bytes, modulo 4096), its flags (bit 0 overflow, bit 1 triggered, bit 2 auto-stop) and
// its loss (1 byte, times 13); a byte from 0x80 is a take of (byte & 0x3F) chunks (0: all that
// are queued), with a poll between the look at the first and its take when bit 6 is set. make_fuzz_seeds writes the
// seeds in fuzz/corpus/stream_queue.
#include <chrono>
#include <map>
#include <vector>

#include "acquisition/block.h"
#include "acquisition/capture.h"
#include "acquisition/stream.h"
#include "fuzz_support.h"
#include "ps2000_api.h"

namespace {

constexpr size_t head_bytes = 9, poll_bytes = 5;
// Once the input's polls are used up, the block capture's driver delivers this many at a time.
constexpr uint32_t values_when_done = 100000;

struct driver_poll {
    uint32_t count = 0;
    uint8_t flags = 0;
    int64_t loss = 0;
};

// The fuzzer's driver: what the next poll delivers, the values it delivered so far, and what the
// run was started with.
struct fake_driver {
    const uint8_t *ops = nullptr; // the block capture's polls, read as they are made
    const uint8_t *ops_end = nullptr;
    driver_poll next;
    uint32_t seed = 0;
    int64_t delivered = 0;
    int64_t pending_loss = 0;
    uint32_t run_interval = 0;
    int32_t run_units = 0;
    int runs = 0, stops = 0;
    int64_t polls = 0;
} driver;

int16_t value_at(int64_t i) {
    const uint32_t x = (static_cast<uint32_t>(i) + driver.seed) * 2654435761u;
    return static_cast<int16_t>(x >> 16);
}

driver_poll read_poll(const uint8_t *p) {
    driver_poll poll;
    poll.count = static_cast<uint32_t>(p[0] | p[1] << 8) % 4096;
    poll.flags = p[2];
    poll.loss = int64_t{p[3]} * 13;
    return poll;
}

} // namespace

// The clock's count of lost values, replaced by the one the input gives (the link wraps the
// acquisition code's calls to values_lost_by_clock).
extern "C" int64_t wrapped_values_lost_by_clock(std::chrono::steady_clock::time_point,
                                                std::chrono::steady_clock::time_point, int32_t,
                                                int64_t) __asm__(
    "__wrap__Z20values_lost_by_clockNSt6chrono10time_pointINS_3_V212steady_clockENS_"
    "8durationIlSt5ratioILl1ELl1000000000EEEEEES7_il");
extern "C" int64_t wrapped_values_lost_by_clock(std::chrono::steady_clock::time_point,
                                                std::chrono::steady_clock::time_point, int32_t,
                                                int64_t) {
    const int64_t lost = driver.pending_loss;
    driver.pending_loss = 0;
    return lost;
}

extern "C" {

int16_t PS2000_CALL ps2000_open_unit(void) { return 1; }
int16_t PS2000_CALL ps2000_set_channel(int16_t, int16_t, int16_t, int16_t, int16_t) { return 1; }
int16_t PS2000_CALL ps2000_set_trigger(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {
    return 1;
}
int16_t PS2000_CALL ps2000_run_streaming_ns(int16_t, uint32_t sample_interval, int32_t time_units,
                                            uint32_t, int16_t, uint32_t, uint32_t) {
    driver.run_interval = sample_interval;
    driver.run_units = time_units;
    ++driver.runs;
    return 1;
}
int16_t PS2000_CALL ps2000_get_streaming_last_values(int16_t, ps2000_streaming_ready callback) {
    ++driver.polls;
    driver_poll poll = driver.next;
    if (driver.ops) {
        if (driver.ops + poll_bytes <= driver.ops_end) {
            poll = read_poll(driver.ops + 1);
            driver.ops += poll_bytes;
        } else {
            poll = driver_poll();
            poll.count = values_when_done;
        }
    }
    std::vector<int16_t> values(poll.count);
    for (uint32_t i = 0; i < poll.count; ++i)
        values[i] = value_at(driver.delivered + i);
    driver.delivered += poll.count;
    const bool overflow = (poll.flags & 1) != 0;
    if (overflow)
        driver.pending_loss += poll.loss;
    int16_t *buffers[2] = {values.data(), nullptr};
    callback(buffers, overflow ? 1 : 0, poll.count / 2, (poll.flags & 2) ? 1 : 0,
             (poll.flags & 4) ? 1 : 0, poll.count);
    return 1;
}
int16_t PS2000_CALL ps2000_stop(int16_t) {
    ++driver.stops;
    return 1;
}
int16_t PS2000_CALL ps2000_close_unit(int16_t) { return 1; }

} // extern "C"

namespace {

void check_run_request(int32_t interval_ns) {
    check(driver.runs == 1, "the run was not started once");
    if (interval_ns <= 999)
        check(driver.run_units == PS2000_TIME_UNIT_NS &&
                  driver.run_interval == static_cast<uint32_t>(interval_ns),
              "an interval below 1 us was not asked in nanoseconds");
    else
        check(driver.run_units == PS2000_TIME_UNIT_US &&
                  driver.run_interval == static_cast<uint32_t>(interval_ns / 1000),
              "an interval from 1 us on was not asked in whole microseconds");
}

void block_capture(const uint8_t *ops, const uint8_t *end, int32_t interval_ns) {
    static const bool allocated = allocate_streaming_buffer();
    check(allocated, "the block cannot be allocated");
    driver.ops = ops;
    driver.ops_end = end;
    capture_data(1, interval_ns);
    driver.ops = nullptr;
    check_run_request(interval_ns);
    check(driver.stops == 1, "the run was not stopped once");
    check(streaming_ptr == streaming_block_samples, "the block is not full");
    for (int32_t i = 0; i < streaming_block_samples; ++i)
        if (streaming_buffer[i] != value_at(i))
            check(false, "the block does not hold the values delivered, in order");
}

struct consumer {
    int64_t taken = 0;      // values taken
    int64_t lost_taken = 0; // and lost before them
    std::map<int64_t, int64_t> gaps; // where values were lost (by values delivered before), how many
    int64_t lost = 0;
};

stream_capture capture;

void poll(consumer *c, const uint8_t *p) {
    driver.next = read_poll(p);
    const int64_t before = driver.delivered, polls = driver.polls;
    const int64_t queued = capture.published - capture.taken;
    poll_stream_once(&capture);
    if (driver.polls == polls) {
        check(queued + 13 > static_cast<int64_t>(capture.ring.size()),
              "a poll the queue had room for was not made");
        return;
    }
    if ((driver.next.flags & 1) && driver.next.loss > 0) {
        c->gaps[before] += driver.next.loss;
        c->lost += driver.next.loss;
    }
}

void take(consumer *c, uint8_t op, const uint8_t *poll_between) {
    const int64_t asked = op & 0x3F;
    for (int64_t k = 0; asked == 0 || k < asked; ++k) {
        const stream_chunk *chunk = next_stream_chunk(&capture, std::chrono::milliseconds(0));
        check((chunk == nullptr) == (driver.delivered == c->taken),
              "no chunk is offered while values are queued, or one is with none");
        if (!chunk)
            return;
        check(chunk->count > 0, "an empty chunk is offered");
        const auto gap = c->gaps.find(c->taken);
        const int64_t lost = gap == c->gaps.end() ? 0 : gap->second;
        check(chunk->lost_before == lost,
              "a loss is not said exactly at the first value after it, with what was lost");
        if (gap != c->gaps.end())
            c->gaps.erase(gap);
        c->lost_taken += lost;
        check(chunk->first == c->taken + c->lost_taken,
              "a chunk is not placed after the values delivered and lost before it");
        const auto next_gap = c->gaps.upper_bound(c->taken);
        check(next_gap == c->gaps.end() || next_gap->first >= c->taken + chunk->count,
              "a chunk runs across a loss");
        for (int32_t i = 0; i < chunk->count; ++i)
            if (chunk->values[i] != value_at(c->taken + i))
                check(false, "the queue offers other values than the callback gave, or out of order");
        check(stream_values_waiting(&capture) == driver.delivered - c->taken - chunk->count,
              "the values waiting behind the chunk are not those delivered and not taken");
        if (poll_between && k == 0)
            poll(c, poll_between);
        c->taken += chunk->count;
        take_stream_chunk(&capture);
    }
}

void stream_queue(const uint8_t *p, const uint8_t *end, int32_t interval_ns) {
    start_stream_run(&capture, 1, interval_ns);
    check_run_request(interval_ns);
    consumer c;
    while (p < end) {
        const uint8_t op = *p;
        if (op < 0x80) {
            if (p + poll_bytes > end)
                break;
            poll(&c, p + 1);
            p += poll_bytes;
        } else if (op & 0x40) {
            if (p + 1 + poll_bytes > end)
                break;
            take(&c, op, p + 2);
            p += 1 + poll_bytes;
        } else {
            take(&c, op, nullptr);
            ++p;
        }
        check(capture.published - capture.taken <= static_cast<int64_t>(capture.ring.size()),
              "the queue holds more chunks than its ring");
    }
    check(stream_values_lost(&capture) == c.lost,
          "the values lost are not the sum of the polls' losses");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < head_bytes)
        return 0;
    int32_t interval_ns = read_int32(data, size, 1) & 0x7FFFFFFF;
    if (interval_ns == 0)
        interval_ns = 1;
    driver = fake_driver();
    driver.seed = static_cast<uint32_t>(read_int32(data, size, 5));
    if (data[0] & 1)
        block_capture(data + head_bytes, data + size, interval_ns);
    else
        stream_queue(data + head_bytes, data + size, interval_ns);
    return 0;
}
