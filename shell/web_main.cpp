// The entry of the intro's web page: the intro as on the desktop (the same
// question, loop and release order), with the song fed from the frame loop
// and from the audio side's requests instead of a thread; or, with ?t=SECONDS
// in the address, the still mode: the one frame of that scene time with the
// song at that time, asking nothing. Without WebGL the page says so before it
// asks anything. The browser's main thread.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/output_engine.h"
#include "audio/song_startup.h"
#include "audio/web/held_device.h"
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
constexpr double SOUND_WAIT_MS = 1000.0;     // a context not running by then gets its notice
constexpr const char* NO_WEBGL = "The intro could not be shown: this browser offers no WebGL.";
bool first_frame = true;
bool still_mode;
double running_since;  // when the first frame came, ms
bool sound_notice_up;

// The ring is refilled behind the device, and what is new handed to it,
// whenever the loop gets a frame or the audio side asks; nothing to do while
// no song plays.
void feed_song() {
    if (!playback_playing()) return;
    feeder_poll();
    web_audio_ring_refilled(output_engine.ring.block_frames);
}

// A song that plays on a context the browser does not run (no output
// device, autoplay refused) is said on the page while it lasts; the picture
// runs on, and a click asks again.
void watch_sound() {
    const bool waiting =
        playback_playing() && !web_audio_running() && emscripten_get_now() - running_since >= SOUND_WAIT_MS;
    if (waiting == sound_notice_up) return;
    sound_notice_up = waiting;
    web_page_notice(WEB_NOTICE_SOUND,
                    waiting ? "No sound yet: the browser has not started it. Click the page to try again." : nullptr);
}

EM_BOOL on_click(int, const EmscriptenMouseEvent*, void*) {
    web_audio_resume();
    return EM_FALSE;
}

void on_frame() {
    feed_song();
    if (still_mode) return;
    if (first_frame) {
        first_frame = false;
        running_since = emscripten_get_now();
        const char* notice = playback_playing() ? "" : "No sound: the song could not be played in this browser.";
        web_page_set_state("running", notice);
        web_page_wake_lock(1);
    }
    watch_sound();
}

// ?t=SECONDS: a decimal number from 0 to 600; anything else (inf, nan, hex,
// signs, spaces, more than the cap) is ignored with a warning.
bool still_time(double* seconds) {
    char text[64];
    if (!web_page_query("t", text, sizeof text)) return false;
    // A value cut to the buffer's size is not the value given.
    bool decimal = ((text[0] >= '0' && text[0] <= '9') || text[0] == '.') && std::strlen(text) < sizeof text - 1;
    for (const char* c = text; *c; ++c)
        decimal = decimal && ((*c >= '0' && *c <= '9') || *c == '.' || *c == 'e' || *c == 'E' || *c == '-' || *c == '+');
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (!decimal || end == text || *end != '\0' || !(value >= 0.0 && value <= STILL_MAX_SECONDS)) {
        char warning[128];
        std::snprintf(warning, sizeof warning, "intro: ignoring t=%.40s (want a decimal number of seconds from 0 to %g)", text,
                      STILL_MAX_SECONDS);
        web_page_warn(warning);
        return false;
    }
    *seconds = value;
    return true;
}

int64_t counts_at(double seconds) { return static_cast<int64_t>(std::llround(seconds * WEB_COUNTER_FREQUENCY)); }

// With &fill in the address the still frame has the window's size and pixel
// ratio (the view a running page has there), else 320 x 240 times the ratio.
void run_still(double seconds) {
    still_mode = true;
    web_window_keep_pixels(true);
    char fill[2];
    if (!web_page_query("fill", fill, sizeof fill))
        web_window_fixed_size(static_cast<float>(emscripten_get_device_pixel_ratio()));
    web_audio_hold(true);
    web_clock_hold(0);
    if (!web_window_prepare_context() || !open_window("Dulm Wendrago k-trimbo*", 320, 240, 16, false)) {
        web_page_set_state("failed", NO_WEBGL);
        return;
    }
    WindowMessage message;
    while (window_peek_message(&message)) window_dispatch_message(&message);
    // The device plays on block by block to the sound before this time, the
    // ring refilled behind it, so the caption is the row heard then.
    if (playback_playing()) {
        const int64_t frames = static_cast<int64_t>(std::floor(seconds * mix_rate));
        const int64_t block_frames = output_engine.ring.block_frames;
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
    start_song_driven = true;
    web_audio_on_request(feed_song);
    web_window_on_frame(on_frame);
    double seconds = 0.0;
    if (still_time(&seconds)) {
        run_still(seconds);
        return 0;
    }
    if (!web_window_prepare_context()) {
        web_page_set_state("failed", NO_WEBGL);
        return 0;
    }
    web_audio_make(mix_rate);
    emscripten_set_click_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, on_click);
    web_page_set_state("question", "");
    const int code = run_intro(&INTRO_DEFAULTS);
    stop_song();
    emscripten_set_click_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, nullptr);
    web_page_wake_lock(0);
    web_page_notice(WEB_NOTICE_SOUND, nullptr);
    web_page_set_state("ended", web_window_gl_missing() ? NO_WEBGL : "The intro has ended.");
    return code;
}
