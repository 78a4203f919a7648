// Control of the page's clock: the still mode holds it at a chosen time.
// Main thread.
#pragma once
#include <cstdint>

constexpr int64_t WEB_COUNTER_FREQUENCY = 1000000000;  // 1 count = 1 ns, as the virtual clock

// From now on the counter reads `counts` until held at another value.
void web_clock_hold(int64_t counts);
