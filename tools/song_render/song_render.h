// Offline rendering of a song through the output engine on the virtual sound
// device: the ring is primed and refilled exactly as on a sound card, and the
// bytes the device passes over are handed on, so they are what a card would
// have been given. Tooling (xmtool render, capture); one thread.
#pragma once
#include <cstdint>

struct Song;

struct RenderRequest {
    int64_t frames;      // > 0: render exactly this many frames
    int32_t loops;       // frames 0: render until the song has looped this often
    int64_t max_frames;  // frames 0: stop here if the song has not looped by then
};

// Receives the rendered 16-bit stereo bytes in order; false stops the render.
using RenderSink = bool (*)(const uint8_t* bytes, uint32_t count, void* context);

// Called after every block with the frames so far and the total, or 0 while
// the total is not known yet (a loop count whose end has not been mixed).
using RenderProgress = void (*)(int64_t done, int64_t total, void* context);

struct RenderResult {
    bool started;       // playback started
    bool sink_failed;   // the sink asked to stop
    bool looped;        // the requested loops were reached
    int64_t frames;     // frames handed to the sink
};

// The song must have been created with the player bound (bind_song_player),
// and is left stopped. The song has looped each time it comes back to its
// restart position, row 0, after having first reached it.
RenderResult render_song(Song* song, const RenderRequest* request, RenderSink sink, RenderProgress progress,
                         void* context);
