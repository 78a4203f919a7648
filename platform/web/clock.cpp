// The performance counter of the page: the browser's monotonic clock in
// nanoseconds (as fine as the browser gives it) less the time the page was
// away (in the back/forward cache or frozen, when its sound stops too), or a
// held value (the page's still mode). Main thread.
#include <emscripten/emscripten.h>

#include "platform/clock.h"
#include "platform/web/web_clock.h"

extern "C" double web_page_away_ms();  // platform/web/web_page.js

namespace {
bool held;
int64_t held_counts;
}  // namespace

int64_t platform_counter_frequency() { return WEB_COUNTER_FREQUENCY; }

int64_t platform_counter_now() {
    if (held) return held_counts;
    return static_cast<int64_t>((emscripten_get_now() - web_page_away_ms()) * 1e6);
}

void web_clock_hold(int64_t counts) {
    held = true;
    held_counts = counts;
}

// The counter in seconds, for scripts that drive the page (the scene's time
// is this less its value at the scene's start).
extern "C" EMSCRIPTEN_KEEPALIVE double intro_clock_seconds() {
    return static_cast<double>(platform_counter_now()) / WEB_COUNTER_FREQUENCY;
}
