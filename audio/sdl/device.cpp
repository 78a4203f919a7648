// The sound device on SDL2 audio. SDL's audio thread runs the callback,
// which copies from the ring at its own read position, wrapping, and stamps
// each hand-over with its length and the clock; the feeder thread reads the
// stamp and works out how much has been heard (audio/sdl/heard_position.h),
// taking back what of the last buffer SDL has not played yet and the share
// the sound server reports (audio/sdl/pulse_latency.h). While it plays, a
// watch thread keeps it going: a device that SDL reports lost, or whose
// callback has stopped coming, is closed and the default one opened again
// about once a second (also when none opened at the start), the callback
// going on from its read position, so the song goes on from where the engine
// is; the same thread asks the server for its share. Unless SDL_AUDIODRIVER
// names one, the driver is chosen here: SDL's pipewire backend where the
// PulseAudio server is PipeWire's (its PulseAudio service tells SDL's
// pulseaudio backend nothing of its latency), SDL's pulseaudio backend on
// PulseAudio, else the one that last opened a device, else SDL's own order.
// On SDL's pipewire backend the server reports nothing of its share; what
// SDL hands over there reaches the sink two quanta of the graph after the
// callback's moment, so the share is two quanta, from the graph's settings
// (audio/sdl/pipewire_graph.h) and the latencies the streams ask for.
// Open, start, reset and close on the main thread; the stop waits a bounded
// time for what SDL does on other threads (a suspended sink holds SDL's audio
// thread, and with it every close, until it is resumed) and leaves a device
// that does not close to the process's end.
#include <SDL.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "audio/device.h"
#include "audio/sdl/heard_position.h"
#include "audio/sdl/left_running.h"
#include "audio/sdl/pipewire_graph.h"
#include "audio/sdl/pulse_latency.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace {
// SDL's buffer, which SDL's PulseAudio backend also asks the server to hold.
// The heard position takes the latency back, so a larger one costs no sync
// and gives room under load.
constexpr int DEVICE_BUFFER_FRAMES = 2048;
// The silence each device opened plays first, in whole buffers.
constexpr int LEAD_IN_FRAMES = 8192;
constexpr uint8_t LEAD_IN_BUFFERS = (LEAD_IN_FRAMES + DEVICE_BUFFER_FRAMES - 1) / DEVICE_BUFFER_FRAMES;
// A callback that has not come for this long means a device that plays no
// more, whatever SDL says (SDL's PipeWire backend says nothing when the
// server goes). Long: a new stream on an idle PulseAudio null sink is asked
// for nothing for up to 2 s after its first buffer.
constexpr int64_t STALL_MS = 4000;
constexpr int64_t REOPEN_INTERVAL_MS = 1000;
constexpr int32_t WATCH_STEP_MS = 20;  // the watch looks this often
constexpr int32_t SETTLE_MS = 500;     // at most this long for the server's answer before the first open
constexpr int32_t REOPEN_SETTLE_MS = 150;  // and before a try of the watch, where none was known
// The stop waits at most this long for the watch thread, and the close as
// long for SDL's close: Escape ends the intro within a second whatever the
// device does.
constexpr int64_t STOP_WAIT_MS = 300;
// SDL's drivers to try where the PulseAudio server is PipeWire's: the
// pipewire backend, else (no libpipewire, or a sandbox that shows only the
// PulseAudio socket) the pulseaudio one.
constexpr const char* PIPEWIRE_DRIVERS = "pipewire,pulseaudio";

