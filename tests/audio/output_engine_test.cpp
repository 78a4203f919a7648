// The output engine on the virtual sound device: derived sizes, the PCM
// conversion, the block fill's tick spans and stamps, the feeder's refills,
// the audible row, failed starts, and a threaded start/play/stop cycle.
// The test thread drives the engine; only the last cases start the feeder.
#include <gtest/gtest.h>

#include <vector>

#include "audio/output_engine.h"
#include "audio/song_startup.h"
#include "audio/virtual/virtual_device.h"
#include "platform/thread.h"
#include "song/song.h"
#include "song/song_file.h"
#include "song/xm_loader.h"
#include "voices/voice_table.h"

namespace {
// The engine's parts, as the cases look at them.
const OutputRing& ring = output_engine.ring;
const FeederPart& feeder = output_engine.feeder;
const OutputShared& shared = output_engine.shared;

TEST(OutputSizes, FollowTheRate) {
    struct Case {
        int32_t rate, block_frames, ring_frames, block_count, ramp_frames;
    };
    const Case cases[] = {
        {22050, 444, 44400, 100, 64},
        {44100, 884, 88400, 100, 128},
        {48000, 960, 96000, 100, 139},
    };
    for (const Case& c : cases) {
        const OutputSizes s = output_sizes_for(c.rate);
        EXPECT_EQ(s.block_frames, c.block_frames) << c.rate;
        EXPECT_EQ(s.ring_frames, c.ring_frames) << c.rate;
        EXPECT_EQ(s.block_count, c.block_count) << c.rate;
        EXPECT_EQ(s.ramp_frames, c.ramp_frames) << c.rate;
    }
}

TEST(FloatsToPcm16, RoundsToNearestEvenAndSaturates) {
    const float in[] = {32767.4f, 32767.5f, -32768.5f, -40000.0f, 2.5f, 3.5f, -0.5f, 1e10f, -1e10f, -2.5f};
    const int16_t expected[] = {32767, 32767, -32768, -32768, 2, 4, 0, 32767, -32768, -2};
    int16_t out[10] = {};
    floats_to_pcm16(out, in, 5);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], expected[i]) << in[i];
    int16_t untouched[2] = {7, 7};
    floats_to_pcm16(untouched, in, 0);
    floats_to_pcm16(untouched, in, -1);
    floats_to_pcm16(nullptr, in, 1);
    floats_to_pcm16(untouched, nullptr, 1);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(untouched[1], 7);
}

// A song whose tick n stamps row n (mod 256) and restarts voice 0, at rest at
// full gain, on a constant sample worth 100 x (n mod 8 + 1): every output
// frame shows which tick it belongs to. At 130 BPM a tick is 848 frames.
constexpr int32_t TICK_FRAMES = 848;
constexpr int32_t TICK_VALUES = 8;

struct EngineTest : ::testing::Test {
    static inline EngineTest* active;
    Song song{};
    std::vector<int16_t> data[TICK_VALUES];
    Sample samples[TICK_VALUES]{};
    int32_t ticks = 0;
    bool check_playing = false;
    int32_t refills_of_playing_block = 0;
    uint64_t played_bytes = 0;  // since the start, without wrapping

    static void tick(Song* s) {
        EngineTest* t = active;
        const int32_t n = t->ticks++;
        s->row = n & 255;
        if (t->check_playing && t->playing_block() == feeder.fill_index) ++t->refills_of_playing_block;
        Voice* v = &voice_table[0];
        *v = Voice{};
        v->sample = &t->samples[n % TICK_VALUES];
        v->direction = VOICE_FORWARD;
        v->step = 1;
        v->left_target = v->right_target = v->last_left_target = v->last_right_target = 255;
        v->left_level = v->right_level = 255 << 8;
    }
    static int16_t value_of_tick(int32_t n) { return static_cast<int16_t>(100 * (n % TICK_VALUES + 1)); }
    static uint8_t row_of_block(int32_t k) {  // the last tick started before block k ends
        return static_cast<uint8_t>(((k + 1) * 884 - 1) / TICK_FRAMES);
    }

    void SetUp() override {
        active = this;
        for (int i = 0; i < TICK_VALUES; ++i) {
            data[i].assign(4096 + 8, value_of_tick(i));
            samples[i].data = data[i].data();
            samples[i].length = 4096;
            samples[i].loop_mode = LOOP_NONE;
            samples[i].loop_length = 4096;
        }
        song.default_bpm = 130;
        song.default_speed = 6;
        song.song_length = 1;
        song.tick_handler = tick;
        set_file_callbacks(resource_open, resource_close, resource_read, resource_seek, resource_tell);
        virtual_audio_refuse_open(false);
        virtual_audio_collect(nullptr, nullptr);
    }
    void TearDown() override { playback_stop(&song); }
    void advance_frames(uint32_t frames) {
        virtual_audio_advance(frames * 4);
        played_bytes += frames * 4;
    }
    int32_t playing_block() const {
        return static_cast<int32_t>(played_bytes % (static_cast<uint64_t>(ring.frames) * 4) / 4) / ring.block_frames;
    }
};

