// Performance counter. Any thread.
#include <windows.h>

#include "platform/clock.h"

// Ticks per second, constant while the system runs; dividing a difference of platform_counter_now
// values by it gives seconds.
int64_t platform_counter_frequency() {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value.QuadPart;
}

int64_t platform_counter_now() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}
