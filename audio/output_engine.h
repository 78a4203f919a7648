// The output engine: a ring of 16-bit stereo PCM that the sound device plays
// in a loop, divided into blocks of about 20 ms, the float buffer they are
// mixed in, one row stamp per block, and the feeder that refills each block
// once it has been played. playback_start, playback_stop and heard_row run
// on the main thread; fill_block on the starting thread while the ring is
// primed, then on the feeder thread. The flags, heard_index and the stamps
// are the only values the two threads share.
#pragma once
#include <atomic>
#include <cstdint>

#include "song/song.h"

// The ring setting: the ring is built twice this long.
constexpr int32_t buffer_ms = 1000;

// The sizes that playback_start derives from the output rate.
struct OutputSizes {
    int32_t block_frames;  // rate x 20 / 1000, rounded up to a multiple of 4
    int32_t ring_frames;   // block_frames x (buffer_ms / 20) x 2
    int32_t block_count;   // ring_frames / block_frames
    int32_t ramp_frames;   // the mixer's ramp length
};
OutputSizes output_sizes_for(int32_t rate);

// The sizes in use, set by playback_start (884, 88,400 and 100 at 44,100 Hz).
extern int32_t block_frames;
extern int32_t ring_frames;
extern int32_t block_count;

// Interleaved float pairs, left first, in 16-bit sample units: ring_frames
// frames, used from the allocation rounded up to 16 bytes.
struct MixBuffer {
    void* allocation;  // ring_frames x 8 bytes and 256 to spare; null when stopped
    float* samples;
};

// The song row reached when a block's mixing ended; written by the feeder,
// read by heard_row.
struct RowStamp {
    std::atomic<uint8_t> row;
};

extern int16_t* pcm_ring;   // ring_frames frames, left then right; null when stopped
extern MixBuffer mix_buffer;
extern RowStamp* row_stamps;  // block_count entries; null when stopped
extern Song* playing_song;

extern int32_t fill_index;                 // the block fill_block writes next
extern std::atomic<int32_t> heard_index;   // the block whose stamp heard_row reports
extern std::atomic<uint8_t> stop_flag;     // main thread asks the feeder to end
extern std::atomic<uint8_t> busy_flag;     // the feeder is refilling a block
extern std::atomic<uint8_t> exit_flag;     // the feeder has ended; set at process start

// Starts the song: play state, voices and channels from the start, the device
// opened, the whole ring mixed, the device looping over it and the feeder
// thread running. False for a null song, missing file callbacks, a tempo of
// under one frame per tick, a refused device or a failed allocation.
bool playback_start(Song* song);

// The same start without the feeder thread: the caller runs feeder_poll
// whenever it has moved the device on (tests, offline rendering).
bool playback_start_driven(Song* song);

// Ends the feeder, stops and closes the device and releases the buffers;
// false only for a null song. Whatever is playing is stopped.
bool playback_stop(Song* song);

// The row (0 to 255) stamped on the block being heard, or 0.
int32_t heard_row(Song* song);

// The row stamped on the block that `index` names (heard_index, for
// heard_row), never one being rewritten: should the feeder move the index on
// and refill that block between the two loads, the stamp read would be the
// new one, a ring (2 s) ahead; the index is read again after the stamp, and
// the read repeated when it moved. (Only an index that came round the whole
// ring between the loads would go unnoticed.) Any load-able index type, so
// that a test can run the feeder between the loads.
template <class Index>
int32_t stamped_row(const Index& index, const RowStamp* stamps) {
    for (;;) {
        const int32_t block = index.load(std::memory_order_acquire);
        // Acquire: a stamp the feeder wrote after moving the index shows
        // the moved index to the load below.
        const int32_t row = stamps[block].row.load(std::memory_order_acquire);
        if (index.load(std::memory_order_acquire) == block) return row;
    }
}

// Mixes the block at fill_index, stamps it, converts it into the ring and
// moves fill_index on.
void fill_block();

// 2 x frame_count floats to signed 16-bit: nearest, ties to even, saturated.
void floats_to_pcm16(int16_t* destination, const float* source, int32_t frame_count);

// One poll of the feeder: refills, in order, every block the device has
// finished since the last poll. Nothing while nothing plays.
void feeder_poll();

// The feeder thread: polls every 5 ms until stop_flag, then sets exit_flag.
void feeder_thread(void* unused);

// busy_flag as a plain reading, for the song layer's binding.
bool playback_busy();
