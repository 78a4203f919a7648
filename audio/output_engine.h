// The output engine: a ring of 16-bit stereo PCM that the sound device plays
// in a loop, divided into blocks of about 20 ms, the float buffer they are
// mixed in, one row stamp per block, and the feeder that refills each block
// once it has been played, all in one record (OutputEngine) whose parts say
// which thread owns them. playback_start, playback_stop and heard_row run
// on the main thread; fill_block on the starting thread while the ring is
// primed, then on the feeder thread. The flags, heard_index and the stamps
// are the only values the two threads share.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/thread.h"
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

// Interleaved float pairs, left first, in 16-bit sample units: the ring's
// frames, used from the allocation rounded up to 16 bytes.
struct MixBuffer {
    void* allocation;  // frames x 8 bytes and 256 to spare; null when stopped
    float* samples;
};

// The song row reached when a block's mixing ended; written by the feeder,
// read by heard_row.
struct RowStamp {
    std::atomic<uint8_t> row;
};

// The ring and what is mixed into it. The main thread sets it up in
// playback_start and releases it in playback_stop, while no feeder runs; in
// between the sizes and pointers stand, and only fill_block writes into the
// buffers and the stamps (on the starting thread while the ring is primed,
// then on the feeder thread).
struct OutputRing {
    int32_t block_frames;  // 884 at 44,100 Hz (see output_sizes_for)
    int32_t frames;        // 88,400
    int32_t block_count;   // 100
    int16_t* pcm;          // `frames` frames, left then right; null when stopped
    MixBuffer mix;
    RowStamp* stamps;      // block_count entries; null when stopped
    Song* song;            // the song being played; null when stopped
};

// The feeder's part: the starting thread's while the ring is primed, then
// the feeder thread's alone until the stop has seen it end.
struct FeederPart {
    int32_t fill_index;  // the block fill_block writes next
    // The device's byte count at the last poll and the byte of the ring it
    // was then at.
    uint32_t device_position;
    uint32_t ring_offset;
};

// What the main thread and the feeder thread share, without locks.
struct OutputShared {
    std::atomic<int32_t> heard_index{0};  // the block whose stamp heard_row reports
    std::atomic<uint8_t> stop_flag{0};    // main thread asks the feeder to end
    std::atomic<uint8_t> busy_flag{0};    // the feeder is refilling a block
    std::atomic<uint8_t> exit_flag{1};    // the feeder has ended; set at process start
};

// The main thread's part: the device and the feeder thread it holds.
struct OutputControl {
    bool device_open;
    PlatformThread feeder;  // handle null when none runs
};

// The output engine's whole state, process-wide.
struct OutputEngine {
    OutputRing ring;
    FeederPart feeder;
    OutputShared shared;
    OutputControl control;
};
extern OutputEngine output_engine;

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

// Mixes the block at the feeder's fill_index, stamps it, converts it into
// the ring and moves fill_index on.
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

// Whether a ring is playing: after a start that succeeded, until the stop.
bool playback_playing();
