// High-priority threads and sleep from SDL. Started and joined on the main thread.
#include <SDL.h>

#include "platform/thread.h"

namespace {
struct Start {
    void (*procedure)(void*);
    void* argument;
};
Start start_record;  // one thread at a time; the new thread copies it first

int thread_entry(void* parameter) {
    const Start start = *static_cast<Start*>(parameter);
    // Time-critical where the system grants it (needs rights on Linux); carry on otherwise.
    if (SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL) != 0)
        SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    start.procedure(start.argument);
    return 0;
}
}  // namespace

bool platform_thread_start(PlatformThread* thread, void (*procedure)(void*), void* argument) {
    start_record = Start{procedure, argument};
    SDL_Thread* handle = SDL_CreateThread(thread_entry, "feeder", &start_record);
    thread->handle = handle;
    return handle != nullptr;
}

void platform_thread_join(PlatformThread* thread) {
    if (!thread->handle) return;
    SDL_WaitThread(static_cast<SDL_Thread*>(thread->handle), nullptr);
    thread->handle = nullptr;
}

void platform_sleep_ms(uint32_t milliseconds) { SDL_Delay(milliseconds); }
