// Time-critical threads and sleep. Called from the main thread.
#include <windows.h>

#include "platform/thread.h"

namespace {
struct Start {
    void (*procedure)(void*);
    void* argument;
};
Start start_record;  // one feeder at a time; read by the new thread first

DWORD WINAPI thread_entry(LPVOID parameter) {
    Start* start = static_cast<Start*>(parameter);
    start->procedure(start->argument);
    return 0;
}
}  // namespace

bool platform_thread_start(PlatformThread* thread, void (*procedure)(void*), void* argument) {
    start_record = Start{procedure, argument};
    DWORD id;
    HANDLE handle = CreateThread(nullptr, 0, thread_entry, &start_record, 0, &id);
    if (!handle) return false;
    SetThreadPriority(handle, THREAD_PRIORITY_TIME_CRITICAL);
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
