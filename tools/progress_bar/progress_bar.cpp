// The progress bar: 40 cells, a percentage and the count, or the count alone
// while the end is unknown. Main thread.
#include "tools/progress_bar/progress_bar.h"

#include <unistd.h>

namespace {
constexpr int32_t BAR_CELLS = 40;
}

FILE* progress_terminal(FILE* stream, bool quiet) {
    return !quiet && isatty(fileno(stream)) == 1 ? stream : nullptr;
}

void progress_begin(ProgressBar* bar, FILE* out, int64_t total, int64_t per_shown, const char* shown_unit) {
    *bar = ProgressBar{out, total > 0 ? total : 0, per_shown > 0 ? per_shown : 1, shown_unit, false, -1, -1, -1};
    if (total > 0) progress_update(bar, 0);
}

void progress_update(ProgressBar* bar, int64_t done, int64_t total) {
    if (!bar->out) return;
    if (total > 0) bar->total = total;
    const long long count = done / bar->per_shown;
    if (bar->total == 0) {
        if (bar->drawn && count == bar->drawn_count) return;
        bar->drawn = true;
        bar->drawn_count = count;
        std::fprintf(bar->out, "\r%lld %s", count, bar->shown_unit);
        std::fflush(bar->out);
        return;
    }
    if (done > bar->total) done = bar->total;
    const int64_t cells = done * BAR_CELLS / bar->total;
    const int64_t percent = done * 100 / bar->total;
    if (bar->drawn && cells == bar->drawn_cells && percent == bar->drawn_percent) return;
    bar->drawn = true;
    bar->drawn_cells = static_cast<int32_t>(cells);
    bar->drawn_percent = static_cast<int32_t>(percent);
    char line[BAR_CELLS + 1];
    for (int32_t i = 0; i < BAR_CELLS; ++i) line[i] = i < cells ? '#' : '.';
    line[BAR_CELLS] = '\0';
    std::fprintf(bar->out, "\r[%s] %3d%% %lld/%lld %s", line, static_cast<int>(percent),
                 static_cast<long long>(done / bar->per_shown),
                 static_cast<long long>(bar->total / bar->per_shown), bar->shown_unit);
    std::fflush(bar->out);
}

void progress_end(ProgressBar* bar) {
    if (bar->out && bar->drawn) std::fputc('\n', bar->out);
    bar->drawn = false;
}
