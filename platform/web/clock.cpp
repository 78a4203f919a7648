// The performance counter of the page: the browser's monotonic clock in
// nanoseconds (as fine as the browser gives it), or a held value (the page's
// still mode). Main thread.
#include <emscripten/emscripten.h>

#include "platform/clock.h"
#include "platform/web/web_clock.h"

namespace {
bool held;
int64_t held_counts;
}  // namespace

int64_t platform_counter_frequency() { return WEB_COUNTER_FREQUENCY; }

int64_t platform_counter_now() {
    if (held) return held_counts;
    return static_cast<int64_t>(emscripten_get_now() * 1e6);
}

void web_clock_hold(int64_t counts) {
    held = true;
    held_counts = counts;
}
