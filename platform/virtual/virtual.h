// Controls of the virtual platform (tests and offline capture): a clock that
// moves only when told, and message boxes answered from a script. Main thread.
#pragma once
#include <cstdint>

constexpr int64_t VIRTUAL_COUNTER_FREQUENCY = 1000000000;  // 1 count = 1 ns

void virtual_clock_set(int64_t counts);
void virtual_clock_advance(int64_t counts);

struct VirtualBoxRecord {
    const char* text;
    const char* caption;
    uint32_t style;
};

// Answers given to the next boxes, in order; BOX_ANSWER_OK / NO once exhausted.
void virtual_boxes_script(const int* answers, int count);
// Boxes shown since the last reset, oldest first (at most 16 kept).
int virtual_boxes_shown(const VirtualBoxRecord** records);
void virtual_boxes_reset();
