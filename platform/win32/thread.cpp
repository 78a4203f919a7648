// Threads, time-critical where asked, and sleep. Called from the main thread.
#include <windows.h>

#include "platform/thread.h"

namespace {
DWORD WINAPI thread_entry(LPVOID parameter) {
    const PlatformThread* thread = static_cast<const PlatformThread*>(parameter);
    thread->procedure(thread->argument);
    return 0;
}
}  // namespace

bool platform_thread_start(PlatformThread* thread, void (*procedure)(void*), void* argument, bool time_critical) {
    thread->procedure = procedure;
    thread->argument = argument;
    thread->time_critical = time_critical;
    DWORD id;
    HANDLE handle = CreateThread(nullptr, 0, thread_entry, thread, 0, &id);
    if (!handle) return false;
    if (time_critical) SetThreadPriority(handle, THREAD_PRIORITY_TIME_CRITICAL);
    thread->handle = handle;
    return true;
}

void platform_thread_join(PlatformThread* thread) {
    if (!thread->handle) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    thread->handle = nullptr;
}

void platform_sleep_ms(uint32_t milliseconds) { Sleep(milliseconds); }
