// A one-line progress bar on stderr, drawn only when stderr is a terminal.
// Main thread.
#pragma once
#include <cstdint>

struct ProgressBar {
    bool shown;         // stderr is a terminal
    int32_t total;      // frames to capture
    int32_t drawn_cells;  // filled cells of the last drawing, -1 before the first
    int32_t drawn_percent;
};

void progress_begin(ProgressBar* bar, int32_t total);
// Redraws when the bar has visibly moved; done frames of total.
void progress_update(ProgressBar* bar, int32_t done);
// Ends the line, so that what follows starts on its own.
void progress_end(ProgressBar* bar);
