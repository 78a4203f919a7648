// The intro's run choices, and the command line of the Linux intro that sets
// them: one table of options, parsed without any system call. Main thread.
#pragma once
#include <cstdint>
#include <cstdio>

struct IntroOptions {
    bool ask_fullscreen;  // ask "FullScreen?"; cleared when an option answers it
    bool fullscreen;      // the choice before the question, or the option's answer
    int32_t width;        // the window's client size (and the display mode asked for)
    int32_t height;
    const char* song_path;  // a song file to play in place of the built-in song, or null
    const char* trace_sync_path;  // where to write the time and caption row of each frame shown, or null
};

// As the program runs with no option: ask, full screen unless told No, 320 x 240.
constexpr IntroOptions INTRO_DEFAULTS = {true, true, 320, 240, nullptr, nullptr};
// The largest width or height --size takes.
constexpr int32_t OPTION_SIZE_LIMIT = 16384;

enum OptionsVerdict : uint8_t {
    OPTIONS_RUN,   // run with the options
    OPTIONS_HELP,  // print the usage to the standard output, exit 0
    OPTIONS_VERSION,  // print the version to the standard output, exit 0
    OPTIONS_BAD,   // print the problem and the usage to the standard error, exit 2
};

struct OptionsOutcome {
    OptionsVerdict verdict;
    const char* problem;   // what is wrong, for OPTIONS_BAD; else null
    const char* argument;  // the word of the command line it was found at, or null
};

// Reads argv[1] to argv[count - 1] into *options, which the caller starts from
// INTRO_DEFAULTS. Options: --fullscreen, --window, --size WxH (also
// --size=WxH), --song FILE, --trace-sync FILE, --help (-h), --version. An unknown word, a missing or malformed value, a
// width or height of 0 or above OPTION_SIZE_LIMIT, or two options that
// contradict each other (--fullscreen and --window, two different sizes) is
// OPTIONS_BAD; --help and --version end the reading at once.
OptionsOutcome parse_options(int count, const char* const* argv, IntroOptions* options);
// A size written WxH, each a decimal number from 1 to OPTION_SIZE_LIMIT and
// nothing else ("1920x1080"); also read by capture's --size. False, with
// *width and *height untouched, for anything else.
bool parse_size(const char* text, int32_t* width, int32_t* height);
// The usage, one line for each option of the table.
void print_usage(FILE* stream, const char* program);
