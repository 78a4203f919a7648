// The SDL sound device on SDL's disk driver, which writes what the callback
// hands over to a file: the ring is played from its first byte, wrapping, and
// the position, which holds back what of the last buffer has not played yet,
// comes to the bytes handed over once that buffer's time has passed. (No
// sound server plays here, so it has no share.) Main thread plus SDL's audio
// thread and the watch thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/device.h"
#include "platform/thread.h"

namespace {
TEST(SdlDevice, PlaysTheRingInALoopAndCountsWhatHasLeftSdl) {
    char path[] = "/tmp/sdl_device_test-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path, 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);  // no pacing: hand over as fast as it can

    constexpr uint32_t RING_FRAMES = 3000;  // not a multiple of the device's buffer
    std::vector<int16_t> ring(2 * RING_FRAMES);
    for (uint32_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<int16_t>(i * 7 - 20000);
    const uint32_t ring_bytes = RING_FRAMES * 4;

    ASSERT_TRUE(audio_device_open(44100));
    audio_device_prepare(ring.data(), ring_bytes);
    EXPECT_EQ(audio_device_position(), 0u);
    audio_device_start();
    // A bounded wait for three passes over the ring; no timing is checked.
    for (int i = 0; i < 2000 && audio_device_position() < 3 * ring_bytes; ++i) platform_sleep_ms(5);
    audio_device_reset();
    // After the reset nothing more is handed over: a bounded wait for the
    // position to stand still at what was (no timing is checked).
    uint32_t position = audio_device_position();
    for (int i = 0; i < 400; ++i) {
        platform_sleep_ms(5);
        const uint32_t later = audio_device_position();
        if (later == position && i >= 20) break;
        EXPECT_GE(later, position);
        position = later;
    }
    audio_device_close();
    ASSERT_GE(position, 3 * ring_bytes);

    FILE* f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    std::vector<int16_t> written(static_cast<size_t>(std::ftell(f)) / 2);
    std::fseek(f, 0, SEEK_SET);
    const size_t got = std::fread(written.data(), 2, written.size(), f);
    std::fclose(f);
    unlink(path);
    // While paused (before the start, after the reset) the driver writes
    // silence of its own; what the callback handed over lies in between.
    // No sample of the ring is 0, so the callback's part is the run of non-zero samples.
    size_t start = 0;
    while (start < got && written[start] == 0) ++start;
    size_t end = start;
    while (end < got && written[end] != 0) ++end;
    EXPECT_EQ(end - start, position / 2);
    for (size_t i = 0; i < position / 2 && start + i < got; ++i) ASSERT_EQ(written[start + i], ring[i % ring.size()]) << i;
}
}  // namespace
