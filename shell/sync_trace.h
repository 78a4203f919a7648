// The Linux intro's sync trace (--trace-sync FILE): one line for each frame
// shown, "SECONDS ROW", the monotonic clock right after the buffer swap (in
// seconds, to the microsecond) and the song row whose caption that frame
// drew, as heard_row gave it. Main thread.
#pragma once

// Creates the file and hooks the trace into the frame loop; false (and
// errno) when the file cannot be created.
bool sync_trace_begin(const char* path);
// Unhooks the trace and closes the file; false when not all of it was written.
bool sync_trace_end();
