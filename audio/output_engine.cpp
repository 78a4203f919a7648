// The output engine: playback start and stop, the block fill, the PCM
// conversion, the audible-row query and the feeder. Start, stop and
// heard_row on the main thread; fill_block on the starting thread while the
// ring is primed, then on the feeder thread alone.
#include "audio/output_engine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/device.h"
#include "audio/mixer.h"
#include "platform/thread.h"
#include "sequencer/channel.h"
#include "sequencer/mix_rate.h"
#include "song/song_file.h"
#include "voices/voice_table.h"

OutputEngine output_engine{};

namespace {
constexpr int32_t BYTES_PER_FRAME = 4;  // 2 channels x 16 bits
constexpr uintptr_t MIX_ALIGNMENT = 16;
constexpr size_t MIX_SPARE = 256;


// Nearest, ties to even (the default rounding mode), without a library call.
inline int32_t round_to_int(float value) {
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(value));
#else
    return static_cast<int32_t>(std::lrint(value));
#endif
}

bool callbacks_registered() {
    return file_callbacks.open && file_callbacks.close && file_callbacks.read && file_callbacks.seek &&
           file_callbacks.tell;
}

RowStamp* stamps_create(int32_t count) {
    RowStamp* stamps = static_cast<RowStamp*>(std::calloc(static_cast<size_t>(count), sizeof(RowStamp)));
    if (!stamps) return nullptr;
    for (int32_t i = 0; i < count; ++i) new (&stamps[i]) RowStamp{};
    return stamps;
}

bool mix_buffer_create(MixBuffer* mix, int32_t frames) {
    mix->allocation = std::calloc(1, static_cast<size_t>(frames) * 2 * sizeof(float) + MIX_SPARE);
    if (!mix->allocation) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(mix->allocation);
    mix->samples = reinterpret_cast<float*>((address + MIX_ALIGNMENT - 1) & ~(MIX_ALIGNMENT - 1));
    return true;
}

// Everything up to the primed ring; the device is left ready but silent.
bool playback_prepare(Song* song) {
    OutputRing& ring = output_engine.ring;
    FeederPart& feeder = output_engine.feeder;
    OutputControl& control = output_engine.control;
    if (!song) return false;
    playback_stop(song);
    if (!callbacks_registered()) return false;
    const OutputSizes sizes = output_sizes_for(mix_rate);
    ring.block_frames = sizes.block_frames;
    ring.frames = sizes.ring_frames;
    ring.block_count = sizes.block_count;
    set_ramp_frames(sizes.ramp_frames);
    voice_table_reset();
    sequencer_start(song);
    // fill_block needs at least one frame per tick.
    if (song->samples_per_tick < 1) return false;
    ring.song = song;
    ring.stamps = stamps_create(ring.block_count);
    if (!ring.stamps) return false;
    if (!audio_device_open(mix_rate)) return false;
    control.device_open = true;
    ring.pcm = static_cast<int16_t*>(std::calloc(static_cast<size_t>(ring.frames), BYTES_PER_FRAME));
    if (!ring.pcm || !mix_buffer_create(&ring.mix, ring.frames)) {
        playback_stop(song);
        return false;
    }
    audio_device_prepare(ring.pcm, static_cast<uint32_t>(ring.frames) * BYTES_PER_FRAME);
    do {
        fill_block();
    } while (feeder.fill_index != 0);
    feeder.device_position = 0;
    feeder.ring_offset = 0;
    audio_device_start();
    return true;
}
}  // namespace

OutputSizes output_sizes_for(int32_t rate) {
    OutputSizes sizes;
    sizes.block_frames = (rate * 20 / 1000 + 3) & ~3;
    sizes.ring_frames = sizes.block_frames * (buffer_ms / 20) * 2;
    sizes.block_count = sizes.ring_frames / sizes.block_frames;
    sizes.ramp_frames = ramp_frames_for(rate);
    return sizes;
}

bool playback_start(Song* song) {
    OutputShared& shared = output_engine.shared;
    OutputControl& control = output_engine.control;
    if (!playback_prepare(song)) return false;
    shared.stop_flag.store(0, std::memory_order_relaxed);
    // Cleared before the thread exists, so a stop issued at once still waits for it.
    shared.exit_flag.store(0, std::memory_order_relaxed);
    if (!platform_thread_start(&control.feeder, feeder_thread, nullptr, true))
        shared.exit_flag.store(1, std::memory_order_relaxed);
    return true;
}

bool playback_start_driven(Song* song) { return playback_prepare(song); }

