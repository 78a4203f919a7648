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
// On SDL's pipewire backend the callback comes from the PipeWire thread
// loop SDL made, which raises itself to time-critical at its first call,
// and the process takes PipeWire's real-time client configuration, which
// raises the data thread the graph wakes each quantum: at normal priority,
// on a busy machine, either now and then misses a quantum, which the sink
// plays as silence.
// Open, start, reset and close on the main thread; the stop waits a bounded
// time for what SDL does on other threads (a suspended sink holds SDL's audio
// thread, and with it every close, until it is resumed) and leaves a device
// that does not close to the process's end. The state is one record
// (SdlDevice) in parts by the thread that owns them: the callback's, the
// watch's, the main thread's, and what they share through atomics.
#include <SDL.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>

#include "audio/device.h"
#include "audio/sdl/heard_position.h"
#include "audio/sdl/left_running.h"
#include "audio/sdl/pipewire_graph.h"
#include "audio/sdl/pulse_latency.h"
#include "platform/clock.h"
#include "platform/sdl/time_critical.h"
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
// The PipeWire client configuration that raises a client's data thread, the
// one the graph wakes each quantum, to real-time priority (itself where it
// may, else through rtkit, as on a desktop). The context that runs SDL's
// stream reads the default one (client.conf), which does not. A
// configuration the user names stands.
constexpr const char* PIPEWIRE_CLIENT_CONFIG = "client-rt.conf";

// The callback's part: SDL's audio thread's once the device runs. The main
// thread sets the ring while the callback cannot run (before the start, or
// with the device locked), and whoever opens a device sets lead_in before
// SDL may call.
struct CallbackPart {
    const uint8_t* ring;  // never changed while the callback runs
    uint32_t ring_bytes;
    uint32_t read_offset;
    // Each device opened first plays some silence, which nothing counts as
    // handed over: a stream's very first sound is what a server may lose as
    // it starts (PulseAudio under load has dropped the first 26 ms), and
    // silence lost costs nothing. Buffers left.
    uint8_t lead_in;
    // The thread that calls has been raised (see fill); cleared, like
    // lead_in, at each open.
    bool thread_raised;
};

// The device and what goes with it: the watch thread's while it runs, else
// the main thread's (or the closer's, while the main thread waits for it),
// one thread at a time.
struct WatchPart {
    SDL_AudioDeviceID device;
    bool told_silent;
    int64_t opened_at;  // when the device last opened
    // The looks at the server's latency that its share is taken from;
    // cleared before the watch starts and at each reopen.
    ShareLooks share_looks;
    // The driver that last opened a device (SDL's name), or empty.
    char kept_driver[24];
    bool alsa_quiet;  // alsa-lib's messages are dropped (once per process)
};

// The main thread's part: what the open chose, which stands while the
// other threads run, and the threads it starts.
struct MainPart {
    int32_t device_rate;  // the rate asked at the open
    DeviceRates rates;    // set at the open; read by every thread
    // The user named SDL's driver (SDL_AUDIODRIVER): SDL chooses.
    bool driver_named;
    bool subsystem_held;       // SDL_InitSubSystem succeeded at the open
    bool pulse_bound_session;  // a latency session is open; read by the watch
    bool pipewire_session;     // a PipeWire settings session is open; read by the watch
    // A thread of SDL's audio did not finish within the stop's wait: the
    // watch or the close, and with it SDL's audio, are left to the process's end.
    bool left_running;
    PlatformThread watch;
    PlatformThread closer;
};

// The last hand-over, published by one writer at a time (the main thread at
// the start, with the callback locked out, then the callback) as a sequence
// lock: odd while the fields change, so that a reader retries rather than
// mixing two stamps. The writer never waits.
struct StampLock {
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint64_t> handed_over{0};
    std::atomic<uint32_t> last_bytes{0};
    std::atomic<int64_t> at{0};
};

// What the threads share without locks.
struct SharedPart {
    std::atomic<uint8_t> playing{0};
    // The callback is between its look at `playing` and its last touch of
    // the ring: the reset clears `playing`, then waits for this to clear
    // (the callback never blocks), so it can take the ring back without
    // SDL's lock.
    std::atomic<uint8_t> in_fill{0};
    // A device plays our ring, and it is SDL's pipewire backend; written by
    // the owner of the device.
    std::atomic<uint8_t> device_present{0};
    std::atomic<uint8_t> on_pipewire{0};
    std::atomic<uint8_t> watch_stop{0};
    std::atomic<uint8_t> watch_running{0};   // set before the watch starts, cleared as its last act
    std::atomic<uint8_t> closer_running{0};  // likewise for the closer
    StampLock stamp;
    // The sound server's share in bytes: from the latency session, or one
    // quantum of the PipeWire graph. Written by the watch.
    std::atomic<uint32_t> server_share{0};
    // The position last reported: the position never goes back. Feeder
    // thread (cleared at the start, before it runs).
    std::atomic<uint64_t> last_heard{0};
};

