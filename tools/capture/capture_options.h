// The capture program's command line: what to capture and where to put it.
// Main thread, once at start.
#pragma once
#include <cstdint>

enum CaptureKind : int32_t {
    CAPTURE_FOLDER,  // PNG frames and a WAV in a folder
    CAPTURE_VIDEO,   // an .mp4 with the sound muxed in, through ffmpeg
    CAPTURE_RAW,     // OUTPUT "-": the frames as raw RGBA on stdout, for an encoder; no sound
};

struct CaptureOptions {
    const char* output;  // the folder or the .mp4 name, or "-", as given
    CaptureKind kind;
    int32_t seconds;     // captured span
    int32_t fps;         // frames per second of scene time
    int32_t scale;       // --scale: the image size is 320 x 240 times this, unless --size is given
    bool force;          // replace an existing output
    const char* song;    // an XM file to play instead of the embedded song; null: the embedded one
    int32_t width;       // the image size in pixels: --size, else 320 x 240 times scale
    int32_t height;
};

constexpr int32_t CAPTURE_BASE_WIDTH = 320;
constexpr int32_t CAPTURE_BASE_HEIGHT = 240;
constexpr int32_t CAPTURE_DEFAULT_SECONDS = 30;
constexpr int32_t CAPTURE_DEFAULT_FPS = 60;
constexpr int32_t CAPTURE_MAX_SECONDS = 600;  // the sound of the span is held in memory
constexpr int32_t CAPTURE_MAX_FPS = 240;
constexpr int32_t CAPTURE_MAX_SCALE = 8;
constexpr int32_t CAPTURE_MAX_SIDE = 8192;  // of --size: a frame is held in memory, ffmpeg takes it whole

// The usage text, for --help and for a bad command line.
extern const char* const capture_usage;

// Fills options from argv. False, with a message on stderr, for anything it
// cannot take; *help is set when --help was asked for (then false, no message).
bool capture_parse_options(int argc, char** argv, CaptureOptions* options, bool* help);
