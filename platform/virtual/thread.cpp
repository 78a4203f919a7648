// Threads for the virtual platform: plain system threads at normal priority.
// Started and joined on the main thread.
#include <pthread.h>
#include <time.h>

#include <cstdlib>

#include "platform/thread.h"

namespace {
// A heap record carries the procedure and argument to the new thread, and the thread's id to the
// join. That record is the handle, so a started thread needs its join to free it.
struct Start {
    void (*procedure)(void*);
    void* argument;
    pthread_t id;
};

void* thread_entry(void* parameter) {
    Start* start = static_cast<Start*>(parameter);
    start->procedure(start->argument);
    return nullptr;
}
}  // namespace

bool platform_thread_start(PlatformThread* thread, void (*procedure)(void*), void* argument) {
    Start* start = static_cast<Start*>(std::calloc(1, sizeof(Start)));
    if (!start) return false;
    start->procedure = procedure;
    start->argument = argument;
    // The new thread may run before id is stored, so it reads only the other two fields.
    if (pthread_create(&start->id, nullptr, thread_entry, start) != 0) {
        std::free(start);
        return false;
    }
    thread->handle = start;
    return true;
}

void platform_thread_join(PlatformThread* thread) {
    Start* start = static_cast<Start*>(thread->handle);
    if (!start) return;
    pthread_join(start->id, nullptr);
    // Freed only after the join, when the thread can no longer read it.
    std::free(start);
    thread->handle = nullptr;
}

void platform_sleep_ms(uint32_t milliseconds) {
    // Nanoseconds must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec delay{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
}
