// The sync trace: a line per frame shown, written from the frame loop's hook
// after each buffer swap. Main thread.
#include "shell/sync_trace.h"

#include <time.h>

#include <cstdio>

#include "scene/captions.h"
#include "shell/main_loop.h"

namespace {
FILE* trace_file;

void write_frame_line() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(trace_file, "%lld.%06ld %d\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000,
                 static_cast<int>(shown_caption_row));
}
}  // namespace

bool sync_trace_begin(const char* path) {
    trace_file = std::fopen(path, "w");
    if (!trace_file) return false;
    frame_shown_hook = write_frame_line;
    return true;
}

bool sync_trace_end() {
    if (!trace_file) return true;
    frame_shown_hook = nullptr;
    const bool written = std::ferror(trace_file) == 0;
    const bool closed = std::fclose(trace_file) == 0;
    trace_file = nullptr;
    return written && closed;
}
