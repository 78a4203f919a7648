// The heard position's arithmetic. Any thread.
#include "audio/sdl/heard_position.h"

namespace {
constexpr int64_t BYTES_PER_FRAME = 4;
}  // namespace

uint32_t unplayed_bytes(const DeviceStamp& stamp, int64_t now, const DeviceRates& rates) {
    if (now <= stamp.at) return stamp.last_bytes;
    const int64_t elapsed = now - stamp.at;
    // Buffers last far less than a second; the bound keeps the product in range.
    if (elapsed >= rates.ticks_per_second) return 0;
    const int64_t played = elapsed * rates.frames_per_second / rates.ticks_per_second * BYTES_PER_FRAME;
    return played >= stamp.last_bytes ? 0 : stamp.last_bytes - static_cast<uint32_t>(played);
}

uint64_t heard_bytes(const DeviceStamp& stamp, int64_t now, const DeviceRates& rates, uint32_t server_bytes,
                     uint64_t previous) {
    const uint64_t held = uint64_t{unplayed_bytes(stamp, now, rates)} + server_bytes;
    uint64_t heard = held >= stamp.handed_over ? 0 : stamp.handed_over - held;
    if (heard < previous) heard = previous;
    if (heard > stamp.handed_over) heard = stamp.handed_over;
    return heard;
}

uint32_t server_share_bytes(const DeviceStamp& stamp, int64_t latency_us, int64_t at, const DeviceRates& rates) {
    if (latency_us <= 0) return 0;
    const int64_t limit_us = SERVER_SHARE_LIMIT_MS * 1000;
    if (latency_us > limit_us) latency_us = limit_us;
    const int64_t latency_bytes = latency_us * rates.frames_per_second / 1000000 * BYTES_PER_FRAME;
    const int64_t share = latency_bytes - unplayed_bytes(stamp, at, rates);
    return share > 0 ? static_cast<uint32_t>(share) : 0;
}

uint32_t share_looks_add(ShareLooks* looks, uint32_t share) {
    looks->shares[looks->next] = share;
    looks->next = (looks->next + 1) % SHARE_LOOKS;
    if (looks->count < SHARE_LOOKS) ++looks->count;
    uint32_t largest = 0;
    for (int32_t i = 0; i < looks->count; ++i)
        if (looks->shares[i] > largest) largest = looks->shares[i];
    return largest;
}
