// The sound device on SDL2 audio. SDL's audio thread runs the callback,
// which copies from the ring at its own read position, wrapping, and stamps
// each hand-over with its length and the clock; the feeder thread reads the
// stamp and works out how much has been heard (audio/sdl/heard_position.h),
// taking back what of the last buffer SDL has not played yet and the share
// the sound server reports from its latency thread (audio/sdl/pulse_latency.h).
// Open, start, reset and close on the main thread.
#include <SDL.h>

#include <atomic>
#include <cstring>

#include "audio/device.h"
#include "audio/sdl/heard_position.h"
#include "audio/sdl/pulse_latency.h"
#include "platform/clock.h"

namespace {
SDL_AudioDeviceID device;
const uint8_t* ring;      // written before the callback may run, never while it runs
uint32_t ring_bytes;
uint32_t read_offset;     // callback thread only once started
DeviceRates rates;        // set at open
std::atomic<uint8_t> playing{0};
bool told_silent;  // main thread

// The last hand-over, published by one writer at a time (the main thread at
// the start, with the callback locked out, then the callback) as a sequence
// lock: odd while the fields change, so that a reader retries rather than
// mixing two stamps. The writer never waits.
std::atomic<uint32_t> stamp_sequence{0};
std::atomic<uint64_t> stamp_handed_over{0};
std::atomic<uint32_t> stamp_last_bytes{0};
std::atomic<int64_t> stamp_at{0};

// The sound server's share in bytes, from the latency thread, and the
// looks it is taken from (latency thread; cleared before it starts).
std::atomic<uint32_t> server_share{0};
ShareLooks share_looks;
// The position last reported: the position never goes back. Feeder thread.
std::atomic<uint64_t> last_heard{0};

void publish_stamp(const DeviceStamp& stamp) {
    const uint32_t sequence = stamp_sequence.load(std::memory_order_relaxed);
    stamp_sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    stamp_handed_over.store(stamp.handed_over, std::memory_order_relaxed);
    stamp_last_bytes.store(stamp.last_bytes, std::memory_order_relaxed);
    stamp_at.store(stamp.at, std::memory_order_relaxed);
    // Release: the copy from the ring is done before a reader of this stamp
    // may let the feeder refill those bytes.
    stamp_sequence.store(sequence + 2, std::memory_order_release);
}

DeviceStamp read_stamp() {
    for (;;) {
        const uint32_t before = stamp_sequence.load(std::memory_order_acquire);
        DeviceStamp stamp;
        stamp.handed_over = stamp_handed_over.load(std::memory_order_relaxed);
        stamp.last_bytes = stamp_last_bytes.load(std::memory_order_relaxed);
        stamp.at = stamp_at.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && stamp_sequence.load(std::memory_order_relaxed) == before) return stamp;
    }
}

// Latency thread: the server's latency for our stream, turned into its share
// against the hand-over the server then held; none found, no share.
void take_server_latency(int64_t latency_us, int64_t at) {
    uint32_t share = 0;
    if (latency_us < 0)
        share_looks = ShareLooks{};
    else
        share = share_looks_add(&share_looks, server_look(read_stamp(), latency_us, at, rates));
    server_share.store(share, std::memory_order_relaxed);
}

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
    // The buffer counts as playing from here on.
    const int64_t now = platform_counter_now();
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
    // This thread is the stamp's only writer while playing.
    const uint64_t handed_over = stamp_handed_over.load(std::memory_order_relaxed) + static_cast<uint32_t>(length);
    publish_stamp(DeviceStamp{handed_over, static_cast<uint32_t>(length), now});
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
    rates = DeviceRates{rate, platform_counter_frequency()};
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
    SDL_LockAudioDevice(device);
    publish_stamp(DeviceStamp{0, 0, platform_counter_now()});
    server_share.store(0, std::memory_order_relaxed);
    share_looks = ShareLooks{};
    last_heard.store(0, std::memory_order_relaxed);
    playing.store(1, std::memory_order_release);
    SDL_UnlockAudioDevice(device);
    SDL_PauseAudioDevice(device, 0);
    pulse_latency_start(take_server_latency);
}

uint32_t audio_device_position() {
    const uint64_t heard = heard_bytes(read_stamp(), platform_counter_now(), rates,
                                       server_share.load(std::memory_order_relaxed),
                                       last_heard.load(std::memory_order_relaxed));
    last_heard.store(heard, std::memory_order_relaxed);
    return static_cast<uint32_t>(heard);
}

void audio_device_reset() {
    pulse_latency_stop();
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
