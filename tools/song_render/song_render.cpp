// The offline render loop: playback on the virtual device, the device moved
// on one block at a time, the feeder's poll run after every move. The song's
// tick handler is wrapped to notice where the song comes back to its restart
// position; what is mixed does not change. One thread.
#include "tools/song_render/song_render.h"

#include "audio/output_engine.h"
#include "audio/virtual/virtual_device.h"
#include "song/song.h"

namespace {
constexpr uint32_t BYTES_PER_FRAME = 4;

struct RenderState {
    void (*tick)(Song* song);   // the song's own handler
    int64_t tick_start;         // frame at which the current tick began
    int32_t last_tick_frames;   // the current tick's length
    int64_t ticks;
    int32_t loops_wanted;
    bool reached_restart;
    int32_t loops_seen;
    int64_t loop_end;           // frame where the wanted loop completes; -1 while unknown
    RenderSink sink;
    void* context;
    bool sink_failed;
    int64_t passed;             // frames handed to the sink
};
RenderState state;

void watching_tick(Song* song) {
    if (state.ticks > 0) state.tick_start += state.last_tick_frames;
    if (song->tick == 0 && state.loop_end < 0) {
        // The row this tick plays; the first arrival at the restart position
        // is the song's first pass reaching it, every later one a loop.
        const int32_t order = song->next_order >= 0 ? song->next_order : song->order;
        const int32_t row = song->next_row >= 0 ? song->next_row : song->row;
        if (order == song->restart_position && row == 0) {
            if (!state.reached_restart)
                state.reached_restart = true;
            else if (++state.loops_seen == state.loops_wanted)
                state.loop_end = state.tick_start;
        }
    }
    state.tick(song);
    ++state.ticks;
    // fill_block runs this tick for the length set now, tempo changes included.
    state.last_tick_frames = song->samples_per_tick;
}

void collect(const uint8_t* bytes, uint32_t count, void*) {
    if (state.sink_failed) return;
    if (!state.sink(bytes, count, state.context)) state.sink_failed = true;
    state.passed += count / BYTES_PER_FRAME;
}
}  // namespace

RenderResult render_song(Song* song, const RenderRequest* request, RenderSink sink, RenderProgress progress,
                         void* context) {
    RenderResult result{};
    state = RenderState{};
    state.tick = song->tick_handler;
    state.loops_wanted = request->frames > 0 ? 0 : request->loops;
    state.loop_end = request->frames > 0 ? request->frames : -1;
    state.sink = sink;
    state.context = context;
    song->tick_handler = watching_tick;
    virtual_audio_collect(collect, nullptr);
    result.started = playback_start_driven(song);
    const int64_t cap = request->frames > 0 ? request->frames : request->max_frames;
    while (result.started && !state.sink_failed) {
        const int64_t end = state.loop_end >= 0 ? state.loop_end : cap;
        if (state.passed >= end) break;
        int64_t frames = end - state.passed;
        if (frames > output_engine.ring.block_frames) frames = output_engine.ring.block_frames;
        virtual_audio_advance(static_cast<uint32_t>(frames) * BYTES_PER_FRAME);
        feeder_poll();
        if (progress) progress(state.passed, state.loop_end >= 0 ? state.loop_end : 0, context);
    }
    playback_stop(song);
    virtual_audio_collect(nullptr, nullptr);
    song->tick_handler = state.tick;
    result.sink_failed = state.sink_failed;
    result.looped = request->frames > 0 || state.loop_end >= 0;
    result.frames = state.passed;
    return result;
}
