// The entry of the Linux intro: its command line, then the intro. Main thread.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/sdl/left_running.h"
#include "audio/song_startup.h"
#include "platform/command_line/command_line.h"
#include "platform/sdl/display.h"
#include "shell/main_loop.h"
#include "shell/options.h"
#include "shell/sync_trace.h"

int main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "intro";
    IntroOptions options = INTRO_DEFAULTS;
    const OptionsOutcome outcome = parse_options(argc, argv, &options);
    if (outcome.verdict == OPTIONS_HELP) {
        print_usage(stdout, program);
        return 0;
    }
    if (outcome.verdict == OPTIONS_VERSION) {
        print_version(stdout, "intro");
        return 0;
    }
    if (outcome.verdict == OPTIONS_BAD) {
        std::fprintf(stderr, "%s: %s: %s\n", program, outcome.problem, outcome.argument);
        print_usage(stderr, program);
        return 2;
    }
    // A song file is read through the song file callbacks; one that does not
    // load gives the same box and silence as a broken built-in song.
    if (options.song_path) use_song_file(options.song_path);
    if (options.trace_sync_path && !sync_trace_begin(options.trace_sync_path)) {
        std::fprintf(stderr, "%s: --trace-sync: %s: %s\n", program, options.trace_sync_path, std::strerror(errno));
        return 1;
    }
    // With nowhere to show it, the intro would run unseen, and only a signal
    // could end it.
    if (const char* missing = sdl_display_missing()) {
        std::fprintf(stderr, "%s: no display: %s\n", program, missing);
        sync_trace_end();
        return 1;
    }
    const int code = run_intro(&options);
    // The feeder thread has to be gone before SDL closes the audio device.
    stop_song();
    // A device that would not close holds SDL's audio, which SDL's shutdown
    // would wait for: the process's end takes it then.
    if (!sdl_audio_left_running()) SDL_Quit();
    // A trace that is not all there would measure something else: a failure.
    if (!sync_trace_end()) {
        std::fprintf(stderr, "%s: --trace-sync: %s: not all written\n", program, options.trace_sync_path);
        return 1;
    }
    return code;
}