SDL_AudioDeviceID device;  // main thread, and the watch thread while it runs
const uint8_t* ring;      // written before the callback may run, never while it runs
uint32_t ring_bytes;
uint32_t read_offset;     // callback thread only once started
// Each device opened first plays some silence, which nothing counts as
// handed over: a stream's very first sound is what a server may lose as it
// starts (PulseAudio under load has dropped the first 26 ms), and silence
// lost costs nothing. Buffers left; callback thread once started.
uint8_t lead_in;
DeviceRates rates;        // set at open
std::atomic<uint8_t> playing{0};
bool told_silent;  // main thread, then the watch thread
bool subsystem_held;  // SDL_InitSubSystem succeeded at the open; main thread
int32_t device_rate;  // the rate asked at the open
PlatformThread watch;
int64_t opened_at;  // when the device last opened; the watch, set before it starts
bool pulse_bound_session;  // a latency session is open; main thread, read by the watch
bool pipewire_session;     // a PipeWire settings session is open; main thread, read by the watch
// The device plays through SDL's pipewire backend; the owner of `device`.
std::atomic<uint8_t> on_pipewire{0};
std::atomic<uint8_t> watch_stop{0};
std::atomic<uint8_t> watch_running{0};  // set before the watch starts, cleared as its last act
std::atomic<uint8_t> device_present{0};  // a device plays our ring; written by the owner of `device`
// The callback is between its look at `playing` and its last touch of the
// ring: the reset clears `playing`, then waits for this to clear (the
// callback never blocks), so it can take the ring back without SDL's lock.
std::atomic<uint8_t> in_fill{0};
// The user named SDL's driver (SDL_AUDIODRIVER): SDL chooses. Main thread at the open.
bool driver_named;
// The driver that last opened a device (SDL's name), or empty; the owner of `device`.
char kept_driver[24];
// A thread of SDL's audio did not finish within the stop's wait: the watch
// or the close, and with it SDL's audio, are left to the process's end. Main thread.
bool left_running;
PlatformThread closer;
std::atomic<uint8_t> closer_running{0};

// The last hand-over, published by one writer at a time (the main thread at
// the start, with the callback locked out, then the callback) as a sequence
// lock: odd while the fields change, so that a reader retries rather than
// mixing two stamps. The writer never waits.
std::atomic<uint32_t> stamp_sequence{0};
std::atomic<uint64_t> stamp_handed_over{0};
std::atomic<uint32_t> stamp_last_bytes{0};
std::atomic<int64_t> stamp_at{0};

// The sound server's share in bytes, from the latency session, and the
// looks it is taken from (watch thread; cleared before it starts and at each reopen).
std::atomic<uint32_t> server_share{0};
ShareLooks share_looks;
// The position last reported: the position never goes back. Feeder thread.
std::atomic<uint64_t> last_heard{0};

void publish_stamp(const DeviceStamp& stamp) {
    const uint32_t sequence = stamp_sequence.load(std::memory_order_relaxed);
    stamp_sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    stamp_handed_over.store(stamp.handed_over, std::memory_order_relaxed);
    stamp_last_bytes.store(stamp.last_bytes, std::memory_order_relaxed);
    stamp_at.store(stamp.at, std::memory_order_relaxed);
    // Release: the copy from the ring is done before a reader of this stamp
    // may let the feeder refill those bytes.
    stamp_sequence.store(sequence + 2, std::memory_order_release);
}

DeviceStamp read_stamp() {
    for (;;) {
        const uint32_t before = stamp_sequence.load(std::memory_order_acquire);
        DeviceStamp stamp;
        stamp.handed_over = stamp_handed_over.load(std::memory_order_relaxed);
        stamp.last_bytes = stamp_last_bytes.load(std::memory_order_relaxed);
        stamp.at = stamp_at.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && stamp_sequence.load(std::memory_order_relaxed) == before) return stamp;
    }
}

// Latency thread: the server's latency for our stream, turned into its share
// against the hand-over the server then held; none found, no share.
// While no device plays the share stays as it was: the heard position stands
// where the sound stopped.
void take_server_latency(int64_t latency_us, int64_t at) {
    if (!device_present.load(std::memory_order_relaxed) || on_pipewire.load(std::memory_order_relaxed)) return;
    uint32_t share = 0;
    if (latency_us < 0)
        share_looks = ShareLooks{};
    else
        share = share_looks_add(&share_looks, server_look(read_stamp(), latency_us, at, rates));
    server_share.store(share, std::memory_order_relaxed);
}