// The device's whole state, process-wide.
struct SdlDevice {
    CallbackPart callback;
    WatchPart watch;
    MainPart main;
    SharedPart shared;
};
SdlDevice sdl{};

void publish_stamp(const DeviceStamp& stamp) {
    const uint32_t sequence = sdl.shared.stamp.sequence.load(std::memory_order_relaxed);
    sdl.shared.stamp.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    sdl.shared.stamp.handed_over.store(stamp.handed_over, std::memory_order_relaxed);
    sdl.shared.stamp.last_bytes.store(stamp.last_bytes, std::memory_order_relaxed);
    sdl.shared.stamp.at.store(stamp.at, std::memory_order_relaxed);
    // Release: the copy from the ring is done before a reader of this stamp
    // may let the feeder refill those bytes.
    sdl.shared.stamp.sequence.store(sequence + 2, std::memory_order_release);
}

DeviceStamp read_stamp() {
    for (;;) {
        const uint32_t before = sdl.shared.stamp.sequence.load(std::memory_order_acquire);
        DeviceStamp stamp;
        stamp.handed_over = sdl.shared.stamp.handed_over.load(std::memory_order_relaxed);
        stamp.last_bytes = sdl.shared.stamp.last_bytes.load(std::memory_order_relaxed);
        stamp.at = sdl.shared.stamp.at.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && sdl.shared.stamp.sequence.load(std::memory_order_relaxed) == before) return stamp;
    }
}

// Watch thread: the server's latency for our stream, turned into its share
// against the hand-over the server then held; none found, no share.
// While no device plays the share stays as it was: the heard position stands
// where the sound stopped.
void take_server_latency(int64_t latency_us, int64_t at) {
    const SharedPart& shared = sdl.shared;
    if (!shared.device_present.load(std::memory_order_relaxed)) return;
    if (shared.on_pipewire.load(std::memory_order_relaxed)) return;
    uint32_t share = 0;
    if (latency_us < 0)
        sdl.watch.share_looks = ShareLooks{};
    else
        share = share_looks_add(&sdl.watch.share_looks, server_look(read_stamp(), latency_us, at, sdl.main.rates));
    sdl.shared.server_share.store(share, std::memory_order_relaxed);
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
    const int64_t frames =
        graph_rate > 0 ? GRAPH_SHARE_QUANTA * quantum * sdl.main.rates.frames_per_second / graph_rate : 0;
    sdl.shared.server_share.store(static_cast<uint32_t>(frames * 4), std::memory_order_relaxed);
}

// The intro goes on without sound when no device opens; say so once, and
// once again each time the sound comes back and goes again.
void tell_silent(const char* why) {
    if (sdl.watch.told_silent) return;
    sdl.watch.told_silent = true;
    SDL_Log("no sound device (%s): running without sound, trying again every second", why);
}

void tell_back() {
    if (!sdl.watch.told_silent) return;
    sdl.watch.told_silent = false;
    const char* driver = SDL_GetCurrentAudioDriver();
    SDL_Log("sound device open again (%s): sound back", driver ? driver : "?");
}

