// Threads and sleeping. A time-critical thread runs its procedure at the
// highest priority the system grants (time-critical where allowed; a refusal
// is not a failure), any other at the process's own. Started and joined on
// the main thread.
#pragma once
#include <cstdint>

// Filled by platform_thread_start; the record must stay in place until the
// thread is joined (the new thread reads its procedure from it).
struct PlatformThread {
    void* handle;
    void (*procedure)(void* argument);
    void* argument;
    bool time_critical;
};

bool platform_thread_start(PlatformThread* thread, void (*procedure)(void* argument), void* argument,
                           bool time_critical);
// Waits for the thread's procedure to return and releases the handle.
void platform_thread_join(PlatformThread* thread);
void platform_sleep_ms(uint32_t milliseconds);