// Watch thread: on SDL's pipewire backend, two quanta of the graph: a
// buffer handed over in one cycle is at the sink from the second after it
// (a click at its start: 23.1 ms at a quantum of 512, 46.3 ms at 1,024).
constexpr int64_t GRAPH_SHARE_QUANTA = 2;
void take_graph_share() {
    int64_t asked_frames = 0, asked_rate = 0;
    pulse_latency_smallest_asked(&asked_frames, &asked_rate);
    int32_t graph_rate = 0;
    const int64_t quantum = pipewire_quantum(pipewire_graph_clock(), asked_frames, asked_rate, &graph_rate);
    const int64_t frames = graph_rate > 0 ? GRAPH_SHARE_QUANTA * quantum * rates.frames_per_second / graph_rate : 0;
    server_share.store(static_cast<uint32_t>(frames * 4), std::memory_order_relaxed);
}

// The intro goes on without sound when no device opens; say so once, and
// once again each time the sound comes back and goes again.
void tell_silent(const char* why) {
    if (told_silent) return;
    told_silent = true;
    SDL_Log("no sound device (%s): running without sound, trying again every second", why);
}

void tell_back() {
    if (!told_silent) return;
    told_silent = false;
    const char* driver = SDL_GetCurrentAudioDriver();
    SDL_Log("sound device open again (%s): sound back", driver ? driver : "?");
}

void fill_ring(Uint8* stream, int length) {
    if (!playing.load()) {
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    if (lead_in > 0) {
        --lead_in;
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    // The buffer counts as playing from here on.
    const int64_t now = platform_counter_now();
    uint32_t left = static_cast<uint32_t>(length);
    while (left > 0) {
        uint32_t piece = ring_bytes - read_offset;
        if (piece > left) piece = left;
        std::memcpy(stream, ring + read_offset, piece);
        stream += piece;
        read_offset += piece;
        if (read_offset == ring_bytes) read_offset = 0;
        left -= piece;
    }
    // This thread is the stamp's only writer while playing.
    const uint64_t handed_over = stamp_handed_over.load(std::memory_order_relaxed) + static_cast<uint32_t>(length);
    publish_stamp(DeviceStamp{handed_over, static_cast<uint32_t>(length), now});
}

void SDLCALL fill(void*, Uint8* stream, int length) {
    // Sequentially consistent with the reset's store to `playing` and its
    // look at this: either this callback sees `playing` clear, or the reset
    // waits for it.
    in_fill.store(1);
    fill_ring(stream, length);
    in_fill.store(0, std::memory_order_release);
}

// alsa-lib's own messages (a dozen "ALSA lib ..." lines each time SDL tries
// its ALSA backend while the sound server is away) are dropped once the
// watch is trying again: the intro's own line says what is wrong. libasound
// is loaded for it and stays loaded, so the handler stays in place.
void alsa_says_nothing(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
    void* address = dlsym(library, "snd_lib_error_set_handler");
    if (!address) return;
    SetHandler set_handler;
    std::memcpy(&set_handler, &address, sizeof address);
    set_handler(alsa_says_nothing);
}

// Which of SDL's drivers to open with next (see the header comment); null:
// SDL's choice (SDL_AUDIODRIVER, or its own order).
const char* driver_to_try() {
    if (driver_named) return nullptr;
    const int32_t pipewire = pulse_latency_server_pipewire();
    if (pipewire == 1) return PIPEWIRE_DRIVERS;
    if (pipewire == 0) return "pulseaudio";
    return kept_driver[0] ? kept_driver : nullptr;
}

// Brings SDL's audio up with the driver chosen.
bool audio_init() {
    const char* driver = driver_to_try();
    if (driver) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
    return SDL_AudioInit(nullptr) == 0;  // SDL reads the hint, a list of drivers to try in turn
}

// Opens SDL's default output (SDL's audio already up) and lets it run
// when a ring is playing.
bool open_default() {
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = device_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = DEVICE_BUFFER_FRAMES;
    wanted.callback = fill;
    SDL_AudioSpec obtained;
    // No changes allowed: SDL converts to whatever the hardware takes.
    lead_in = LEAD_IN_BUFFERS;  // before the callback can run
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) return false;
    device_present.store(1, std::memory_order_relaxed);
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver && std::strlen(driver) < sizeof kept_driver) std::strcpy(kept_driver, driver);
    on_pipewire.store(driver && std::strcmp(driver, "pipewire") == 0, std::memory_order_relaxed);
    return true;
}

