// Prints where each song row begins in `xmtool render` of the embedded song:
// a line "FRAME ROW" for every tick 0 within the first SECONDS, FRAME counted
// from the rendering's first frame. The song is rendered exactly as xmtool
// does; a wrapper around its tick handler notes the frames each tick takes.
// The end-to-end sync check times caption changes against these frames.
// One thread.
//
// Usage: row_starts SECONDS
#include <cstdio>
#include <cstdlib>

#include "audio/song_startup.h"
#include "sequencer/mix_rate.h"
#include "song/song.h"
#include "song/xm_loader.h"
#include "tools/song_render/song_render.h"
#include "tools/xmtool/commands.h"

namespace {
void (*song_tick)(Song* song);
int64_t tick_start;   // frame at which the tick being run begins
int32_t tick_frames;  // the length of the last tick run

void noting_tick(Song* song) {
    tick_start += tick_frames;
    const bool row_begins = song->tick == 0;
    song_tick(song);
    if (row_begins) std::printf("%lld %d\n", static_cast<long long>(tick_start), static_cast<int>(song->row));
    tick_frames = song->samples_per_tick;
}

bool discard(const uint8_t*, uint32_t, void*) { return true; }
}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc == 2 ? std::atof(argv[1]) : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: row_starts SECONDS\n");
        return 2;
    }
    bind_song_player();
    Song* song = xmtool_load_song(nullptr, stderr);
    if (!song) return 1;
    song_tick = song->tick_handler;
    song->tick_handler = noting_tick;
    RenderRequest request{};
    request.frames = static_cast<int64_t>(seconds * mix_rate);
    const RenderResult result = render_song(song, &request, discard, nullptr, nullptr);
    song->tick_handler = song_tick;
    song_free(song);
    return result.started ? 0 : 1;
}
