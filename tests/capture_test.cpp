// The capture of one block against the recording driver double.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "acquisition/capture.h"
#include "acquisition/scope.h"
#include "acquisition/stream.h"
#include "doubles/recording_ps2000.h"

namespace {

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        reset_driver();
        if (!streaming_buffer) {
            ASSERT_TRUE(allocate_streaming_buffer());
        }
    }
};

TEST_F(Capture, SetUpSequenceOpensChannelAOnlyWithoutTrigger) {
    script.open_result = 7;
    EXPECT_EQ(open_oscilloscope(), 7);
    close_oscilloscope(7);

    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].operation, "ps2000_open_unit");
    EXPECT_EQ(calls[1].operation, "ps2000_set_channel");
    EXPECT_EQ(calls[1].arguments, (std::vector<long long>{7, 0, 1, 1, 8}));
    EXPECT_EQ(calls[2].operation, "ps2000_set_channel");
    EXPECT_EQ(calls[2].arguments, (std::vector<long long>{7, 1, 0, 1, 8}));
    EXPECT_EQ(calls[3].operation, "ps2000_set_trigger");
    EXPECT_EQ(calls[3].arguments, (std::vector<long long>{7, 5, 0, 0, 0, 0}));
    EXPECT_EQ(calls[4].operation, "ps2000_close_unit");
    EXPECT_EQ(calls[4].arguments, (std::vector<long long>{7}));
}

TEST_F(Capture, NoUnitOrFailedOpenConfiguresNothing) {
    for (int16_t result : {0, -1}) {
        reset_driver();
        script.open_result = result;
        EXPECT_EQ(open_oscilloscope(), result);
        EXPECT_EQ(calls.size(), 1u) << "open returned " << result;
    }
}

TEST_F(Capture, StreamsPollsUntilFullThenStops) {
    script.deliveries = {0, 120000, 0, 300000, 200000};
    capture_data(3, 150);

    EXPECT_EQ(streaming_ptr, streaming_block_samples);
    ASSERT_EQ(calls.front().operation, "ps2000_run_streaming_ns");
    EXPECT_EQ(calls.front().arguments,
              (std::vector<long long>{3, 150, 2, 1000000, 0, 1, 200000}));
    // The first poll is unconditional; zero counts store nothing and polling goes on.
    EXPECT_EQ(calls_of("ps2000_get_streaming_last_values").size(), 5u);
    EXPECT_EQ(calls.back().operation, "ps2000_stop");
    EXPECT_EQ(calls.back().arguments, (std::vector<long long>{3}));

    // Consecutive values in order, and the last poll's surplus of 120,000 dropped.
    for (int32_t i : {0, 119999, 120000, 419999, 420000, 499999})
        EXPECT_EQ(streaming_buffer[i], delivered_value(0, static_cast<uint32_t>(i))) << i;
}

TEST_F(Capture, SecondCaptureOverwritesTheBlockFromIndexZero) {
    script.then_deliver = 250000;
    capture_data(1, 150);
    capture_data(1, 150);
    EXPECT_EQ(streaming_ptr, streaming_block_samples);
    EXPECT_EQ(streaming_buffer[0], delivered_value(1, 0));
    EXPECT_EQ(streaming_buffer[streaming_block_samples - 1],
              delivered_value(1, streaming_block_samples - 1));
}

TEST_F(Capture, CallbackStoresAtMostTheBlock) {
    std::vector<int16_t> values(600000, 5);
    int16_t *buffers[1] = {values.data()};
    streaming_ptr = 0;
    ps2000FastStreamingReady(buffers, 0, 0, 0, 0, 0);
    EXPECT_EQ(streaming_ptr, 0);
    ps2000FastStreamingReady(buffers, 1, 0, 0, 0, 600000);
    EXPECT_EQ(streaming_ptr, streaming_block_samples);
    ps2000FastStreamingReady(buffers, 0, 0, 0, 0, 10);
    EXPECT_EQ(streaming_ptr, streaming_block_samples);
}

struct interval_case {
    int32_t interval_ns;
    long long streamed_interval;
    long long time_unit;
};

std::ostream &operator<<(std::ostream &out, const interval_case &c) {
    return out << c.interval_ns << " ns";
}

class CaptureInterval : public Capture, public ::testing::WithParamInterface<interval_case> {};

