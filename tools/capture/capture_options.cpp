// The capture program's command line. Main thread.
#include "tools/capture/capture_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/command_line/command_line.h"
#include "shell/options.h"

const char* const capture_usage =
    "usage: capture [--seconds N] [--fps N] [--scale N | --size WxH] [--song FILE] [--force] OUTPUT\n"
    "  Draws the intro offline with its sound.\n"
    "  OUTPUT ending in .mp4: a video with the sound muxed in (needs ffmpeg);\n"
    "  OUTPUT -: the frames alone on stdout, raw RGBA (W x H x 4 bytes each, top row\n"
    "  first), for an encoder to read as they are drawn;\n"
    "  any other OUTPUT: a folder of PNG frames (frame_00000.png, ...) and sound.wav.\n"
    "  --seconds N  captured span in seconds (default 30)\n"
    "  --fps N      frames per second (default 60)\n"
    "  --scale N    N times 320 x 240, points and lines scaled alike (default 1)\n"
    "  --size WxH   frames of W x H pixels (up to 8192 each, even for .mp4), the view\n"
    "               as the Linux intro's in a window of that size\n"
    "  --song FILE  play the XM file FILE, with its captions, instead of the embedded song\n"
    "  --force      replace an existing OUTPUT\n"
    "  -h, --help   this text; --version  the program's version and commit\n";

namespace {
// The length test comes first, as the subtraction would otherwise point before the start of text.
// For "a.mp4" the comparison starts at index 1. Case matters: "a.MP4" does not match.
bool ends_with(const char* text, const char* tail) {
    size_t length = std::strlen(text), tail_length = std::strlen(tail);
    return length >= tail_length && std::strcmp(text + length - tail_length, tail) == 0;
}

// A whole decimal number in 1..maximum, nothing else.
bool parse_count(const char* name, const char* text, int32_t maximum, int32_t* value) {
    if (!text) {
        std::fprintf(stderr, "capture: %s needs a number\n%s", name, capture_usage);
        return false;
    }
    char* end = nullptr;
    long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < 1 || number > maximum) {
        std::fprintf(stderr, "capture: %s takes a whole number from 1 to %d, not \"%s\"\n%s", name,
                     static_cast<int>(maximum), text, capture_usage);
        return false;
    }
    *value = static_cast<int32_t>(number);
    return true;
}
}  // namespace

bool capture_parse_options(int argc, char** argv, CaptureOptions* options, bool* help) {
    *options = CaptureOptions{nullptr, CAPTURE_FOLDER, CAPTURE_DEFAULT_SECONDS, CAPTURE_DEFAULT_FPS, 1, false, nullptr};
    *help = false;
    const char* size = nullptr;  // --size as given
    bool scale_given = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (common_word(argument) == COMMON_HELP) {
            *help = true;
            return false;
        } else if (std::strcmp(argument, "--force") == 0) {
            options->force = true;
            continue;
        } else if (std::strcmp(argument, "--song") == 0) {
            if (!next || next[0] == '\0') {
                std::fprintf(stderr, "capture: --song needs an XM file\n%s", capture_usage);
                return false;
            }
            options->song = next;
        } else if (std::strcmp(argument, "--seconds") == 0) {
            ok = parse_count(argument, next, CAPTURE_MAX_SECONDS, &options->seconds);
        } else if (std::strcmp(argument, "--fps") == 0) {
            ok = parse_count(argument, next, CAPTURE_MAX_FPS, &options->fps);
        } else if (std::strcmp(argument, "--scale") == 0) {
            ok = parse_count(argument, next, CAPTURE_MAX_SCALE, &options->scale);
            scale_given = true;
        } else if (std::strcmp(argument, "--size") == 0) {
            ok = next && parse_size(next, &options->width, &options->height) &&
                 options->width <= CAPTURE_MAX_SIDE && options->height <= CAPTURE_MAX_SIDE;
            if (!ok) {
                std::fprintf(stderr, "capture: --size takes WxH, each a whole number from 1 to %d, not \"%s\"\n%s",
                             static_cast<int>(CAPTURE_MAX_SIDE), next ? next : "", capture_usage);
            }
            size = next;
        } else if (argument[0] == '-' && argument[1] != '\0') {
            std::fprintf(stderr, "capture: unknown option %s\n%s", argument, capture_usage);
            return false;
        } else if (options->output) {
            std::fprintf(stderr, "capture: one OUTPUT only (\"%s\" and \"%s\")\n", options->output, argument);
            return false;
        } else {
            options->output = argument;
            continue;
        }
        if (!ok) return false;
        ++i;  // the option's value
    }
    if (!options->output || options->output[0] == '\0') {
        std::fprintf(stderr, "capture: no OUTPUT given\n%s", capture_usage);
        return false;
    }
    options->kind = std::strcmp(options->output, "-") == 0        ? CAPTURE_RAW
                    : ends_with(options->output, ".mp4") ? CAPTURE_VIDEO
                                                         : CAPTURE_FOLDER;
    if (size && scale_given) {
        std::fprintf(stderr, "capture: --scale and --size both set the image size; give one\n%s", capture_usage);
        return false;
    }
    if (!size) {
        options->width = CAPTURE_BASE_WIDTH * options->scale;
        options->height = CAPTURE_BASE_HEIGHT * options->scale;
    } else if (options->kind == CAPTURE_VIDEO && (options->width % 2 != 0 || options->height % 2 != 0)) {
        // H.264 in 4:2:0 colour takes pixels in pairs both ways.
        std::fprintf(stderr, "capture: a video's --size must be even both ways, not %s\n", size);
        return false;
    }
    return true;
}
