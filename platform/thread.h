// Threads and sleeping. The thread runs its procedure at the highest priority
// the system grants (time-critical where allowed); a refusal is not a failure.
#pragma once
#include <cstdint>

struct PlatformThread {
    void* handle;
};

bool platform_thread_start(PlatformThread* thread, void (*procedure)(void* argument), void* argument);
// Waits for the thread's procedure to return and releases the handle.
void platform_thread_join(PlatformThread* thread);
void platform_sleep_ms(uint32_t milliseconds);