TEST_P(CaptureInterval, StreamsInNanosecondsBelowOneMicrosecond) {
    capture_data(1, GetParam().interval_ns);
    const auto runs = calls_of("ps2000_run_streaming_ns");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments[1], GetParam().streamed_interval);
    EXPECT_EQ(runs[0].arguments[2], GetParam().time_unit);
}

INSTANTIATE_TEST_SUITE_P(Intervals, CaptureInterval,
                         ::testing::Values(interval_case{75, 75, 2}, interval_case{150, 150, 2},
                                           interval_case{999, 999, 2},
                                           interval_case{1000, 1, 3}, interval_case{1500, 1, 3},
                                           interval_case{1999, 1, 3},
                                           interval_case{2000, 2, 3}));

TEST_F(Capture, UnitThatDeliversNothingEndsTheProgramAfterTwoSeconds) {
    script.then_deliver = 0;
    script.echo = true;
    // Not before the 2 s either: a live scope may pause that long.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(capture_data(1, 150), ::testing::ExitedWithCode(4),
                "The oscilloscope delivered no samples for 2 s\n"
                "driver: ps2000_stop\ndriver: ps2000_close_unit\n$");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// The stream's chunks as the viewer's loop takes them: their values in order, numbered by
// their place in the run; false at the first that is not.
struct chunk_reader {
    int64_t next = 0; // the run's position of the next value
    int64_t chunks = 0;
};

::testing::AssertionResult take_chunks(stream_capture *c, chunk_reader *r, int64_t at_most) {
    for (int64_t k = 0; k < at_most; ++k) {
        const stream_chunk *chunk = next_stream_chunk(c, std::chrono::milliseconds(0));
        if (!chunk)
            break;
        if (chunk->first != r->next + chunk->lost_before)
            return ::testing::AssertionFailure()
                   << "chunk " << r->chunks << " starts at " << chunk->first << ", not "
                   << r->next << " + " << chunk->lost_before;
        r->next = chunk->first;
        for (int32_t i = 0; i < chunk->count; ++i)
            if (chunk->values[i] != delivered_value(0, static_cast<uint32_t>(r->next + i)))
                return ::testing::AssertionFailure()
                       << "value " << r->next + i << " is not the one delivered";
        r->next += chunk->count;
        ++r->chunks;
        take_stream_chunk(c);
    }
    return ::testing::AssertionSuccess();
}

// A queue the viewer does not take from fills up to its bound, and the driver is then left to
// keep its values (polled no more) rather than the queue dropping any: once room is made, the
// values go on where they stopped.
TEST_F(Capture, StreamQueueIsBoundedAndDropsNothing) {
    script.then_deliver = 50000;
    static stream_capture c;
    start_stream_run(&c, 1, 150);
    for (int k = 0; k < 2000; ++k)
        ASSERT_TRUE(poll_stream_once(&c));
    const size_t polls = calls_of("ps2000_get_streaming_last_values").size();
    // A poll is made only with room for a whole overview buffer (13 chunks); each of these
    // fills 4.
    EXPECT_LE(static_cast<int64_t>(polls) * 4, stream_ring_chunks(150));
    EXPECT_GT(static_cast<int64_t>(polls) * 4, stream_ring_chunks(150) - 13);
    EXPECT_LT(polls, 2000u);
    chunk_reader r;
    for (int pass = 0; pass < 50; ++pass) {
        ASSERT_TRUE(take_chunks(&c, &r, 7)) << "pass " << pass;
        for (int k = 0; k < 3; ++k)
            poll_stream_once(&c);
    }
    ASSERT_TRUE(take_chunks(&c, &r, 1 << 20));
    EXPECT_EQ(r.next, 50000 * static_cast<int64_t>(calls_of("ps2000_get_streaming_last_values").size()));
    EXPECT_EQ(stream_values_lost(&c), 0);
}

// A poll at which the driver says its buffer ran over: the values that poll brought follow a
// gap, which the queue marks at exactly the first of them, whether the values before it were
// taken already or not.
class StreamGap : public Capture, public ::testing::WithParamInterface<bool> {};