void fill_ring(Uint8* stream, int length) {
    if (!sdl.shared.playing.load()) {
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    if (sdl.callback.lead_in > 0) {
        --sdl.callback.lead_in;
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    // The buffer counts as playing from here on.
    const int64_t now = platform_counter_now();
    uint32_t left = static_cast<uint32_t>(length);
    while (left > 0) {
        uint32_t piece = sdl.callback.ring_bytes - sdl.callback.read_offset;
        if (piece > left) piece = left;
        std::memcpy(stream, sdl.callback.ring + sdl.callback.read_offset, piece);
        stream += piece;
        sdl.callback.read_offset += piece;
        if (sdl.callback.read_offset == sdl.callback.ring_bytes) sdl.callback.read_offset = 0;
        left -= piece;
    }
    // This thread is the stamp's only writer while playing.
    const uint64_t handed_over =
        sdl.shared.stamp.handed_over.load(std::memory_order_relaxed) + static_cast<uint32_t>(length);
    publish_stamp(DeviceStamp{handed_over, static_cast<uint32_t>(length), now});
}

void SDLCALL fill(void*, Uint8* stream, int length) {
    // SDL raises its own audio thread, which calls this on its other
    // backends, to time-critical; its pipewire backend calls from the
    // PipeWire thread loop it made, which nobody raises. At normal priority
    // that thread, on a busy machine, now and then hands PipeWire no buffer
    // within a quantum, and the sink plays a quantum of silence there. It
    // raises itself here once per device, in the lead-in's silence.
    if (!sdl.callback.thread_raised) {
        sdl.callback.thread_raised = true;
        if (sdl.shared.on_pipewire.load(std::memory_order_relaxed)) platform_make_time_critical();
    }
    // Sequentially consistent with the reset's store to `playing` and its
    // look at this: either this callback sees `playing` clear, or the reset
    // waits for it.
    sdl.shared.in_fill.store(1);
    fill_ring(stream, length);
    sdl.shared.in_fill.store(0, std::memory_order_release);
}

// alsa-lib's own messages (a dozen "ALSA lib ..." lines each time SDL tries
// its ALSA backend while the sound server is away) are dropped once the
// watch is trying again: the intro's own line says what is wrong. libasound
// is loaded for it and stays loaded, so the handler stays in place.
void alsa_says_nothing(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
    if (sdl.watch.alsa_quiet) return;
    sdl.watch.alsa_quiet = true;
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
    if (sdl.main.driver_named) return nullptr;
    const int32_t pipewire = pulse_latency_server_pipewire();
    if (pipewire == 1) return PIPEWIRE_DRIVERS;
    if (pipewire == 0) return "pulseaudio";
    return sdl.watch.kept_driver[0] ? sdl.watch.kept_driver : nullptr;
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
    wanted.freq = sdl.main.device_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = DEVICE_BUFFER_FRAMES;
    wanted.callback = fill;
    SDL_AudioSpec obtained;
    // No changes allowed: SDL converts to whatever the hardware takes.
    sdl.callback.lead_in = LEAD_IN_BUFFERS;  // before the callback can run
    sdl.callback.thread_raised = false;
    sdl.watch.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (sdl.watch.device == 0) return false;
    sdl.shared.device_present.store(1, std::memory_order_relaxed);
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver && std::strlen(driver) < sizeof sdl.watch.kept_driver) std::strcpy(sdl.watch.kept_driver, driver);
    sdl.shared.on_pipewire.store(driver && std::strcmp(driver, "pipewire") == 0, std::memory_order_relaxed);
    return true;
}

// Watch thread. SDL's audio is brought down with the device, so that a
// driver whose server went away starts afresh with the next try.
void drop_device(const char* why) {
    SDL_CloseAudioDevice(sdl.watch.device);
    sdl.watch.device = 0;
    sdl.shared.device_present.store(0, std::memory_order_relaxed);
    SDL_AudioQuit();
    quiet_alsa();
    tell_silent(why);
}

void try_reopen() {
    // A server that has just come up is asked what it is before SDL chooses
    // a driver by itself.
    if (!sdl.main.driver_named && sdl.main.pulse_bound_session && pulse_latency_server_sink() == -1)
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
    sdl.watch.share_looks = ShareLooks{};
    sdl.watch.opened_at = platform_counter_now();
    SDL_PauseAudioDevice(sdl.watch.device, 0);
    tell_back();
}

// Why the device plays no more, or null while it plays.
const char* device_trouble(int64_t now) {
    if (SDL_GetAudioDeviceStatus(sdl.watch.device) == SDL_AUDIO_STOPPED) return "the device was removed";
    const int64_t stall = STALL_MS * platform_counter_frequency() / 1000;
    const int64_t at = read_stamp().at;
    const int64_t since = at > sdl.watch.opened_at ? at : sdl.watch.opened_at;
    if (now - since > stall) return "the device has stopped taking sound";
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
    while (!sdl.shared.watch_stop.load(std::memory_order_acquire)) {
        const int64_t now = platform_counter_now();
        const int32_t sink_now = pulse_latency_server_sink();
        const bool server_back = sink_now == 1 && server_sink != 1;
        server_sink = sink_now;
        if (sdl.watch.device != 0) {
            if (const char* why = device_trouble(now)) {
                drop_device(why);
                next_try = now + interval;
            }
        } else if (now >= next_try || server_back) {
            try_reopen();
            next_try = now + interval;
        }
        if (sdl.main.pipewire_session) {
            pipewire_graph_run();
            if (sdl.watch.device != 0 && sdl.shared.on_pipewire.load(std::memory_order_relaxed)) take_graph_share();
        }
        if (sdl.main.pulse_bound_session) pulse_latency_run(WATCH_STEP_MS);
        else platform_sleep_ms(WATCH_STEP_MS);
    }
    sdl.shared.watch_running.store(0, std::memory_order_release);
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
    if (sdl.watch.device) SDL_CloseAudioDevice(sdl.watch.device);
    sdl.watch.device = 0;
    sdl.shared.device_present.store(0, std::memory_order_relaxed);
    // The watch may have brought SDL's audio down and up again on its own.
    if (sdl.main.subsystem_held) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    else if (SDL_GetCurrentAudioDriver()) SDL_AudioQuit();
    sdl.main.subsystem_held = false;
    sdl.shared.closer_running.store(0, std::memory_order_release);
}
}  // namespace

