// The high-resolution performance counter. Any thread.
#pragma once
#include <cstdint>

int64_t platform_counter_frequency();  // counts per second
int64_t platform_counter_now();
