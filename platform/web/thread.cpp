// The page has no threads: the sound is fed from the frame loop and from the
// audio side's requests (the output engine's driven mode), so a thread is
// never started. Main thread.
#include "platform/thread.h"

bool platform_thread_start(PlatformThread* thread, void (*)(void*), void*, bool) {
    thread->handle = nullptr;
    return false;
}

void platform_thread_join(PlatformThread* thread) { thread->handle = nullptr; }

// Nothing waits on a thread here; a sleep would only stall the page.
void platform_sleep_ms(uint32_t) {}
