// The sound device on SDL2 audio. SDL's audio thread runs the callback, which
// copies from the ring at its own read position, wrapping, and counts the
// bytes handed over; the feeder thread reads that count. Open, start, reset
// and close on the main thread.
#include <SDL.h>

#include <atomic>
#include <cstring>

#include "audio/device.h"

namespace {
SDL_AudioDeviceID device;
const uint8_t* ring;      // written before the callback may run, never while it runs
uint32_t ring_bytes;
uint32_t read_offset;     // callback thread only once started
std::atomic<uint32_t> handed_over{0};
std::atomic<uint8_t> playing{0};
bool told_silent;  // main thread

// The intro goes on without sound when no device opens; say so once.
void tell_silent() {
    if (told_silent) return;
    told_silent = true;
    SDL_Log("no sound device (%s): running without sound", SDL_GetError());
}

void SDLCALL fill(void*, Uint8* stream, int length) {
    if (!playing.load(std::memory_order_acquire)) {
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    uint32_t left = static_cast<uint32_t>(length);
    while (left > 0) {
        uint32_t piece = ring_bytes - read_offset;
        if (piece > left) piece = left;
        std::memcpy(stream, ring + read_offset, piece);
        stream += piece;
        read_offset += piece;
        if (read_offset == ring_bytes) read_offset = 0;
        left -= piece;
    }
    // Release: the copy is done before the feeder may refill these bytes.
    handed_over.fetch_add(static_cast<uint32_t>(length), std::memory_order_release);
}
}  // namespace

bool audio_device_open(int32_t rate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        tell_silent();
        return false;
    }
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = fill;
    SDL_AudioSpec obtained;
    // No changes allowed: SDL converts to whatever the hardware takes.
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        tell_silent();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void audio_device_prepare(int16_t* buffer, uint32_t bytes) {
    SDL_LockAudioDevice(device);
    ring = reinterpret_cast<const uint8_t*>(buffer);
    ring_bytes = bytes;
    read_offset = 0;
    SDL_UnlockAudioDevice(device);
}

void audio_device_start() {
    handed_over.store(0, std::memory_order_relaxed);
    playing.store(1, std::memory_order_release);
    SDL_PauseAudioDevice(device, 0);
}

uint32_t audio_device_position() { return handed_over.load(std::memory_order_acquire); }

void audio_device_reset() {
    SDL_PauseAudioDevice(device, 1);
    // Once the lock is held the callback has returned and will not run again
    // while paused, so the ring can be released after this.
    SDL_LockAudioDevice(device);
    playing.store(0, std::memory_order_relaxed);
    ring = nullptr;
    ring_bytes = 0;
    SDL_UnlockAudioDevice(device);
}

void audio_device_close() {
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
