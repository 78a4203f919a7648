// The entry of the intro's web page: the intro as on the desktop (the same
// question, loop and release order), with the song fed from the frame loop
// and from the audio side's requests instead of a thread; or, with ?t=SECONDS
// in the address, the still mode: the one frame of that scene time with the
// song at that time, asking nothing. The browser's main thread.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/output_engine.h"
#include "audio/song_startup.h"
#include "audio/web/web_audio.h"
#include "platform/web/web_clock.h"
#include "platform/web/web_page.h"
#include "platform/web/web_window.h"
#include "platform/window.h"
#include "scene/frame.h"
#include "sequencer/mix_rate.h"
#include "shell/main_loop.h"
#include "shell/window.h"
#include "song/song.h"

namespace {
constexpr int STILL_FPS = 60;  // the frames before the still one, as a capture at 60 fps draws them
constexpr double STILL_MAX_SECONDS = 600.0;  // as capture; the frames before it take a moment each
bool first_frame = true;

// The ring is refilled behind the device, and what is new handed to it,
// whenever the loop gets a frame or the audio side asks; nothing to do while
// no song plays.
void feed_song() {
    if (!pcm_ring) return;
    feeder_poll();
    web_audio_ring_refilled(block_frames);
}

void on_frame() {
    feed_song();
    if (first_frame) {
        first_frame = false;
        web_page_set_state("running", pcm_ring ? "" : "No sound: the song could not be played in this browser.");
    }
}

// ?t=SECONDS: a number from 0 to 600; anything else is ignored with a warning.
bool still_time(double* seconds) {
    char text[64];
    if (!web_page_query("t", text, sizeof text)) return false;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0.0 && value <= STILL_MAX_SECONDS)) {
        char warning[128];
        std::snprintf(warning, sizeof warning, "intro: ignoring t=%.40s (want seconds from 0 to %g)", text,
                      STILL_MAX_SECONDS);
        web_page_warn(warning);
        return false;
    }
    *seconds = value;
    return true;
}

int64_t counts_at(double seconds) { return static_cast<int64_t>(std::llround(seconds * WEB_COUNTER_FREQUENCY)); }

void run_still(double seconds) {
    web_window_keep_pixels(true);
    web_audio_hold(true);
    web_clock_hold(0);
    if (!open_window("Dulm Wendrago k-trimbo*", 320, 240, 16, false)) {
        web_page_set_state("ended", "The intro could not be shown: this browser offers no WebGL.");
        return;
    }
    WindowMessage message;
    while (window_peek_message(&message)) window_dispatch_message(&message);
    // The device plays on block by block to the sound before this time, the
    // ring refilled behind it, so the caption is the row heard then.
    if (pcm_ring) {
        const int64_t frames = static_cast<int64_t>(std::floor(seconds * mix_rate));
        for (int64_t done = 0; done < frames;) {
            const int64_t step = frames - done < block_frames ? frames - done : block_frames;
            web_audio_held_advance(static_cast<uint32_t>(step) * 4);
            feeder_poll();
            done += step;
        }
    }
    // The frames since the start, drawing nothing, carry the swirl's angle
    // to this time as a capture's frames do.
    web_window_draw_nothing(true);
    for (int64_t n = 0; n * WEB_COUNTER_FREQUENCY / STILL_FPS < counts_at(seconds); ++n) {
        web_clock_hold(n * WEB_COUNTER_FREQUENCY / STILL_FPS);
        draw_frame();
    }
    web_window_draw_nothing(false);
    web_clock_hold(counts_at(seconds));
    draw_frame();
    window_swap_buffers();
    web_page_set_state("still", "");
}
}  // namespace

// The row being heard, for scripts that drive the page.
extern "C" EMSCRIPTEN_KEEPALIVE int intro_heard_row() { return heard_row(current_song); }

int main() {
    const float scale = static_cast<float>(emscripten_get_device_pixel_ratio());
    scene_pixel_scale = scale;
    web_window_set_scale(scale);
    start_song_driven = true;
    web_audio_on_request(feed_song);
    web_window_on_frame(on_frame);
    double seconds = 0.0;
    if (still_time(&seconds)) {
        run_still(seconds);
        return 0;
    }
    web_window_prepare_context();
    web_page_set_state("question", "");
    const int code = run_intro(&INTRO_DEFAULTS);
    stop_song();
    web_page_set_state("ended", web_window_gl_missing() ? "The intro could not be shown: this browser offers no WebGL."
                                                          : "The intro has ended.");
    return code;
}
