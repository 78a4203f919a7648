// The embedded song's levels: one full pass through the real output engine
// (on the virtual sound device) never clips and sits at a steady loudness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/song_startup.h"
#include "platform/resource.h"
#include "song/memory_source.h"
#include "song/xm_loader.h"
#include "tools/song_render/song_render.h"

namespace {

struct Levels {
    int32_t peak;        // largest magnitude in 16-bit units
    double square_sum;   // over every left and right value
    int64_t values;
};

bool measure(const uint8_t* bytes, uint32_t count, void* context) {
    Levels* levels = static_cast<Levels*>(context);
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        int16_t value;
        std::memcpy(&value, bytes + i, 2);
        const int32_t magnitude = value < 0 ? -int32_t{value} : value;
        if (magnitude > levels->peak) levels->peak = magnitude;
        levels->square_sum += static_cast<double>(value) * value;
        ++levels->values;
    }
    return true;
}

TEST(SongLevels, OnePassPeaksBelow29000WithItsRmsBetweenMinus20AndMinus12Dbfs) {
    bind_song_player();
    int32_t size = 0;
    const uint8_t* data = platform_resource_find("XM", 105, &size);
    ASSERT_NE(data, nullptr);
    Song* song = memory_source_load(data, size);
    ASSERT_NE(song, nullptr) << load_status_text(load_report.status);
    // One pass: from the start until the song comes back to its restart position.
    const RenderRequest request{0, 1, int64_t{44100} * 600};
    Levels levels{};
    const RenderResult result = render_song(song, &request, measure, nullptr, &levels);
    ASSERT_TRUE(result.looped);
    const int64_t pass_frames = int64_t{song->song_length} * 64 * 9 * 848;
    EXPECT_EQ(result.frames, pass_frames);
    EXPECT_LE(levels.peak, 29000);
    const double rms_dbfs = 20.0 * std::log10(std::sqrt(levels.square_sum / levels.values) / 32768.0);
    EXPECT_GE(rms_dbfs, -20.0) << "peak " << levels.peak;
    EXPECT_LE(rms_dbfs, -12.0) << "peak " << levels.peak;
    song_free(song);
}

}  // namespace
