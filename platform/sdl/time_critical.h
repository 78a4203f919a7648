// Raising the calling thread to the priority of a time-critical thread, for
// a thread the platform did not start (a sound library's, that runs the
// intro's audio callback) as for one it did. Any thread, for itself.
#pragma once

// Time-critical where the system grants it (needs rights on Linux, or
// rtkit), else high; a refusal is not a failure.
void platform_make_time_critical();