TEST_P(StreamGap, IsMarkedAtTheFirstValueAfterTheLoss) {
    const bool taken_before = GetParam();
    script.deliveries = {1000, 1000, 1000};
    script.overflowing_polls = {1};
    static stream_capture c;
    const auto before_run = std::chrono::steady_clock::now();
    start_stream_run(&c, 1, 150);
    poll_stream_once(&c);
    const stream_chunk *chunk = nullptr;
    if (taken_before) {
        chunk = next_stream_chunk(&c, std::chrono::milliseconds(0));
        ASSERT_NE(chunk, nullptr);
        ASSERT_EQ(chunk->count, 1000);
        take_stream_chunk(&c);
    }
    // 1 ms is 6,667 values at 150 ns: the clock then says more were taken than came.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto before_loss = std::chrono::steady_clock::now();
    poll_stream_once(&c);
    const auto after_loss = std::chrono::steady_clock::now();
    poll_stream_once(&c);
    const int64_t lost = stream_values_lost(&c);
    // What the clock says was sampled by the poll, less the 2,000 values delivered up to and
    // with it.
    const auto values_by = [before_run](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t - before_run).count() / 150;
    };
    EXPECT_GT(lost, 0);
    EXPECT_LE(lost, values_by(after_loss) - 2000);
    EXPECT_GE(lost, values_by(before_loss) - 2000 - values_by(c.run_started) - 2);
    if (!taken_before) {
        chunk = next_stream_chunk(&c, std::chrono::milliseconds(0));
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->lost_before, 0);
        EXPECT_EQ(chunk->first, 0);
        ASSERT_EQ(chunk->count, 1000);
        EXPECT_EQ(chunk->values[999], delivered_value(0, 999));
        take_stream_chunk(&c);
    }
    chunk = next_stream_chunk(&c, std::chrono::milliseconds(0));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->lost_before, lost);
    EXPECT_EQ(chunk->first, 1000 + lost);
    ASSERT_EQ(chunk->count, 1000);
    EXPECT_EQ(chunk->values[0], delivered_value(0, 1000));
    take_stream_chunk(&c);
    chunk = next_stream_chunk(&c, std::chrono::milliseconds(0));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->lost_before, 0);
    EXPECT_EQ(chunk->first, 2000 + lost);
    EXPECT_EQ(chunk->values[999], delivered_value(0, 2999));
    take_stream_chunk(&c);
    EXPECT_EQ(next_stream_chunk(&c, std::chrono::milliseconds(0)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(TakenOrNot, StreamGap, ::testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "AfterTheValuesBeforeWereTaken" : "WithTheValuesBeforeQueued");
});