// Watch thread. SDL's audio is brought down with the device, so that a
// driver whose server went away starts afresh with the next try.
void drop_device(const char* why) {
    SDL_CloseAudioDevice(device);
    device = 0;
    device_present.store(0, std::memory_order_relaxed);
    SDL_AudioQuit();
    quiet_alsa();
    tell_silent(why);
}

void try_reopen() {
    // A server that has just come up is asked what it is before SDL chooses
    // a driver by itself.
    if (!driver_named && pulse_bound_session && pulse_latency_server_sink() == -1)
        pulse_latency_settle(REOPEN_SETTLE_MS);
    // SDL's PulseAudio backend crashes at its start on a server without a
    // default sink (a sink unloaded, none made default yet): wait for one.
    if (pulse_latency_server_sink() == 0) return;
    quiet_alsa();
    if (!audio_init()) return;
    if (!open_default()) {
        SDL_AudioQuit();
        return;
    }
    // The new stream's latency is another: its share is looked up afresh,
    // the old one standing until then.
    share_looks = ShareLooks{};
    opened_at = platform_counter_now();
    SDL_PauseAudioDevice(device, 0);
    tell_back();
}

// Why the device plays no more, or null while it plays.
const char* device_trouble(int64_t now) {
    if (SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) return "the device was removed";
    const int64_t stall = STALL_MS * platform_counter_frequency() / 1000;
    const int64_t at = read_stamp().at;
    if (now - (at > opened_at ? at : opened_at) > stall) return "the device has stopped taking sound";
    return nullptr;
}

// A try once a second, and one at once when the sound server is found with
// a sink again.
void run_watch(void*) {
    // The first try a second in, when the session has asked the server
    // whether it has a default sink.
    const int64_t interval = REOPEN_INTERVAL_MS * platform_counter_frequency() / 1000;
    int64_t next_try = platform_counter_now() + interval;
    int32_t server_sink = pulse_latency_server_sink();
    while (!watch_stop.load(std::memory_order_acquire)) {
        const int64_t now = platform_counter_now();
        const int32_t sink_now = pulse_latency_server_sink();
        const bool server_back = sink_now == 1 && server_sink != 1;
        server_sink = sink_now;
        if (device != 0) {
            if (const char* why = device_trouble(now)) {
                drop_device(why);
                next_try = now + interval;
            }
        } else if (now >= next_try || server_back) {
            try_reopen();
            next_try = now + interval;
        }
        if (pipewire_session) {
            pipewire_graph_run();
            if (device != 0 && on_pipewire.load(std::memory_order_relaxed)) take_graph_share();
        }
        if (pulse_bound_session) pulse_latency_run(WATCH_STEP_MS);
        else platform_sleep_ms(WATCH_STEP_MS);
    }
    watch_running.store(0, std::memory_order_release);
}

// Waits until the flag clears, at most max_ms; whether it did.
bool wait_clear(const std::atomic<uint8_t>& flag, int64_t max_ms) {
    const int64_t until = platform_counter_now() + max_ms * platform_counter_frequency() / 1000;
    while (flag.load(std::memory_order_acquire)) {
        if (platform_counter_now() >= until) return false;
        platform_sleep_ms(2);
    }
    return true;
}

// The closer thread: SDL's close waits for SDL's audio thread.
void run_close(void*) {
    if (device) SDL_CloseAudioDevice(device);
    device = 0;
    device_present.store(0, std::memory_order_relaxed);
    // The watch may have brought SDL's audio down and up again on its own.
    if (subsystem_held) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    else if (SDL_GetCurrentAudioDriver()) SDL_AudioQuit();
    subsystem_held = false;
    closer_running.store(0, std::memory_order_release);
}
}  // namespace

