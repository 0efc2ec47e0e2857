// A test double of the ps2000 driver that records every call and delivers scripted counts of
// numbered values, so that a test can see exactly what the viewer asked of the driver.
#ifndef NTSCOPE_TESTS_RECORDING_PS2000_H
#define NTSCOPE_TESTS_RECORDING_PS2000_H

#include <functional>
#include <string>
#include <vector>

#include "ps2000_api.h"

struct driver_call {
    std::string operation;
    std::vector<long long> arguments; // in call order; the callback's pointer is left out
};

struct driver_script {
    int16_t open_result = 1;
    // Values handed to the callback at successive polls of a run; once used up, every further
    // poll delivers `then_deliver`.
    std::vector<uint32_t> deliveries;
    uint32_t then_deliver = 100000;
    // The polls (by their number in the whole test) at which the driver says its buffer ran over.
    std::vector<int> overflowed_polls;
    // Called at every poll, before the delivery, with the poll's number in the whole test.
    std::function<void(int poll)> on_poll;
    // Also names every call but the polls on standard error, for death tests whose record is lost.
    bool echo = false;
};

extern driver_script script;
extern std::vector<driver_call> calls;

// Clears the record and restores the default script.
void reset_driver();

// The value the double delivers as the i-th value of the run-th run (both from 0): every block
// then tells which run and which position its samples came from.
int16_t delivered_value(int run, uint32_t i);

// The calls of one operation, in order.
std::vector<driver_call> calls_of(const std::string &operation);

#endif
