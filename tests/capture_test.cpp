// The capture of one block against the recording driver double.
#include <gtest/gtest.h>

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

// The viewer at the field rate takes what a pass found queued and leaves the values of the polls
// made meanwhile (one before each field is shown) for the next pass: the queue never drains.
TEST_F(Capture, StreamQueueThatNeverDrainsStaysBounded) {
    script.then_deliver = 50000;
    start_continuous_stream(1, 150);
    poll_stream(1);
    uint32_t next = 0;
    for (int pass = 0; pass < 2000; ++pass) {
        int64_t left = queued_count();
        while (left > 0) {
            int32_t count = 0;
            bool after_gap = false;
            const int16_t *values = queued_values(&count, &after_gap);
            ASSERT_GT(count, 0);
            count = static_cast<int32_t>(std::min<int64_t>(count, left));
            ASSERT_EQ(values[0], delivered_value(0, next)) << "pass " << pass;
            ASSERT_EQ(values[count - 1], delivered_value(0, next + count - 1)) << "pass " << pass;
            poll_stream(1);
            take_queued(count);
            next += static_cast<uint32_t>(count);
            left -= count;
        }
        ASSERT_LE(queue_kept(), 4 * 50000) << "pass " << pass;
    }
}

// A poll at which the driver says its buffer ran over: the values that poll brought follow a
// gap, which the queue marks at exactly the first of them, whether the values before it were
// taken already (and dropped at the next poll) or not.
class StreamGap : public Capture, public ::testing::WithParamInterface<bool> {};

TEST_P(StreamGap, IsMarkedAtTheFirstValueAfterTheLoss) {
    const bool taken_before = GetParam();
    script.deliveries = {1000, 1000, 1000};
    script.overflowing_polls = {1};
    start_continuous_stream(1, 150);
    poll_stream(1);
    int32_t count = 0;
    bool after_gap = true;
    if (taken_before) {
        queued_values(&count, &after_gap);
        ASSERT_EQ(count, 1000);
        take_queued(count);
    }
    // 1 ms is 6,667 values at 150 ns: the clock then says more were taken than came.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    poll_stream(1);
    poll_stream(1);
    EXPECT_GT(stream_values_lost(), 0);
    if (!taken_before) {
        const int16_t *values = queued_values(&count, &after_gap);
        EXPECT_FALSE(after_gap);
        ASSERT_EQ(count, 1000);
        EXPECT_EQ(values[999], delivered_value(0, 999));
        take_queued(count);
    }
    const int16_t *values = queued_values(&count, &after_gap);
    EXPECT_TRUE(after_gap);
    ASSERT_EQ(count, 2000);
    EXPECT_EQ(values[0], delivered_value(0, 1000));
    EXPECT_EQ(values[1999], delivered_value(0, 2999));
    take_queued(count);
    queued_values(&count, &after_gap);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(after_gap);
}

INSTANTIATE_TEST_SUITE_P(TakenOrNot, StreamGap, ::testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "AfterTheValuesBeforeWereTaken" : "WithTheValuesBeforeQueued");
});

// Polls that lose values, the last ones bringing none: the values after the losses come after
// one gap, said once, and a count of 0 only for an empty queue.
TEST_F(Capture, StreamLossesWithNothingBetweenAreOneGap) {
    const struct {
        const char *name;
        std::vector<uint32_t> deliveries;
        std::vector<int> overflowed;
    } cases[] = {
        {"one loss", {100, 50}, {1}},
        {"a loss, then a lost poll that brought nothing", {100, 0, 50}, {1, 2}},
        {"two lost polls that brought nothing", {100, 0, 0, 50}, {1, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_driver();
        script.deliveries = c.deliveries;
        script.overflowing_polls = c.overflowed;
        // At 1 ns the clock counts values lost at every poll that ran over: time passes first.
        script.on_poll = [](int) {
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::microseconds(2)) {
            }
        };
        start_continuous_stream(1, 1);
        for (size_t k = 0; k < c.deliveries.size(); ++k)
            poll_stream(1);
        int32_t count = 0;
        bool after_gap = true;
        const int16_t *values = queued_values(&count, &after_gap);
        ASSERT_EQ(count, 100);
        EXPECT_FALSE(after_gap);
        take_queued(count);
        values = queued_values(&count, &after_gap);
        EXPECT_TRUE(after_gap);
        ASSERT_EQ(count, 50);
        EXPECT_EQ(values[0], delivered_value(0, 100));
        take_queued(count);
        values = queued_values(&count, &after_gap);
        EXPECT_FALSE(after_gap);
        EXPECT_EQ(count, 0);
        EXPECT_GT(stream_values_lost(), 0);
    }
}

// Where one sample takes longer than the 2 s, the limit is two samples' time more.
TEST(NoSamplesLimit, GrowsWithTheInterval) {
    EXPECT_NEAR(no_samples_limit_s(150), 2, 1e-6);
    EXPECT_NEAR(no_samples_limit_s(1999), 2, 1e-5);
    EXPECT_NEAR(no_samples_limit_s(2147483647), 2 + 2 * 2.147483, 1e-6);
}

} // namespace
