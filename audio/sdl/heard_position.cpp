// The heard position's arithmetic. Any thread.
#include "audio/sdl/heard_position.h"

namespace {
constexpr int64_t BYTES_PER_FRAME = 4;
}  // namespace

uint32_t unplayed_bytes(const DeviceStamp& stamp, int64_t now, const DeviceRates& rates) {
    if (now <= stamp.at) return stamp.last_bytes;
    // From here elapsed is positive, so the played count below cannot go negative.
    const int64_t elapsed = now - stamp.at;
    // Buffers last far less than a second; the bound keeps the product in range.
    if (elapsed >= rates.ticks_per_second) return 0;
    // Dividing before scaling to bytes drops a partly played frame. At 48000 frames and 1000000
    // ticks per second, 10010 ticks give 480 frames, 1920 bytes; of a 4096-byte buffer 2176
    // remain.
    const int64_t played = elapsed * rates.frames_per_second / rates.ticks_per_second * BYTES_PER_FRAME;
    return played >= stamp.last_bytes ? 0 : stamp.last_bytes - static_cast<uint32_t>(played);
}

uint64_t heard_bytes(const DeviceStamp& stamp, int64_t now, const DeviceRates& rates, uint32_t server_bytes,
                     uint64_t previous) {
    // Widened first, so that the sum of two 32-bit counts cannot wrap.
    const uint64_t held = uint64_t{unplayed_bytes(stamp, now, rates)} + server_bytes;
    uint64_t heard = held >= stamp.handed_over ? 0 : stamp.handed_over - held;
    if (heard < previous) heard = previous;
    // Applied last, so this bound wins even over `previous`.
    if (heard > stamp.handed_over) heard = stamp.handed_over;
    return heard;
}

ServerLook server_look(const DeviceStamp& stamp, int64_t latency_us, int64_t at, const DeviceRates& rates) {
    // An upper bound of 0 holds the share at 0 while this look is among those kept.
    if (latency_us <= 0) return ServerLook{0, 0};
    const int64_t limit_us = SERVER_SHARE_LIMIT_MS * 1000;
    if (latency_us > limit_us) latency_us = limit_us;
    const int64_t latency_bytes = latency_us * rates.frames_per_second / 1000000 * BYTES_PER_FRAME;
    // Signed, as the unplayed part can exceed the latency. At 48000 Hz, 30 ms is 5760 bytes; with
    // 4096 unplayed the bounds are 1664 and 5760.
    const int64_t at_least = latency_bytes - unplayed_bytes(stamp, at, rates);
    return ServerLook{at_least > 0 ? static_cast<uint32_t>(at_least) : 0, static_cast<uint32_t>(latency_bytes)};
}

uint32_t share_looks_add(ShareLooks* looks, ServerLook look) {
    looks->looks[looks->next] = look;
    looks->next = (looks->next + 1) % SHARE_LOOKS;
    if (looks->count < SHARE_LOOKS) ++looks->count;
    uint32_t largest_least = 0;
    uint32_t smallest_most = UINT32_MAX;
    for (int32_t i = 0; i < looks->count; ++i) {
        if (looks->looks[i].at_least > largest_least) largest_least = looks->looks[i].at_least;
        if (looks->looks[i].at_most < smallest_most) smallest_most = looks->looks[i].at_most;
    }
    // Bounds 1664 to 5760 and 3000 to 4000 give 3000; adding 9000 to 96000 gives 4000.
    return largest_least < smallest_most ? largest_least : smallest_most;
}