// No device at the start is no failure: the watch keeps trying once playing.
bool audio_device_open(int32_t rate) {
    device_rate = rate;
    rates = DeviceRates{rate, platform_counter_frequency()};
    told_silent = false;
    // The variable itself: the hint may be one this device set before.
    const char* named = SDL_getenv("SDL_AUDIODRIVER");
    driver_named = named && named[0];
    // SDL's PulseAudio backend crashes at its start on a server without a
    // default sink (a desktop whose sound server has not made one yet): look
    // first, and leave the device to the watch then.
    const char* driver = nullptr;
    if (pulse_latency_open(take_server_latency)) {
        const int32_t sink = pulse_latency_settle(SETTLE_MS);
        driver = driver_to_try();
        pulse_latency_close();
        if (sink == 0) {
            tell_silent("the sound server has no output");
            return true;
        }
    }
    if (driver) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
    subsystem_held = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!subsystem_held) {
        tell_silent(SDL_GetError());
        return true;
    }
    if (!open_default()) tell_silent(SDL_GetError());
    return true;
}

void audio_device_prepare(int16_t* buffer, uint32_t bytes) {
    if (device) SDL_LockAudioDevice(device);
    ring = reinterpret_cast<const uint8_t*>(buffer);
    ring_bytes = bytes;
    read_offset = 0;
    if (device) SDL_UnlockAudioDevice(device);
}

void audio_device_start() {
    if (device) SDL_LockAudioDevice(device);
    publish_stamp(DeviceStamp{0, 0, platform_counter_now()});
    server_share.store(0, std::memory_order_relaxed);
    share_looks = ShareLooks{};
    last_heard.store(0, std::memory_order_relaxed);
    playing.store(1, std::memory_order_release);
    if (device) {
        SDL_UnlockAudioDevice(device);
        SDL_PauseAudioDevice(device, 0);
    }
    opened_at = platform_counter_now();
    pulse_bound_session = pulse_latency_open(take_server_latency);
    // Only where the pipewire backend plays (it may come back on another).
    pipewire_session = on_pipewire.load(std::memory_order_relaxed) && pipewire_graph_open();
    watch_stop.store(0, std::memory_order_relaxed);
    watch_running.store(1, std::memory_order_relaxed);
    if (!platform_thread_start(&watch, run_watch, nullptr, false)) watch_running.store(0, std::memory_order_relaxed);
}

uint32_t audio_device_position() {
    const uint64_t heard = heard_bytes(read_stamp(), platform_counter_now(), rates,
                                       server_share.load(std::memory_order_relaxed),
                                       last_heard.load(std::memory_order_relaxed));
    last_heard.store(heard, std::memory_order_relaxed);
    return static_cast<uint32_t>(heard);
}

void audio_device_reset() {
    watch_stop.store(1, std::memory_order_release);
    pulse_latency_wake();
    if (wait_clear(watch_running, STOP_WAIT_MS)) {
        platform_thread_join(&watch);
        pulse_latency_close();
        pulse_bound_session = false;
        pipewire_graph_close();
        pipewire_session = false;
        if (device) SDL_PauseAudioDevice(device, 1);
    } else {
        // The watch is held in SDL (closing a device whose SDL thread waits
        // on the server): it, the session and the device stay as they are.
        left_running = true;
    }
    // Once the callback is seen outside its copy with `playing` clear, it
    // touches the ring no more, so the ring can be released after this.
    playing.store(0);
    while (in_fill.load()) platform_sleep_ms(0);
    ring = nullptr;
    ring_bytes = 0;
}

void audio_device_close() {
    if (left_running) return;
    if (!device && !subsystem_held && !SDL_GetCurrentAudioDriver()) return;
    closer_running.store(1, std::memory_order_relaxed);
    if (!platform_thread_start(&closer, run_close, nullptr, false)) {
        closer_running.store(0, std::memory_order_relaxed);
        return;
    }
    if (wait_clear(closer_running, STOP_WAIT_MS)) platform_thread_join(&closer);
    else left_running = true;
}

bool sdl_audio_left_running() { return left_running; }
