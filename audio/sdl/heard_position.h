// The arithmetic of the SDL sound device's heard position: how much of what
// the callback has handed over has been played by now. The callback's last
// buffer counts as playing from the moment the callback ran, at the device's
// rate; the sound server holds a further share, which it reports now and
// then. Plain procedures on copied values; any thread.
#pragma once
#include <cstdint>

// The callback's last hand-over: the bytes handed over in all, the length of
// the last buffer, and the clock (platform counter) when its callback began.
struct DeviceStamp {
    uint64_t handed_over;
    uint32_t last_bytes;
    int64_t at;
};

// The device's rate and the clock's.
struct DeviceRates {
    int64_t frames_per_second;
    int64_t ticks_per_second;
};

// The sound server's share is taken as at most this much.
constexpr int64_t SERVER_SHARE_LIMIT_MS = 500;

// Bytes of the last buffer not yet played at `now`: all of it at its
// callback's moment (or a clock read before it), none a buffer's length later;
// whole 4-byte frames.
uint32_t unplayed_bytes(const DeviceStamp& stamp, int64_t now, const DeviceRates& rates);

// The bytes heard by `now`: all that was handed over less what of the last
// buffer is unplayed and less the server's share (`server_bytes`); never
// below `previous` (the position goes forward only) and never beyond what
// was handed over.
uint64_t heard_bytes(const DeviceStamp& stamp, int64_t now, const DeviceRates& rates, uint32_t server_bytes,
                     uint64_t previous);

// What one look at the latency the server reported for the stream (the time
// until the last byte written to it is played, held at the clock's `at`)
// tells of the server's share, in whole frames, 0 to SERVER_SHARE_LIMIT_MS.
// At least that latency less what of the last buffer the callback's moment
// counts as unplayed then: SDL may hand its buffer on in pieces, as the
// server asks for them, and what it still holds the server cannot count. At
// most the latency itself: the server's level is lowest at a callback, when
// SDL holds nothing, and that level is the share.
struct ServerLook {
    uint32_t at_least;
    uint32_t at_most;
};
ServerLook server_look(const DeviceStamp& stamp, int64_t latency_us, int64_t at, const DeviceRates& rates);

// The server's last looks, which fall at different places in SDL's buffers.
// The share taken is the largest lower bound among them, but never above
// their smallest upper bound: a look far too high (a new stream's latency at
// first counts what the sink will replace) then changes nothing.
constexpr int32_t SHARE_LOOKS = 8;
struct ShareLooks {
    ServerLook looks[SHARE_LOOKS];
    int32_t count;  // up to SHARE_LOOKS
    int32_t next;   // where the next look goes
};
// Adds a look and returns the share from the last SHARE_LOOKS.
uint32_t share_looks_add(ShareLooks* looks, ServerLook look);