// Polls that lose values, the last ones bringing none: the values after the losses come after
// one gap of all they lost, said once, at the first of the chunks they fill.
TEST_F(Capture, StreamLossesWithNothingBetweenAreOneGap) {
    const struct {
        const char *name;
        std::vector<uint32_t> deliveries;
        std::vector<int> overflowed;
    } cases[] = {
        {"one loss", {100, 50}, {1}},
        {"a loss, then a lost poll that brought nothing", {100, 0, 50}, {1, 2}},
        {"two lost polls that brought nothing", {100, 0, 0, 50}, {1, 2, 3}},
        {"a loss before a poll that fills three chunks", {100, 40000}, {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_driver();
        script.deliveries = c.deliveries;
        script.overflowing_polls = c.overflowed;
        // At 1 ns the clock counts values lost at every poll that ran over: time passes first,
        // more than the 40,100 values delivered take.
        script.on_poll = [](int) {
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::microseconds(100)) {
            }
        };
        static stream_capture capture;
        start_stream_run(&capture, 1, 1);
        for (size_t k = 0; k < c.deliveries.size(); ++k)
            poll_stream_once(&capture);
        const stream_chunk *chunk = next_stream_chunk(&capture, std::chrono::milliseconds(0));
        ASSERT_NE(chunk, nullptr);
        ASSERT_EQ(chunk->count, 100);
        EXPECT_EQ(chunk->lost_before, 0);
        take_stream_chunk(&capture);
        // The values after the losses, in as many chunks as they fill: the gap before the first.
        const int64_t lost = stream_values_lost(&capture);
        EXPECT_GT(lost, 0);
        int64_t next = 100;
        while ((chunk = next_stream_chunk(&capture, std::chrono::milliseconds(0)))) {
            EXPECT_EQ(chunk->lost_before, next == 100 ? lost : 0) << "at " << next;
            EXPECT_EQ(chunk->first, next + lost);
            ASSERT_GT(chunk->count, 0);
            EXPECT_EQ(chunk->values[0], delivered_value(0, static_cast<uint32_t>(next)));
            EXPECT_EQ(chunk->values[chunk->count - 1],
                      delivered_value(0, static_cast<uint32_t>(next + chunk->count - 1)));
            next += chunk->count;
            take_stream_chunk(&capture);
        }
        EXPECT_EQ(next, 100 + int64_t{c.deliveries.back()});
    }
}

// The capture thread polls on its own while the viewer takes the chunks as it can: every value
// the driver delivered arrives, in order, and the unit is stopped after the thread's last poll.
TEST_F(Capture, CaptureThreadDeliversEveryValueInOrder) {
    script.then_deliver = 20000;
    static stream_capture c;
    start_stream_capture(&c, 1, 150);
    chunk_reader r;
    while (r.next < 3000000) {
        ASSERT_NE(next_stream_chunk(&c, std::chrono::milliseconds(5000)), nullptr);
        ASSERT_TRUE(take_chunks(&c, &r, 1));
        // Now and then the viewer draws for a while.
        if (r.chunks % 40 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    end_stream_capture(&c);
    ASSERT_TRUE(take_chunks(&c, &r, 1 << 20));
    ASSERT_EQ(calls.back().operation, "ps2000_stop");
    EXPECT_EQ(r.next, 20000 * static_cast<int64_t>(calls_of("ps2000_get_streaming_last_values").size()));
    EXPECT_EQ(stream_values_lost(&c), 0);
    EXPECT_FALSE(stream_stalled(&c));
}

// A unit that delivers nothing: after the no-samples limit the thread ends, and the viewer's
// loop is told so.
TEST_F(Capture, CaptureThreadSaysWhenTheUnitStalls) {
    script.then_deliver = 0;
    static stream_capture c;
    start_stream_capture(&c, 1, 150);
    const stream_chunk *chunk = nullptr;
    while (!stream_stalled(&c)) {
        chunk = next_stream_chunk(&c, std::chrono::milliseconds(5000));
        ASSERT_EQ(chunk, nullptr);
    }
    EXPECT_EQ(next_stream_chunk(&c, std::chrono::milliseconds(5000)), nullptr);
    const size_t polls = calls_of("ps2000_get_streaming_last_values").size();
    end_stream_capture(&c);
    EXPECT_EQ(calls_of("ps2000_get_streaming_last_values").size(), polls);
    EXPECT_EQ(calls.back().operation, "ps2000_stop");
}

// The capture thread runs at the lowest real-time priority wherever a thread of this process
// may have one (asked of a thread of the test's own), and where its polls would not sleep
// between them, never.
TEST_F(Capture, CaptureThreadRunsAtRealTimePriorityWhereGranted) {
    bool granted = false;
    std::thread probe([&granted] {
        sched_param parameter{};
        parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
    });
    probe.join();
    for (const int32_t interval_ns : {150, 1}) {
        SCOPED_TRACE(interval_ns);
        reset_driver();
        script.then_deliver = 1000;
        static stream_capture c;
        start_stream_capture(&c, 1, interval_ns);
        // The priority is asked for before the first poll.
        ASSERT_NE(next_stream_chunk(&c, std::chrono::milliseconds(5000)), nullptr);
        int policy = -1;
        sched_param parameter{};
        ASSERT_EQ(pthread_getschedparam(c.thread.native_handle(), &policy, &parameter), 0);
        end_stream_capture(&c);
        const bool real_time = granted && interval_ns == 150;
        EXPECT_EQ(policy, real_time ? SCHED_FIFO : SCHED_OTHER);
        EXPECT_EQ(c.real_time, real_time);
    }
}

// The wait between polls leaves the driver's overview buffer (200,000 values) most of its span.
TEST(StreamPollPause, IsAShareOfTheOverviewBuffersSpan) {
    EXPECT_EQ(stream_poll_pause(75), std::chrono::microseconds(1875));
    EXPECT_EQ(stream_poll_pause(150), std::chrono::microseconds(3750));
    EXPECT_EQ(stream_poll_pause(1000), std::chrono::microseconds(4000));
    EXPECT_EQ(stream_poll_pause(1), std::chrono::microseconds(0));
    for (int32_t ns : {1, 8, 9, 75, 150, 999, 1000, 1999, 100000})
        EXPECT_LE(stream_poll_pause(ns).count() * 1000, int64_t{200000} * streamed_interval_ns(ns) / 4)
            << ns;
}

// Where one sample takes longer than the 2 s, the limit is two samples' time more.
TEST(NoSamplesLimit, GrowsWithTheInterval) {
    EXPECT_NEAR(no_samples_limit_s(150), 2, 1e-6);
    EXPECT_NEAR(no_samples_limit_s(1999), 2, 1e-5);
    EXPECT_NEAR(no_samples_limit_s(2147483647), 2 + 2 * 2.147483, 1e-6);
}

} // namespace
