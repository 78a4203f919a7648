// Where a capture goes: a folder of PNG frames and a WAV, an .mp4 made by
// ffmpeg from raw frames and raw sound piped to it, or raw frames alone on
// stdout. Everything is written
// under a temporary name beside the output and renamed into place only when
// complete, so a failed or interrupted capture leaves nothing behind.
// Main thread.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/capture/capture_options.h"
#include "tools/wav_writer/wav_writer.h"

struct CaptureOutput {
    CaptureKind kind;
    std::string final_path;  // the output as given
    std::string temp_path;   // where it is written until complete
    int32_t width;
    int32_t height;
    int32_t fps;
    int32_t frames_written;
    // Folder: sound.wav, written as the capture goes, and the frames' file
    // name (the folder's path, frame_prefix characters, then the frame's name).
    WavWriter wav;
    std::string frame_path;
    size_t frame_prefix;
    std::vector<uint8_t> png_scratch;
    std::vector<uint8_t> png_file;
    // Video: the ffmpeg child, the write ends of its two input pipes, and
    // the sound not yet taken by ffmpeg (from audio_sent on).
    pid_t ffmpeg;
    int video_fd;
    int audio_fd;
    std::vector<uint8_t> audio_queue;
    size_t audio_sent;
};

// Names inside a folder capture.
constexpr const char* CAPTURE_FRAME_PATTERN = "frame_%05d.png";
constexpr const char* CAPTURE_SOUND_NAME = "sound.wav";

// Checks the output name (existing without force, no ffmpeg for .mp4) before
// anything is made. False with a message on stderr.
bool capture_output_check(const CaptureOptions* options);
// Creates the temporary folder or starts ffmpeg. False with a message, and
// nothing left behind.
bool capture_output_open(CaptureOutput* output, const CaptureOptions* options, int32_t width, int32_t height);
// One frame, width x height RGBA, top row first.
bool capture_output_frame(CaptureOutput* output, const uint8_t* rgba);
// Stereo 16-bit frames of sound, in order.
bool capture_output_sound(CaptureOutput* output, const int16_t* pcm, int32_t frames);
// Completes the files and renames them into place (replacing the old output
// when forced). False with a message, the temporary output removed.
bool capture_output_finish(CaptureOutput* output);
// Stops ffmpeg and removes the temporary output; safe after any failure.
void capture_output_abandon(CaptureOutput* output);

// True when an executable of this name is on PATH (a name with a slash is
// taken as a path).
bool capture_find_program(const char* name);