bool playback_stop(Song* song) {
    OutputRing& ring = output_engine.ring;
    FeederPart& feeder = output_engine.feeder;
    OutputShared& shared = output_engine.shared;
    OutputControl& control = output_engine.control;
    if (!song) return false;
    shared.stop_flag.store(1, std::memory_order_release);
    while (shared.busy_flag.load(std::memory_order_acquire)) {
    }
    if (control.feeder.handle) {
        // exit_flag's release pairs with this acquire: every write of the
        // feeder is visible before anything is released.
        while (!shared.exit_flag.load(std::memory_order_acquire)) platform_sleep_ms(10);
        platform_thread_join(&control.feeder);
    }
    if (control.device_open) audio_device_reset();
    std::free(ring.mix.allocation);
    ring.mix = MixBuffer{};
    std::free(ring.pcm);
    ring.pcm = nullptr;
    ring.song = nullptr;
    std::free(ring.stamps);
    ring.stamps = nullptr;
    if (control.device_open) {
        audio_device_close();
        control.device_open = false;
    }
    feeder.fill_index = 0;
    shared.heard_index.store(0, std::memory_order_relaxed);
    return true;
}

int32_t heard_row(Song* song) {
    const OutputRing& ring = output_engine.ring;
    const OutputShared& shared = output_engine.shared;
    if (!song || !ring.stamps) return 0;
    return stamped_row(shared.heard_index, ring.stamps);
}

void fill_block() {
    OutputRing& ring = output_engine.ring;
    FeederPart& feeder = output_engine.feeder;
    Song* song = ring.song;
    const int32_t block_frames = ring.block_frames;
    const int32_t index = feeder.fill_index;
    float* block = ring.mix.samples + static_cast<size_t>(index) * block_frames * 2;
    std::memset(block, 0, static_cast<size_t>(block_frames) * 2 * sizeof(float));
    int32_t done = 0;
    int32_t left = song->samples_left_in_tick;
    while (done < block_frames) {
        if (left == 0) {
            song->tick_handler(song);
            left = song->samples_per_tick;
        }
        int32_t n = left;
        if (n > block_frames - done) n = block_frames - done;
        mix_voices(block + 2 * done, n);
        done += n;
        left -= n;
    }
    // Release: a reader that sees the new heard_index and this stamp sees both in order.
    ring.stamps[index].row.store(static_cast<uint8_t>(song->row), std::memory_order_release);
    song->samples_left_in_tick = left;
    floats_to_pcm16(ring.pcm + static_cast<size_t>(index) * block_frames * 2, block, block_frames);
    feeder.fill_index = index + 1 == ring.block_count ? 0 : index + 1;
}

void floats_to_pcm16(int16_t* destination, const float* source, int32_t frame_count) {
    if (frame_count <= 0 || !destination || !source) return;
    const int32_t count = frame_count * 2;
    int32_t i = 0;
#if defined(__SSE2__)
    // Eight at a time: clipped as floats, rounded by the default mode, packed
    // (the clip makes the pack's own saturation a no-op).
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(source + i), high), low);
        const __m128 b = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(source + i + 4), high), low);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), packed);
    }
#endif
    for (; i < count; ++i) {
        // Clipping before rounding gives the same result as after, since
        // both bounds are whole numbers, and keeps the conversion in range.
        float value = source[i];
        if (value > 32767.0f) value = 32767.0f;
        if (value < -32768.0f) value = -32768.0f;
        destination[i] = static_cast<int16_t>(round_to_int(value));
    }
}

void feeder_poll() {
    OutputRing& ring = output_engine.ring;
    FeederPart& feeder = output_engine.feeder;
    OutputShared& shared = output_engine.shared;
    if (!ring.pcm) return;  // nothing plays: before any start, after a stop or a failed start
    // The device counts bytes in 32 bits, wrapping after 6 h 46 min, and 2^32
    // is no multiple of the ring: the ring position moves on by the bytes
    // played since the last poll, a difference modulo 2^32 that the wrap
    // leaves right. Before the first wrap this is the count modulo the ring.
    const uint32_t position = audio_device_position();
    const uint32_t ring_bytes = static_cast<uint32_t>(ring.frames) * BYTES_PER_FRAME;
    feeder.ring_offset += (position - feeder.device_position) % ring_bytes;  // both below ring_bytes: no overflow
    if (feeder.ring_offset >= ring_bytes) feeder.ring_offset -= ring_bytes;
    feeder.device_position = position;
    const int32_t playing = static_cast<int32_t>(feeder.ring_offset / BYTES_PER_FRAME) / ring.block_frames;
    while (feeder.fill_index != playing) {
        shared.busy_flag.store(1, std::memory_order_relaxed);
        int32_t next = shared.heard_index.load(std::memory_order_relaxed) + 1;
        if (next == ring.block_count) next = 0;
        // Advanced before the block behind it is refilled (the stamp stores are releases).
        shared.heard_index.store(next, std::memory_order_release);
        fill_block();
        shared.busy_flag.store(0, std::memory_order_release);
    }
}

void feeder_thread(void*) {
    OutputShared& shared = output_engine.shared;
    while (!shared.stop_flag.load(std::memory_order_acquire)) {
        feeder_poll();
        platform_sleep_ms(5);
    }
    shared.exit_flag.store(1, std::memory_order_release);
}

bool playback_busy() { return output_engine.shared.busy_flag.load(std::memory_order_acquire) != 0; }

bool playback_playing() { return output_engine.ring.pcm != nullptr; }
