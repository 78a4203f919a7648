// The PipeWire graph's quantum as the SDL device takes it back: a forced
// quantum wins; otherwise the smallest latency a stream asks for, at the
// graph's rate, held within the minimum and maximum and taken down to a
// power of two; the default quantum when no stream says; nothing without
// the settings.
#include <gtest/gtest.h>

#include "audio/sdl/pipewire_graph.h"

namespace {
TEST(PipewireQuantum, FromTheSettingsAndTheStreamsAskedLatencies) {
    // force-quantum, quantum, min, max, rate, force-rate
    constexpr PipewireClock DEBIAN = {0, 1024, 32, 2048, 44100, 0};
    const struct {
        const char* name;
        PipewireClock clock;
        int64_t asked_frames;
        int64_t asked_rate;
        int32_t quantum;
        int32_t rate;
    } cases[] = {
        {"forced", {1024, 1024, 32, 2048, 44100, 0}, 512, 44100, 1024, 44100},
        {"forced beyond what is asked", {2048, 1024, 32, 2048, 44100, 0}, 256, 44100, 2048, 44100},
        {"asked, a power of two", DEBIAN, 512, 44100, 512, 44100},
        {"asked, taken down to a power of two", DEBIAN, 882, 44100, 512, 44100},
        {"asked at another rate", {0, 1024, 32, 2048, 48000, 0}, 2048, 44100, 2048, 48000},
        {"asked above the maximum", DEBIAN, 8192, 44100, 2048, 44100},
        {"asked below the minimum", DEBIAN, 8, 44100, 32, 44100},
        {"none asked: the default", DEBIAN, 0, 0, 1024, 44100},
        {"a forced rate", {0, 1024, 32, 2048, 44100, 48000}, 1024, 48000, 1024, 48000},
        {"no settings", {}, 512, 44100, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t rate = -1;
        EXPECT_EQ(pipewire_quantum(c.clock, c.asked_frames, c.asked_rate, &rate), c.quantum) << c.name;
        EXPECT_EQ(rate, c.rate) << c.name;
    }
}
}  // namespace
