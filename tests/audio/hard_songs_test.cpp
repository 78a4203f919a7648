// Small songs that once stalled the mixer or made it read past a sample,
// rendered through the output engine on the virtual device to their end.
// Run under the sanitizers too, where a read beyond a sample fails.
// Single-threaded.
#include <gtest/gtest.h>

#include <vector>

#include "audio/mixer.h"
#include "audio/output_engine.h"
#include "song/song.h"
#include "song/xm_loader.h"
#include "tests/audio/one_sample_song.h"
#include "tools/song_render/song_render.h"
#include "tools/xm_writer/xm_writer.h"
#include "voices/voice_table.h"

namespace {
constexpr int32_t ROWS = 128;
constexpr int64_t FRAMES_PER_TICK = 848;  // 130 BPM

// One channel, one pattern of 128 rows at speed 6 and 130 BPM, one note of
// one instrument on row 0.
std::vector<uint8_t> one_note_song(const XmSample& sample, uint8_t note, uint16_t flags) {
    XmSong song = one_sample_song(sample, 1, 6, ROWS);
    song.flags = flags;
    song.bpm = 130;
    song_cell(&song, 0, 0) = XmCell{note, 1, 0, 0, 0};
    return xm_write(song);
}

// A square wave of `length` 8-bit frames, looped forward from frame 0.
XmSample looped_square(uint32_t length, int8_t finetune) {
    XmSample sample;
    for (uint32_t i = 0; i < length; ++i) sample.frames.push_back(i < (length + 1) / 2 ? 64 : -64);
    sample.loop = 1;
    sample.loop_start = 0;
    sample.loop_length = length;
    sample.finetune = finetune;
    return sample;
}

bool accept(const uint8_t*, uint32_t, void*) { return true; }

struct Rendered {
    RenderResult result;
    uint64_t passes;
    uint64_t stalls;
};

Rendered render_one_pass(const std::vector<uint8_t>& bytes) {
    const MixerStats before = mixer_stats;
    RenderRequest request{};
    request.loops = 1;
    request.max_frames = 2 * ROWS * 6 * FRAMES_PER_TICK;
    Rendered r{};
    EXPECT_TRUE(render_song_bytes(bytes, request, accept, nullptr, &r.result));
    r.passes = mixer_stats.passes - before.passes;
    r.stalls = mixer_stats.stalls - before.stalls;
    return r;
}

// A forward loop from frame 0 whose voice ends a pass a few 2^-32 units short
// of the loop end wrapped to (2^32 - 1) mod length: for these lengths, powers
// of two, the place it was at, so the next 0-frame pass repeated for ever.
// The first case is the 794-byte song that spun xmtool render (Amiga table,
// 21,824 Hz); the others are the hangs of a sweep of loop lengths 1 to 128
// over notes 66 to 90 and finetunes -128 to 50. Each now plays its pattern to
// the end, with one voice taking fewer passes than twice the frames mixed
// (the pass budget would spend three a frame).
TEST(HardSongs, ForwardLoopsFromFrameZeroPlayToTheEnd) {
    struct Case {
        uint32_t loop_length;
        uint8_t note;
        int8_t finetune;
    };
    const Case cases[] = {{16, 66, -50}, {1, 66, -50}, {2, 66, -50}, {4, 66, -50},
                          {8, 66, -50},  {1, 66, 50},  {1, 84, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop_length << " note " << int(c.note) << " finetune "
                                        << int(c.finetune));
        const std::vector<uint8_t> bytes = one_note_song(looped_square(c.loop_length, c.finetune), c.note, 0);
        if (c.loop_length == 16) {
            EXPECT_EQ(bytes.size(), 794u);
        }
        const Rendered r = render_one_pass(bytes);
        EXPECT_TRUE(r.result.started);
        EXPECT_TRUE(r.result.looped);
        EXPECT_EQ(r.result.frames, ROWS * 6 * FRAMES_PER_TICK);
        EXPECT_EQ(r.stalls, 0u);
        const uint64_t mixed = static_cast<uint64_t>(r.result.frames + output_engine.ring.frames);
        EXPECT_LT(r.passes, 2 * mixed);
    }
}

// Relative note 127 and note 96 ask for a pitch of hundreds of megahertz: a
// step beyond the mixer's range, at which its end estimate lost the sample's
// end and the voice read on far past the data. The step is held just below
// 256 frames, and the 100-frame sample ends within the first frame mixed.
TEST(HardSongs, HugeStepEndsTheSampleWithoutReadingPastIt) {
    XmSample sample;
    for (int i = 0; i < 100; ++i) sample.frames.push_back(i % 2 ? 50 : -50);
    sample.relative_note = 127;
    const Rendered r = render_one_pass(one_note_song(sample, 96, 1));
    EXPECT_TRUE(r.result.looped);
    EXPECT_EQ(r.stalls, 0u);
    const Voice& voice = voice_table[0];
    EXPECT_EQ(voice.sample, nullptr);
    EXPECT_EQ(voice.step, 255);
    EXPECT_LE((static_cast<uint64_t>(voice.step) << 32 | voice.step_frac), MAX_STEP);
}
}  // namespace
