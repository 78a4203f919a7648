// The captions of a capture follow the sound: each frame shows the caption
// words of the row stamped on the block the virtual device is playing at that
// frame's time. The words are read back from the pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/output_engine.h"
#include "scene/captions.h"
#include "scene/gl.h"
#include "scene/scene_clock.h"
#include "sequencer/mix_rate.h"
#include "shell/view.h"
#include "song/song.h"
#include "tools/capture/capture_session.h"

namespace {

constexpr int32_t FPS = 30;
constexpr int32_t SECONDS = 3;

// The words drawn for a row, as the first caption entry that holds it; -1 for none.
int32_t caption_state(int32_t row) {
    for (int32_t i = 0; i < CAPTION_COUNT; ++i) {
        if (caption_has_row(&caption_table[i], row)) return i;
    }
    return -1;
}

// Rows that draw each state: "rk27", "p0x" + "test", "bEEr!", "slEep".
constexpr int32_t STATE_ROWS[4] = {0, 1, 4, 12};

// Where each state's words light pixels: the captions alone, white on black,
// at the place and size the frame draws them.
std::vector<std::vector<int32_t>> caption_masks(CaptureSession* session) {
    const int32_t width = session->gl.width, height = session->gl.height;
    std::vector<std::vector<int32_t>> masks;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    resize_view(width, height);
    for (int32_t row : STATE_ROWS) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Blended as in the frame, so that only well-covered pixels count.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glDisable(GL_DEPTH_TEST);
        glLoadIdentity();
        glTranslatef(0.0f, 50.0f, -185.0f);
        glPointSize(1.72f);
        draw_captions_for_row(row);
        gl_offscreen_read(&session->gl, pixels.data());
        std::vector<int32_t> mask;
        for (int32_t i = 0; i < width * height; ++i) {
            if (pixels[i * 4] >= 192) mask.push_back(i);
        }
        masks.push_back(mask);
    }
    return masks;
}

// The state whose words are (nearly) all lit in the frame, the largest
// first; -1 when no word is.
int32_t state_in_frame(const std::vector<uint8_t>& rgba, const std::vector<std::vector<int32_t>>& masks) {
    int32_t found = -1;
    size_t found_size = 0;
    for (size_t s = 0; s < masks.size(); ++s) {
        size_t lit = 0;
        for (int32_t i : masks[s]) lit += rgba[i * 4] >= 160;
        if (lit * 10 >= masks[s].size() * 9 && masks[s].size() > found_size) {
            found = static_cast<int32_t>(s);
            found_size = masks[s].size();
        }
    }
    return found < 0 ? -1 : caption_state(STATE_ROWS[found]);
}

TEST(CaptureCaptions, EachFrameShowsTheWordsOfTheRowOnTheBlockBeingPlayed) {
    CaptureSession session;
    ASSERT_TRUE(capture_session_open(&session, 320, 240, FPS, SECONDS));
    ASSERT_NE(current_song, nullptr);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int32_t> frame_rows;
    while (capture_session_step(&session)) {
        // Frame n is drawn at scene time n / fps.
        EXPECT_NEAR(scene_time, static_cast<double>(frames.size()) / FPS, 1e-6) << "frame " << frames.size();
        frames.push_back(session.rgba);
        frame_rows.push_back(session.frame_row);
    }
    ASSERT_EQ(frames.size(), static_cast<size_t>(FPS * SECONDS));
    const std::vector<std::vector<int32_t>> masks = caption_masks(&session);

    // The row stamps of the song's blocks in the order they are mixed: a
    // fresh start primes the ring, then every later fill is the next block.
    ASSERT_TRUE(playback_start_driven(current_song));
    const OutputRing& ring = output_engine.ring;
    const int32_t block_frames = ring.block_frames;
    const int64_t blocks = capture_sound_before(FPS * SECONDS, FPS) / block_frames + 1;
    std::vector<int32_t> stamps;
    for (int32_t k = 0; k < ring.block_count; ++k) stamps.push_back(ring.stamps[k].row.load());
    while (static_cast<int64_t>(stamps.size()) < blocks) {
        const int32_t slot = output_engine.feeder.fill_index;
        fill_block();
        stamps.push_back(ring.stamps[slot].row.load());
    }
    capture_session_close(&session);

    int32_t states_seen = 0;
    bool seen[CAPTION_COUNT + 1] = {};
    for (size_t n = 0; n < frames.size(); ++n) {
        const int64_t block = capture_sound_before(static_cast<int64_t>(n), FPS) / block_frames;
        const int32_t row = stamps[block];
        EXPECT_EQ(frame_rows[n], row) << "frame " << n;
        const int32_t expected = caption_state(row);
        EXPECT_EQ(state_in_frame(frames[n], masks), expected) << "frame " << n << ", row " << row;
        if (!seen[expected + 1]) ++states_seen;
        seen[expected + 1] = true;
    }
    // The span crosses enough rows for the check to tell the words apart.
    EXPECT_GE(states_seen, 3);
}

}  // namespace