// Each test runs in a process of its own: here nothing has started yet, and
// the ring's sizes are 0.
TEST_F(EngineTest, BeforeAnyStartHeardRowIsZeroAndThePollDoesNothing) {
    EXPECT_EQ(heard_row(&song), 0);
    EXPECT_EQ(heard_row(nullptr), 0);
    ASSERT_EQ(ring.frames, 0);
    feeder_poll();
    EXPECT_EQ(feeder.fill_index, 0);
    EXPECT_EQ(ticks, 0);
}

TEST_F(EngineTest, PrimingMixesTheWholeRingInTickSpans) {
    ASSERT_TRUE(playback_start_driven(&song));
    EXPECT_EQ(ring.block_frames, 884);
    EXPECT_EQ(ring.frames, 88400);
    EXPECT_EQ(feeder.fill_index, 0);
    EXPECT_EQ(ticks, (88400 + TICK_FRAMES - 1) / TICK_FRAMES);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ring.mix.samples) % 16, 0u);
    // Block 0 holds spans of 848 and 36 frames, block 1 starts with 812.
    for (int32_t f = 0; f < ring.frames; ++f) {
        ASSERT_EQ(ring.pcm[2 * f], value_of_tick(f / TICK_FRAMES)) << f;
        ASSERT_EQ(ring.pcm[2 * f + 1], ring.pcm[2 * f]) << f;
    }
    for (int32_t k = 0; k < ring.block_count; ++k) ASSERT_EQ(ring.stamps[k].row.load(), row_of_block(k)) << k;
    EXPECT_EQ(heard_row(&song), 1);  // block 0's stamp: the row after 884 frames
    const VirtualAudioState device = virtual_audio_state();
    EXPECT_TRUE(device.playing);
    EXPECT_EQ(device.rate, 44100);
    EXPECT_EQ(device.ring_bytes, 353600u);
}

TEST_F(EngineTest, FeederRefillsEveryPlayedBlockInOrder) {
    ASSERT_TRUE(playback_start_driven(&song));
    feeder_poll();
    EXPECT_EQ(feeder.fill_index, 0);  // block 0 is being played
    advance_frames(3 * 884);
    feeder_poll();
    EXPECT_EQ(feeder.fill_index, 3);
    EXPECT_EQ(shared.heard_index.load(), 3);
    EXPECT_EQ(heard_row(&song), row_of_block(3));  // stamped when primed
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(ring.stamps[k].row.load(), row_of_block(100 + k)) << k;
    // The refilled blocks continue the song where the ring ended.
    const int32_t f = 88400 + 2 * 884 + 5;
    EXPECT_EQ(ring.pcm[2 * (f - 88400)], value_of_tick(f / TICK_FRAMES));
}

TEST_F(EngineTest, FeederNeverRefillsTheBlockBeingPlayed) {
    ASSERT_TRUE(playback_start_driven(&song));
    check_playing = true;
    const uint32_t steps[] = {1, 883, 884, 885, 3000, 3 * 884 + 7, 200};
    uint32_t played = 0;
    for (int round = 0; played < 3u * 88400; ++round) {
        const uint32_t frames = steps[round % 7];
        advance_frames(frames);
        played += frames;
        feeder_poll();
        const int32_t playing = static_cast<int32_t>(played % 88400) / 884;
        ASSERT_EQ(feeder.fill_index, playing) << played;
        ASSERT_EQ(shared.heard_index.load(), playing) << played;
    }
    EXPECT_EQ(refills_of_playing_block, 0);
    EXPECT_GT(ticks, 300);
}

// The device's byte count wraps at 2^32 (after 6 h 46 min), which is no
// multiple of the ring. Twice the device comes to a few blocks before the
// wrap (whole rings played unheard: nothing to refill) and plays on across
// it block by block: each poll refills the one block just played, never the
// one playing, and heard_row gives the row stamped when the block playing
// was mixed, a ring of refills ago. Taken modulo the ring, the wrapped count
// made one poll refill 60 blocks, the playing one among them, and left the
// captions 41 blocks ahead of the sound.
TEST_F(EngineTest, PositionWrapsAt4GiBGoUnnoticed) {
    ASSERT_TRUE(playback_start_driven(&song));
    check_playing = true;
    const uint32_t ring_bytes = static_cast<uint32_t>(ring.frames) * 4;
    int64_t fills = ring.block_count;  // the priming
    for (int wrap = 0; wrap < 2; ++wrap) {
        SCOPED_TRACE(wrap);
        const uint32_t rings = (0xFFFFFFFFu - virtual_audio_state().position) / ring_bytes;
        virtual_audio_advance(rings * ring_bytes);
        played_bytes += static_cast<uint64_t>(rings) * ring_bytes;
        feeder_poll();
        ASSERT_EQ(feeder.fill_index, playing_block());
        bool wrapped = false;
        for (int32_t i = 0; i < 150; ++i) {
            const uint32_t before = virtual_audio_state().position;
            const int32_t from = feeder.fill_index;
            advance_frames(884);
            wrapped = wrapped || virtual_audio_state().position < before;
            feeder_poll();
            ASSERT_EQ(feeder.fill_index, (from + 1) % ring.block_count) << i;
            ++fills;
            ASSERT_EQ(feeder.fill_index, playing_block()) << i;
            ASSERT_EQ(shared.heard_index.load(), playing_block()) << i;
            ASSERT_EQ(heard_row(&song), row_of_block(static_cast<int32_t>(fills - ring.block_count))) << i;
        }
        EXPECT_TRUE(wrapped);
    }
    EXPECT_EQ(refills_of_playing_block, 0);
}

