// The virtual sound device: plays nothing; its position moves only when the
// caller advances it. The thread that drives the engine (the position may
// also be read by a feeder thread, hence the atomic).
#include <atomic>

#include "audio/device.h"
#include "audio/virtual/virtual_device.h"

namespace {
VirtualAudioState state;
std::atomic<uint32_t> position{0};
const uint8_t* ring;
uint32_t read_offset;  // the byte of the ring the device plays next
bool refuse;
VirtualAudioSink sink;
void* sink_context;
}  // namespace

bool audio_device_open(int32_t rate) {
    if (refuse) return false;
    state = VirtualAudioState{};
    state.open = true;
    state.rate = rate;
    ++state.opens;
    position.store(0, std::memory_order_relaxed);
    return true;
}

void audio_device_prepare(int16_t* buffer, uint32_t bytes) {
    ring = reinterpret_cast<const uint8_t*>(buffer);
    state.ring_bytes = bytes;
}

void audio_device_start() {
    state.playing = true;
    read_offset = 0;
    position.store(0, std::memory_order_release);
}

uint32_t audio_device_position() { return position.load(std::memory_order_acquire); }

void audio_device_reset() {
    state.playing = false;
    ring = nullptr;
}

void audio_device_close() { state.open = false; }

void virtual_audio_advance(uint32_t bytes) {
    if (!state.playing || !ring || state.ring_bytes == 0) return;
    uint32_t left = bytes;
    while (left > 0) {
        uint32_t piece = state.ring_bytes - read_offset;
        if (piece > left) piece = left;
        if (sink) sink(ring + read_offset, piece, sink_context);
        read_offset += piece;
        if (read_offset == state.ring_bytes) read_offset = 0;
        left -= piece;
    }
    // Release: the bytes were read before the feeder may see them as played.
    position.store(position.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
}

void virtual_audio_set_position(uint32_t bytes) {
    if (state.ring_bytes) read_offset = bytes % state.ring_bytes;
    position.store(bytes, std::memory_order_release);
}

void virtual_audio_collect(VirtualAudioSink new_sink, void* context) {
    sink = new_sink;
    sink_context = context;
}

void virtual_audio_refuse_open(bool value) { refuse = value; }

VirtualAudioState virtual_audio_state() {
    VirtualAudioState copy = state;
    copy.position = position.load(std::memory_order_acquire);
    return copy;
}
