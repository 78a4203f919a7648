// Threads and sleep from SDL, and the raise of a thread to time-critical.
// Started and joined on the main thread; each thread raises itself.
#include <SDL.h>

#include "platform/sdl/time_critical.h"
#include "platform/thread.h"

void platform_make_time_critical() {
    if (SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL) != 0) SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
}

namespace {
int thread_entry(void* parameter) {
    const PlatformThread* thread = static_cast<const PlatformThread*>(parameter);
    if (thread->time_critical) platform_make_time_critical();
    thread->procedure(thread->argument);
    return 0;
}
}  // namespace

bool platform_thread_start(PlatformThread* thread, void (*procedure)(void*), void* argument, bool time_critical) {
    thread->procedure = procedure;
    thread->argument = argument;
    thread->time_critical = time_critical;
    SDL_Thread* handle = SDL_CreateThread(thread_entry, time_critical ? "time-critical" : "worker", thread);
    thread->handle = handle;
    return handle != nullptr;
}

void platform_thread_join(PlatformThread* thread) {
    if (!thread->handle) return;
    SDL_WaitThread(static_cast<SDL_Thread*>(thread->handle), nullptr);
    thread->handle = nullptr;
}

void platform_sleep_ms(uint32_t milliseconds) { SDL_Delay(milliseconds); }
