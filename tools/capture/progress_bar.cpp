// The progress bar: 40 cells and a percentage, rewritten in place. Main thread.
#include "tools/capture/progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace {
constexpr int32_t BAR_CELLS = 40;
}

// A total of zero or less becomes 1, since progress_update divides by it. The two -1 marks differ
// from 0 cells and 0 percent, so the first update draws an empty bar.
void progress_begin(ProgressBar* bar, int32_t total) {
    *bar = ProgressBar{isatty(STDERR_FILENO) == 1, total > 0 ? total : 1, -1, -1};
    progress_update(bar, 0);
}

void progress_update(ProgressBar* bar, int32_t done) {
    if (!bar->shown) return;
    const int64_t cells = static_cast<int64_t>(done) * BAR_CELLS / bar->total;
    const int64_t percent = static_cast<int64_t>(done) * 100 / bar->total;
    // With total 1,000 the cells move every 25 frames and the percentage every 10, so going from
    // 10 to 11 done prints nothing.
    if (cells == bar->drawn_cells && percent == bar->drawn_percent) return;
    bar->drawn_cells = static_cast<int32_t>(cells);
    bar->drawn_percent = static_cast<int32_t>(percent);
    char line[BAR_CELLS + 1];
    for (int32_t i = 0; i < BAR_CELLS; ++i) line[i] = i < cells ? '#' : '.';
    line[BAR_CELLS] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%% %d/%d frames", line, static_cast<int>(percent), static_cast<int>(done),
                 static_cast<int>(bar->total));
    std::fflush(stderr);
}

void progress_end(ProgressBar* bar) {
    // Resetting drawn_cells below keeps a second call from printing another newline.
    if (bar->shown && bar->drawn_cells >= 0) std::fputc('\n', stderr);
    bar->drawn_cells = -1;
}
