// One offline capture of the intro: an offscreen GL context of any size, the
// view set as the Linux intro sets it for a drawable of that size, the scene
// on the virtual clock and the song on the virtual sound device, stepped one
// frame at a time. Frame n is drawn at scene_time n / fps
// after the device has played exactly the sound before that time and the
// feeder has refilled behind it, so heard_row names the block being heard
// then. Main thread (the feeder runs driven, on the same thread).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/virtual/gl_offscreen.h"

struct CaptureSession {
    GlOffscreen gl;
    int32_t fps;
    int32_t frame_count;    // frames in the span
    int32_t frame_index;    // the next frame to draw
    int64_t sound_played;   // sound frames the device has played
    int32_t frame_row;      // the heard row when the last frame was drawn
    bool song_playing;      // false: the song did not load or start, the capture is silent
    std::vector<uint8_t> rgba;   // the last frame, top row first
    std::vector<int16_t> sound;  // the sound played after the last frame, stereo
    int32_t sound_frames;        // frames in sound
    uint32_t sound_bytes;        // bytes the device has passed into sound so far
};

// Sound frames played before scene time n / fps: whole frames, never drifting.
int64_t capture_sound_before(int64_t frame, int32_t fps);

// Opens a width x height GL context, sets the view with points and lines
// scaled to its height (set_scaled_view), and starts the scene and the song.
// False (nothing held) when the GL context cannot be made.
bool capture_session_open(CaptureSession* session, int32_t width, int32_t height, int32_t fps, int32_t seconds);
// Draws the next frame into rgba and plays the sound up to the frame after
// it into sound. False once the span is done.
bool capture_session_step(CaptureSession* session);
// Plays the whole span's sound into pcm (stereo) without drawing, then starts
// the song again from the top for the frames; for outputs that need the sound
// before the pictures. False when the song cannot be started again.
bool capture_session_sound(CaptureSession* session, std::vector<int16_t>* pcm);
// Stops the song and releases the GL context.
void capture_session_close(CaptureSession* session);
