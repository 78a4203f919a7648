// The capture's frame loop: virtual clock, virtual sound device, offscreen GL.
// Main thread.
#include "tools/capture/capture_session.h"

#include <cstring>

#include "audio/output_engine.h"
#include "audio/song_startup.h"
#include "audio/virtual/virtual_device.h"
#include "platform/virtual/virtual.h"
#include "scene/frame.h"
#include "sequencer/mix_rate.h"
#include "shell/view.h"
#include "song/xm_loader.h"
#include "tools/song_render/song_render.h"

int64_t capture_sound_before(int64_t frame, int32_t fps) { return frame * mix_rate / fps; }

namespace {
constexpr uint32_t BYTES_PER_FRAME = 4;  // two 16-bit channels

// Takes the ring bytes the device passes over into the session's sound.
void collect_sound(const uint8_t* bytes, uint32_t count, void* context) {
    CaptureSession* session = static_cast<CaptureSession*>(context);
    uint8_t* to = reinterpret_cast<uint8_t*>(session->sound.data()) + session->sound_bytes;
    std::memcpy(to, bytes, count);
    session->sound_bytes += count;
}

// The rendered sound, copied into the caller's buffer.
struct SoundCopy {
    uint8_t* bytes;
    size_t filled;
    size_t size;
};

bool copy_sound(const uint8_t* bytes, uint32_t count, void* context) {
    SoundCopy* copy = static_cast<SoundCopy*>(context);
    if (count > copy->size - copy->filled) return false;
    std::memcpy(copy->bytes + copy->filled, bytes, count);
    copy->filled += count;
    return true;
}

// The device plays on to the sound before frame `frame`'s time, into sound.
void play_to_frame(CaptureSession* session, int64_t frame) {
    const int64_t next = capture_sound_before(frame, session->fps);
    session->sound_frames = static_cast<int32_t>(next - session->sound_played);
    // Silence unless a playing device passes over the ring.
    std::memset(session->sound.data(), 0, session->sound.size() * sizeof(int16_t));
    session->sound_bytes = 0;
    virtual_audio_advance(static_cast<uint32_t>(session->sound_frames) * BYTES_PER_FRAME);
    session->sound_played = next;
}
}  // namespace

bool capture_session_open(CaptureSession* session, int32_t width, int32_t height, int32_t fps, int32_t seconds) {
    *session = CaptureSession{};
    if (!gl_offscreen_open(&session->gl, width, height)) return false;
    session->fps = fps;
    session->frame_count = seconds * fps;
    session->rgba.resize(static_cast<size_t>(session->gl.width) * session->gl.height * 4);
    // The longest gap between two frames, in whole frames of sound.
    session->sound.resize(static_cast<size_t>(mix_rate / fps + 1) * 2);
    virtual_clock_set(0);
    // As the Linux intro sets its view for a drawable of this size.
    set_scaled_view(session->gl.width, session->gl.height);
    // The song starts inside init_scene without its feeder thread, so that the
    // frame loop alone moves the device and refills the ring.
    start_song_driven = true;
    init_scene();
    // The ring exists only once a start has succeeded.
    session->song_playing = current_song && playback_playing();
    virtual_audio_collect(collect_sound, session);
    return true;
}

bool capture_session_step(CaptureSession* session) {
    if (session->frame_index >= session->frame_count) return false;
    const int64_t n = session->frame_index;
    // The device stands at the sound before this frame's time; refill behind
    // it. Without a song (it failed to load or start) there is no ring and
    // the poll does nothing: the capture is silent.
    feeder_poll();
    virtual_clock_set(n * VIRTUAL_COUNTER_FREQUENCY / session->fps);
    session->frame_row = heard_row(current_song);
    draw_frame();
    gl_offscreen_read(&session->gl, session->rgba.data());
    play_to_frame(session, n + 1);
    session->frame_index += 1;
    return true;
}

bool capture_session_sound(CaptureSession* session, std::vector<int16_t>* pcm) {
    const int64_t frames = capture_sound_before(session->frame_count, session->fps);
    pcm->assign(static_cast<size_t>(frames) * 2, 0);  // silence when the song does not play
    if (!session->song_playing) return true;
    const RenderRequest request{frames, 0, 0};
    SoundCopy copy{reinterpret_cast<uint8_t*>(pcm->data()), 0, static_cast<size_t>(frames) * BYTES_PER_FRAME};
    render_song(current_song, &request, copy_sound, nullptr, &copy);
    // The frames are drawn over the same sound, from the top again.
    virtual_audio_collect(collect_sound, session);
    session->sound_played = 0;
    session->sound_frames = 0;
    return copy.filled == copy.size && playback_start_driven(current_song);
}

void capture_session_close(CaptureSession* session) {
    virtual_audio_collect(nullptr, nullptr);
    if (current_song) playback_stop(current_song);
    gl_offscreen_close(&session->gl);
}
