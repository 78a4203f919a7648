// Threads for the virtual platform: plain system threads at normal priority,
// whatever is asked. Started and joined on the main thread.
#include <pthread.h>
#include <time.h>

#include <cstdlib>

#include "platform/thread.h"

namespace {
void* thread_entry(void* parameter) {
    const PlatformThread* thread = static_cast<const PlatformThread*>(parameter);
    thread->procedure(thread->argument);
    return nullptr;
}
}  // namespace

bool platform_thread_start(PlatformThread* thread, void (*procedure)(void*), void* argument, bool time_critical) {
    pthread_t* id = static_cast<pthread_t*>(std::calloc(1, sizeof(pthread_t)));
    if (!id) return false;
    thread->procedure = procedure;
    thread->argument = argument;
    thread->time_critical = time_critical;
    if (pthread_create(id, nullptr, thread_entry, thread) != 0) {
        std::free(id);
        return false;
    }
    thread->handle = id;
    return true;
}

void platform_thread_join(PlatformThread* thread) {
    pthread_t* id = static_cast<pthread_t*>(thread->handle);
    if (!id) return;
    pthread_join(*id, nullptr);
    std::free(id);
    thread->handle = nullptr;
}

void platform_sleep_ms(uint32_t milliseconds) {
    // Nanoseconds must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec delay{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
}