// No device at the start is no failure: the watch keeps trying once playing.
bool audio_device_open(int32_t rate) {
    sdl.main.device_rate = rate;
    sdl.main.rates = DeviceRates{rate, platform_counter_frequency()};
    sdl.watch.told_silent = false;
    // The variable itself: the hint may be one this device set before.
    const char* named = SDL_getenv("SDL_AUDIODRIVER");
    sdl.main.driver_named = named && named[0];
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
    // Before any PipeWire context of SDL's (or of the watch) is made; SDL's
    // audio has no threads yet.
    setenv("PIPEWIRE_CONFIG_NAME", PIPEWIRE_CLIENT_CONFIG, 0);
    sdl.main.subsystem_held = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!sdl.main.subsystem_held) {
        tell_silent(SDL_GetError());
        return true;
    }
    if (!open_default()) tell_silent(SDL_GetError());
    return true;
}

void audio_device_prepare(int16_t* buffer, uint32_t bytes) {
    if (sdl.watch.device) SDL_LockAudioDevice(sdl.watch.device);
    sdl.callback.ring = reinterpret_cast<const uint8_t*>(buffer);
    sdl.callback.ring_bytes = bytes;
    sdl.callback.read_offset = 0;
    if (sdl.watch.device) SDL_UnlockAudioDevice(sdl.watch.device);
}

void audio_device_start() {
    if (sdl.watch.device) SDL_LockAudioDevice(sdl.watch.device);
    publish_stamp(DeviceStamp{0, 0, platform_counter_now()});
    sdl.shared.server_share.store(0, std::memory_order_relaxed);
    sdl.watch.share_looks = ShareLooks{};
    sdl.shared.last_heard.store(0, std::memory_order_relaxed);
    sdl.shared.playing.store(1, std::memory_order_release);
    if (sdl.watch.device) {
        SDL_UnlockAudioDevice(sdl.watch.device);
        SDL_PauseAudioDevice(sdl.watch.device, 0);
    }
    sdl.watch.opened_at = platform_counter_now();
    sdl.main.pulse_bound_session = pulse_latency_open(take_server_latency);
    // Only where the pipewire backend plays (it may come back on another).
    sdl.main.pipewire_session = sdl.shared.on_pipewire.load(std::memory_order_relaxed) && pipewire_graph_open();
    sdl.shared.watch_stop.store(0, std::memory_order_relaxed);
    sdl.shared.watch_running.store(1, std::memory_order_relaxed);
    if (!platform_thread_start(&sdl.main.watch, run_watch, nullptr, false))
        sdl.shared.watch_running.store(0, std::memory_order_relaxed);
}

uint32_t audio_device_position() {
    const uint64_t heard = heard_bytes(read_stamp(), platform_counter_now(), sdl.main.rates,
                                       sdl.shared.server_share.load(std::memory_order_relaxed),
                                       sdl.shared.last_heard.load(std::memory_order_relaxed));
    sdl.shared.last_heard.store(heard, std::memory_order_relaxed);
    return static_cast<uint32_t>(heard);
}

void audio_device_reset() {
    sdl.shared.watch_stop.store(1, std::memory_order_release);
    pulse_latency_wake();
    if (wait_clear(sdl.shared.watch_running, STOP_WAIT_MS)) {
        platform_thread_join(&sdl.main.watch);
        pulse_latency_close();
        sdl.main.pulse_bound_session = false;
        pipewire_graph_close();
        sdl.main.pipewire_session = false;
        if (sdl.watch.device) SDL_PauseAudioDevice(sdl.watch.device, 1);
    } else {
        // The watch is held in SDL (closing a device whose SDL thread waits
        // on the server): it, the session and the device stay as they are.
        sdl.main.left_running = true;
    }
    // Once the callback is seen outside its copy with `playing` clear, it
    // touches the ring no more, so the ring can be released after this.
    sdl.shared.playing.store(0);
    while (sdl.shared.in_fill.load()) platform_sleep_ms(0);
    sdl.callback.ring = nullptr;
    sdl.callback.ring_bytes = 0;
}

void audio_device_close() {
    if (sdl.main.left_running) return;
    if (!sdl.watch.device && !sdl.main.subsystem_held && !SDL_GetCurrentAudioDriver()) return;
    sdl.shared.closer_running.store(1, std::memory_order_relaxed);
    if (!platform_thread_start(&sdl.main.closer, run_close, nullptr, false)) {
        sdl.shared.closer_running.store(0, std::memory_order_relaxed);
        return;
    }
    if (wait_clear(sdl.shared.closer_running, STOP_WAIT_MS)) platform_thread_join(&sdl.main.closer);
    else sdl.main.left_running = true;
}

bool sdl_audio_left_running() { return sdl.main.left_running; }