// heard_row loads the index, then the stamp. Here the feeder moves on between
// the two loads, to the next block, and refills the block the index named:
// its stamp is then a ring ahead (row 108 in place of 4). The second load
// of the index sees the move, and the row reported is the next block's.
TEST_F(EngineTest, HeardRowNeverReportsAStampBeingRewritten) {
    struct InterleavedIndex {
        EngineTest* test;
        mutable int32_t loads;
        int32_t load(std::memory_order order) const {
            const int32_t value = shared.heard_index.load(order);
            if (loads++ == 0) {
                test->advance_frames(884);
                feeder_poll();
            }
            return value;
        }
    };
    ASSERT_TRUE(playback_start_driven(&song));
    advance_frames(3 * 884);
    feeder_poll();
    ASSERT_EQ(shared.heard_index.load(), 3);
    const InterleavedIndex index{this, 0};
    EXPECT_EQ(stamped_row(index, ring.stamps), row_of_block(4));
    EXPECT_EQ(ring.stamps[3].row.load(), row_of_block(103));  // rewritten meanwhile
    EXPECT_NE(row_of_block(103), row_of_block(4));
    EXPECT_EQ(index.loads, 4);  // index, stamp, index (moved); index, stamp, index
    EXPECT_EQ(heard_row(&song), row_of_block(4));
}

TEST_F(EngineTest, FailedStarts) {
    EXPECT_FALSE(playback_start(nullptr));
    EXPECT_FALSE(playback_start_driven(nullptr));

    virtual_audio_refuse_open(true);
    EXPECT_FALSE(playback_start_driven(&song));
    // A start that fails at the device keeps the zeroed stamps until a stop.
    EXPECT_EQ(ring.song, &song);
    ASSERT_NE(ring.stamps, nullptr);
    EXPECT_EQ(heard_row(&song), 0);
    EXPECT_EQ(ring.pcm, nullptr);
    EXPECT_TRUE(playback_stop(&song));
    EXPECT_EQ(ring.stamps, nullptr);
    virtual_audio_refuse_open(false);

    set_file_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(playback_start_driven(&song));
    EXPECT_EQ(ring.song, nullptr);
    EXPECT_FALSE(playback_stop(nullptr));
}

TEST_F(EngineTest, StopReleasesEverythingAndLeavesTheDeviceClosed) {
    ASSERT_TRUE(playback_start_driven(&song));
    advance_frames(5000);
    feeder_poll();
    EXPECT_TRUE(playback_stop(&song));
    EXPECT_EQ(ring.pcm, nullptr);
    EXPECT_EQ(ring.mix.allocation, nullptr);
    EXPECT_EQ(ring.stamps, nullptr);
    EXPECT_EQ(ring.song, nullptr);
    EXPECT_EQ(feeder.fill_index, 0);
    EXPECT_EQ(shared.heard_index.load(), 0);
    EXPECT_FALSE(virtual_audio_state().open);
    EXPECT_EQ(heard_row(&song), 0);
    const int32_t ticks_before = ticks;
    advance_frames(5000);
    feeder_poll();
    EXPECT_EQ(ticks, ticks_before);
}

// The feeder thread against the test thread moving the device: run under
// ThreadSanitizer by the tsan stage. Nothing here depends on timing.
TEST_F(EngineTest, ThreadedStartPlayStopCycle) {
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_TRUE(playback_start(&song));
        EXPECT_EQ(shared.exit_flag.load(), 0);
        for (int i = 0; i < 40; ++i) {
            advance_frames(884);
            (void)heard_row(&song);
            platform_sleep_ms(1);
        }
        EXPECT_TRUE(playback_stop(&song));
        EXPECT_EQ(shared.exit_flag.load(), 1);
        EXPECT_EQ(shared.busy_flag.load(), 0);
        EXPECT_EQ(ring.song, nullptr);
    }
}

TEST_F(EngineTest, SongStartUpPlaysTheEmbeddedSongAndStopSongEndsIt) {
    start_song();
    ASSERT_NE(current_song, nullptr);
    EXPECT_EQ(ring.song, current_song);
    EXPECT_EQ(song_player_binding.stop, playback_stop);
    EXPECT_EQ(song_player_binding.busy, playback_busy);
    EXPECT_EQ(shared.exit_flag.load(), 0);
    advance_frames(3 * 884);
    stop_song();
    EXPECT_EQ(ring.song, nullptr);
    EXPECT_EQ(shared.exit_flag.load(), 1);
    stop_song();  // nothing plays: harmless
    song_free(current_song);
    current_song = nullptr;
}
}  // namespace
