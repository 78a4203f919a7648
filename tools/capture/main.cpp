// capture: the intro drawn offline with its sound, to a folder of PNG frames
// and a WAV or to an .mp4. Main thread.
#include <cstdio>
#include <vector>

#include "audio/song_startup.h"
#include "platform/command_line/command_line.h"
#include "song/xm_loader.h"
#include "tools/capture/capture_options.h"
#include "tools/capture/capture_output.h"
#include "tools/capture/capture_session.h"
#include "tools/progress_bar/progress_bar.h"
#include "tools/stop_signal/stop_signal.h"

int main(int argc, char** argv) {
    if (answer_common_words(argc, argv, "capture", capture_usage, stdout)) return 0;
    CaptureOptions options;
    bool help = false;
    if (!capture_parse_options(argc, argv, &options, &help)) {
        if (!help) return 2;  // a usage error
        std::fputs(capture_usage, stdout);
        return 0;
    }
    if (!capture_output_check(&options)) return 1;

    // The song start-up inside the session loads this file instead of the resource.
    use_song_file(options.song);
    CaptureSession session;
    if (!capture_session_open(&session, options.width, options.height, options.fps, options.seconds)) {
        std::fprintf(stderr,
                     "capture: cannot create an offscreen OpenGL context (EGL, surfaceless);\n"
                     "         Mesa's EGL and software renderer are needed (Debian: libegl-mesa0 libgl1-mesa-dri)\n");
        return 1;
    }
    if (!session.song_playing) {
        std::fprintf(stderr, "capture: %s did not %s (%s); the capture is silent\n",
                     options.song ? options.song : "the song", current_song ? "start" : "load",
                     load_status_text(load_report.status));
    }
    // ffmpeg reads its two inputs in its own order, so the video is given
    // the whole sound first and then the frames as they are drawn.
    std::vector<int16_t> sound;
    const bool sound_first = options.kind == CAPTURE_VIDEO;
    if (sound_first && !capture_session_sound(&session, &sound)) {
        std::fprintf(stderr, "capture: the song could not be started again\n");
        capture_session_close(&session);
        return 1;
    }
    // From here on a stop signal ends the capture cleanly, between frames.
    stop_signals_catch();
    CaptureOutput output;
    const int64_t sound_frames = capture_sound_before(session.frame_count, options.fps);
    if (!capture_output_open(&output, &options, session.gl.width, session.gl.height)) {
        capture_session_close(&session);
        return 1;
    }
    if (sound_first) capture_output_sound(&output, sound.data(), static_cast<int32_t>(sound.size() / 2));

    ProgressBar bar;
    progress_begin(&bar, progress_terminal(stderr, false), session.frame_count, 1, "frames");
    bool ok = true;
    while (ok && stop_signal_caught() == 0 && capture_session_step(&session)) {
        ok = capture_output_frame(&output, session.rgba.data()) &&
             (sound_first || capture_output_sound(&output, session.sound.data(), session.sound_frames));
        progress_update(&bar, session.frame_index);
    }
    progress_end(&bar);
    capture_session_close(&session);
    if (stop_signal_caught() != 0) {
        std::fprintf(stderr, "capture: interrupted; nothing written\n");
        ok = false;
    }
    if (!ok) {
        capture_output_abandon(&output);
        return 1;
    }
    if (!capture_output_finish(&output)) return 1;
    if (options.kind == CAPTURE_RAW) return 0;  // stdout held the frames
    std::printf("%s: %d frames at %d fps, %dx%d, %lld frames of sound\n", options.output,
                static_cast<int>(session.frame_count), static_cast<int>(options.fps),
                static_cast<int>(output.width), static_cast<int>(output.height),
                static_cast<long long>(sound_frames));
    return 0;
}
