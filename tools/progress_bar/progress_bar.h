// A one-line progress bar for the command-line tools, rewritten in place on a
// terminal stream. Used by the main thread of xmtool render and capture.
#pragma once
#include <cstdint>
#include <cstdio>

struct ProgressBar {
    FILE* out;              // null: nothing is drawn
    int64_t total;          // units of work; 0 while the end is unknown
    int64_t per_shown;      // units of work per unit shown (frames per second, say)
    const char* shown_unit; // "frames", "s"
    bool drawn;             // a line stands on the stream, to be ended by progress_end
    int32_t drawn_cells;    // what the last drawing showed
    int32_t drawn_percent;
    int64_t drawn_count;    // shown units, while the end is unknown
};

// The stream to draw on: stream when it is a terminal and quiet is false,
// otherwise null.
FILE* progress_terminal(FILE* stream, bool quiet);
// out may be null (no bar). With total 0 the line shows how far it has come,
// from the first update on.
void progress_begin(ProgressBar* bar, FILE* out, int64_t total, int64_t per_shown, const char* shown_unit);
// done units of work so far; total 0 keeps the one given to progress_begin.
// Redraws only when the line would change.
void progress_update(ProgressBar* bar, int64_t done, int64_t total = 0);
// Ends the line, so that what follows starts on its own.
void progress_end(ProgressBar* bar);
