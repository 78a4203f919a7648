// xmtool render: an XM file, or the embedded song, through the output engine
// on the virtual sound device into a 16-bit stereo WAV at the mix rate,
// byte for byte what a sound card would have been given. Main thread.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/song_startup.h"
#include "platform/command_line/command_line.h"
#include "sequencer/mix_rate.h"
#include "song/xm_loader.h"
#include "tools/progress_bar/progress_bar.h"
#include "tools/song_render/song_render.h"
#include "tools/stop_signal/stop_signal.h"
#include "tools/wav_writer/wav_writer.h"
#include "tools/xmtool/commands.h"

namespace {
constexpr const char* USAGE =
    "usage: xmtool render [FILE] -o OUT.wav [--seconds N | --loops N] [--force] [-q]\n";
// Bounds the render in three places: the largest --seconds accepted, max_frames in the request,
// and the time shown in the final warning.
constexpr int64_t MAX_SECONDS = 3600;  // a song that never comes back stops here

// render_song hands both callbacks one context pointer, so the two targets travel together. The
// pointers are borrowed; xmtool_render owns both objects and keeps them alive through the call.
struct Sinks {
    WavWriter* wav;
    ProgressBar* progress;
};

// A stop signal ends the render here, between two blocks.
bool write_bytes(const uint8_t* bytes, uint32_t count, void* context) {
    return stop_signal_caught() == 0 && wav_append(static_cast<Sinks*>(context)->wav, bytes, count);
}

void progress_of(int64_t done, int64_t total, void* context) {
    progress_update(static_cast<Sinks*>(context)->progress, done, total);
}

// strtod reports overflow only through errno, so errno is cleared first. Empty text fails on end
// == text, "10s" on the leftover character, "nan" on the > 0 test and "inf" on isfinite. *value is
// written even when the answer is false.
bool positive_number(const char* text, double* value) {
    char* end;
    errno = 0;
    *value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == 0 && *value > 0 && std::isfinite(*value);
}

// Seconds that round to one frame or more and stay within the cap.
bool render_seconds(const char* text, double* seconds) {
    // The cap is tested before llround, which keeps the product small. At 44,100 Hz, 0.00001 s
    // gives 0.441 frames, rounds to 0 and is refused, while 0.00002 s gives 0.882 and passes as
    // one frame.
    return positive_number(text, seconds) && *seconds <= MAX_SECONDS && std::llround(*seconds * mix_rate) >= 1;
}
}  // namespace

int xmtool_render(int argc, char** argv, FILE* out, FILE* err) {
    const char* path = nullptr;
    const char* output = nullptr;
    double seconds = 0;
    double loops = 0;
    bool force = false;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
            if (is_option_word(output)) {
                std::fprintf(err, "xmtool render: -o wants the WAV file's name, not the option '%s'\n%s", output,
                             USAGE);
                return 2;
            }
        } else if (std::strcmp(a, "--seconds") == 0 && i + 1 < argc) {
            if (!render_seconds(argv[++i], &seconds)) {
                std::fprintf(err,
                             "xmtool render: --seconds wants a length from one frame (1/%d s) to %lld s, not '%s'\n",
                             static_cast<int>(mix_rate), static_cast<long long>(MAX_SECONDS), argv[i]);
                return 2;
            }
        } else if (std::strcmp(a, "--loops") == 0 && i + 1 < argc) {
            if (!positive_number(argv[++i], &loops) || loops != std::floor(loops) || loops > 1000) {
                std::fprintf(err, "xmtool render: --loops wants a whole number from 1 to 1000, not '%s'\n",
                             argv[i]);
                return 2;
            }
        } else if (std::strcmp(a, "--force") == 0) {
            force = true;
        } else if (std::strcmp(a, "-q") == 0) {
            quiet = true;
        } else if (a[0] == '-' && a[1] != 0) {
            std::fprintf(err, "xmtool render: unknown option '%s'\n%s", a, USAGE);
            return 2;
        } else if (!path) {
            path = a;
        } else {
            std::fprintf(err, "%s", USAGE);
            return 2;
        }
    }
    if (!output || (seconds > 0 && loops > 0)) {
        std::fprintf(err, "%s", USAGE);
        return 2;
    }
    if (!force && access(output, F_OK) == 0) {
        std::fprintf(err, "xmtool render: %s exists (use --force to overwrite)\n", output);
        return 1;
    }

    bind_song_player();  // before loading: the loader hands each song play_tick
    Song* song = xmtool_load_song(path, err);
    if (!song) return 1;

    // From here on a stop signal removes the temporary file instead of leaving it.
    stop_signals_catch();
    WavWriter wav;
    if (!wav_begin(&wav, output, mix_rate, 2)) {
        std::fprintf(err, "xmtool render: %s: %s\n", output, std::strerror(errno));
        song_free(song);
        return 1;
    }
    RenderRequest request{};
    if (seconds > 0)
        request.frames = std::llround(seconds * mix_rate);
    else
        request.loops = loops > 0 ? static_cast<int32_t>(loops) : 1;
    request.max_frames = MAX_SECONDS * mix_rate;
    ProgressBar progress;
    progress_begin(&progress, progress_terminal(err, quiet), 0, mix_rate, "s");
    Sinks sinks{&wav, &progress};
    const RenderResult result = render_song(song, &request, write_bytes, progress_of, &sinks);
    progress_end(&progress);
    song_free(song);

    if (!result.started) {
        wav_discard(&wav);
        std::fprintf(err, "xmtool render: %s: playback could not start\n", path ? path : "embedded song");
        return 1;
    }
    if (stop_signal_caught() != 0) {
        wav_discard(&wav);
        std::fprintf(err, "xmtool render: interrupted; nothing written\n");
        return 1;
    }
    if (!wav_finish(&wav)) {
        std::fprintf(err, "xmtool render: %s: %s\n", output, std::strerror(errno));
        return 1;
    }
    if (!result.looped)
        std::fprintf(err, "xmtool render: the song did not come back to its restart position within %d:%02d; "
                          "stopped there\n",
                     static_cast<int>(MAX_SECONDS / 60), static_cast<int>(MAX_SECONDS % 60));
    if (!quiet)
        std::fprintf(out, "%s: %.3f s, %lld frames\n", output, static_cast<double>(result.frames) / mix_rate,
                     static_cast<long long>(result.frames));
    return 0;
}
