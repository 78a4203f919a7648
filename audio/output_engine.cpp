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

int32_t block_frames;
int32_t ring_frames;
int32_t block_count;

int16_t* pcm_ring;
MixBuffer mix_buffer;
RowStamp* row_stamps;
Song* playing_song;

int32_t fill_index;
std::atomic<int32_t> heard_index{0};
std::atomic<uint8_t> stop_flag{0};
std::atomic<uint8_t> busy_flag{0};
std::atomic<uint8_t> exit_flag{1};

namespace {
constexpr int32_t BYTES_PER_FRAME = 4;  // 2 channels x 16 bits
constexpr uintptr_t MIX_ALIGNMENT = 16;
constexpr size_t MIX_SPARE = 256;

bool device_open;
PlatformThread feeder;

// The feeder's view of the device: the byte count it last reported and the
// byte of the ring it was then at. Feeder thread (set before it starts).
uint32_t device_position;
uint32_t ring_offset;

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

bool mix_buffer_create(int32_t frames) {
    mix_buffer.allocation = std::calloc(1, static_cast<size_t>(frames) * 2 * sizeof(float) + MIX_SPARE);
    if (!mix_buffer.allocation) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(mix_buffer.allocation);
    mix_buffer.samples = reinterpret_cast<float*>((address + MIX_ALIGNMENT - 1) & ~(MIX_ALIGNMENT - 1));
    return true;
}

// Everything up to the primed ring; the device is left ready but silent.
bool playback_prepare(Song* song) {
    if (!song) return false;
    playback_stop(song);
    if (!callbacks_registered()) return false;
    const OutputSizes sizes = output_sizes_for(mix_rate);
    block_frames = sizes.block_frames;
    ring_frames = sizes.ring_frames;
    block_count = sizes.block_count;
    set_ramp_frames(sizes.ramp_frames);
    voice_table_reset();
    sequencer_start(song);
    // fill_block needs at least one frame per tick.
    if (song->samples_per_tick < 1) return false;
    playing_song = song;
    row_stamps = stamps_create(block_count);
    if (!row_stamps) return false;
    if (!audio_device_open(mix_rate)) return false;
    device_open = true;
    pcm_ring = static_cast<int16_t*>(std::calloc(static_cast<size_t>(ring_frames), BYTES_PER_FRAME));
    if (!pcm_ring || !mix_buffer_create(ring_frames)) {
        playback_stop(song);
        return false;
    }
    audio_device_prepare(pcm_ring, static_cast<uint32_t>(ring_frames) * BYTES_PER_FRAME);
    do {
        fill_block();
    } while (fill_index != 0);
    device_position = 0;
    ring_offset = 0;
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
    if (!playback_prepare(song)) return false;
    stop_flag.store(0, std::memory_order_relaxed);
    // Cleared before the thread exists, so a stop issued at once still waits for it.
    exit_flag.store(0, std::memory_order_relaxed);
    if (!platform_thread_start(&feeder, feeder_thread, nullptr, true)) exit_flag.store(1, std::memory_order_relaxed);
    return true;
}

bool playback_start_driven(Song* song) { return playback_prepare(song); }

bool playback_stop(Song* song) {
    if (!song) return false;
    stop_flag.store(1, std::memory_order_release);
    while (busy_flag.load(std::memory_order_acquire)) {
    }
    if (feeder.handle) {
        // exit_flag's release pairs with this acquire: every write of the
        // feeder is visible before anything is released.
        while (!exit_flag.load(std::memory_order_acquire)) platform_sleep_ms(10);
        platform_thread_join(&feeder);
    }
    if (device_open) audio_device_reset();
    std::free(mix_buffer.allocation);
    mix_buffer = MixBuffer{};
    std::free(pcm_ring);
    pcm_ring = nullptr;
    playing_song = nullptr;
    std::free(row_stamps);
    row_stamps = nullptr;
    if (device_open) {
        audio_device_close();
        device_open = false;
    }
    fill_index = 0;
    heard_index.store(0, std::memory_order_relaxed);
    return true;
}

int32_t heard_row(Song* song) {
    if (!song || !row_stamps) return 0;
    return stamped_row(heard_index, row_stamps);
}

void fill_block() {
    Song* song = playing_song;
    float* block = mix_buffer.samples + static_cast<size_t>(fill_index) * block_frames * 2;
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
    row_stamps[fill_index].row.store(static_cast<uint8_t>(song->row), std::memory_order_release);
    song->samples_left_in_tick = left;
    floats_to_pcm16(pcm_ring + static_cast<size_t>(fill_index) * block_frames * 2, block, block_frames);
    if (++fill_index == block_count) fill_index = 0;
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
    if (!pcm_ring) return;  // nothing plays: before any start, after a stop or a failed start
    // The device counts bytes in 32 bits, wrapping after 6 h 46 min, and 2^32
    // is no multiple of the ring: the ring position moves on by the bytes
    // played since the last poll, a difference modulo 2^32 that the wrap
    // leaves right. Before the first wrap this is the count modulo the ring.
    const uint32_t position = audio_device_position();
    const uint32_t ring_bytes = static_cast<uint32_t>(ring_frames) * BYTES_PER_FRAME;
    ring_offset += (position - device_position) % ring_bytes;  // both below ring_bytes: no overflow
    if (ring_offset >= ring_bytes) ring_offset -= ring_bytes;
    device_position = position;
    const int32_t playing = static_cast<int32_t>(ring_offset / BYTES_PER_FRAME) / block_frames;
    while (fill_index != playing) {
        busy_flag.store(1, std::memory_order_relaxed);
        int32_t next = heard_index.load(std::memory_order_relaxed) + 1;
        if (next == block_count) next = 0;
        // Advanced before the block behind it is refilled (the stamp stores are releases).
        heard_index.store(next, std::memory_order_release);
        fill_block();
        busy_flag.store(0, std::memory_order_release);
    }
}

void feeder_thread(void*) {
    while (!stop_flag.load(std::memory_order_acquire)) {
        feeder_poll();
        platform_sleep_ms(5);
    }
    exit_flag.store(1, std::memory_order_release);
}

bool playback_busy() { return busy_flag.load(std::memory_order_acquire) != 0; }
