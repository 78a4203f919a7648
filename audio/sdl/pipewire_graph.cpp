// The PipeWire settings session: libpipewire loaded at run time (only the
// calls below; the rest are the headers' inline calls through its method
// tables), a loop of its own turned by the SDL device's watch thread, the
// registry, and a listener on the "settings" metadata. Open and close on the
// main thread; every run on the watch thread, which alone touches the
// connection.
#include "audio/sdl/pipewire_graph.h"

#include <errno.h>
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/utils/dict.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "audio/sdl/library_calls.h"
#include "platform/clock.h"

namespace {
constexpr int64_t CONNECT_INTERVAL_MS = 1000;

struct PipewireCalls {
    decltype(&pw_init) init;
    decltype(&pw_main_loop_new) main_loop_new;
    decltype(&pw_main_loop_get_loop) main_loop_get_loop;
    decltype(&pw_main_loop_destroy) main_loop_destroy;
    decltype(&pw_context_new) context_new;
    decltype(&pw_context_connect) context_connect;
    decltype(&pw_context_destroy) context_destroy;
    decltype(&pw_core_disconnect) core_disconnect;
    decltype(&pw_proxy_destroy) proxy_destroy;
};

#define PIPEWIRE_CALL(field) {"pw_" #field, offsetof(PipewireCalls, field)}
constexpr LibraryCall CALL_NAMES[] = {
    PIPEWIRE_CALL(init),           PIPEWIRE_CALL(main_loop_new),  PIPEWIRE_CALL(main_loop_get_loop),
    PIPEWIRE_CALL(main_loop_destroy), PIPEWIRE_CALL(context_new), PIPEWIRE_CALL(context_connect),
    PIPEWIRE_CALL(context_destroy), PIPEWIRE_CALL(core_disconnect), PIPEWIRE_CALL(proxy_destroy),
};
#undef PIPEWIRE_CALL

PipewireCalls pw;  // bound on the main thread before the session runs; read-only after
LibraryBinding pw_bound;

// Once per process; the library stays loaded.
bool bind_pipewire() {
    const bool first = !pw_bound.tried;
    if (!library_bind(&pw_bound, "libpipewire-0.3.so.0", CALL_NAMES, std::size(CALL_NAMES), &pw)) return false;
    if (first) pw.init(nullptr, nullptr);
    return true;
}

// The settings, written by the session, read from any thread.
std::atomic<int32_t> force_quantum{0}, quantum{0}, min_quantum{0}, max_quantum{0}, rate{0}, force_rate{0};

struct Session {
    pw_main_loop* main_loop;
    pw_loop* loop;
    pw_context* context;
    pw_core* core;
    pw_registry* registry;
    pw_metadata* settings;
    spa_hook core_listener;
    spa_hook registry_listener;
    spa_hook settings_listener;
    bool lost;
    int64_t next_connect;
};
Session session;

void forget_settings() {
    for (std::atomic<int32_t>* value : {&force_quantum, &quantum, &min_quantum, &max_quantum, &rate, &force_rate})
        value->store(0, std::memory_order_relaxed);
}

int take_setting(void*, uint32_t subject, const char* key, const char*, const char* value) {
    if (subject != PW_ID_CORE || !key) return 0;
    const int32_t number = value ? static_cast<int32_t>(std::strtol(value, nullptr, 10)) : 0;
    const struct {
        const char* key;
        std::atomic<int32_t>* field;
    } settings[] = {{"clock.force-quantum", &force_quantum}, {"clock.quantum", &quantum},
                    {"clock.min-quantum", &min_quantum},     {"clock.max-quantum", &max_quantum},
                    {"clock.rate", &rate},                   {"clock.force-rate", &force_rate}};
    for (const auto& setting : settings)
        if (std::strcmp(key, setting.key) == 0) setting.field->store(number, std::memory_order_relaxed);
    return 0;
}

// An events table of PipeWire's with its version and the one event listened to.
template <class Events, class Handler>
Events events_with(uint32_t version, Handler Events::*event, Handler handler) {
    Events events{};
    events.version = version;
    events.*event = handler;
    return events;
}

constexpr pw_metadata_events SETTINGS_EVENTS = {PW_VERSION_METADATA_EVENTS, take_setting};

void take_global(void*, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
    if (session.settings || !type || std::strcmp(type, PW_TYPE_INTERFACE_Metadata) != 0 || !props) return;
    const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
    if (!name || std::strcmp(name, "settings") != 0) return;
    session.settings =
        static_cast<pw_metadata*>(pw_registry_bind(session.registry, id, type, PW_VERSION_METADATA, 0));
    if (session.settings) pw_metadata_add_listener(session.settings, &session.settings_listener, &SETTINGS_EVENTS, nullptr);
}

const pw_registry_events REGISTRY_EVENTS =
    events_with(PW_VERSION_REGISTRY_EVENTS, &pw_registry_events::global, take_global);

void take_core_error(void*, uint32_t id, int, int res, const char*) {
    if (id == PW_ID_CORE && res == -EPIPE) session.lost = true;
}

const pw_core_events CORE_EVENTS = events_with(PW_VERSION_CORE_EVENTS, &pw_core_events::error, take_core_error);

void end_connection() {
    if (session.settings) {
        spa_hook_remove(&session.settings_listener);
        pw.proxy_destroy(reinterpret_cast<pw_proxy*>(session.settings));
    }
    session.settings = nullptr;
    if (session.registry) {
        spa_hook_remove(&session.registry_listener);
        pw.proxy_destroy(reinterpret_cast<pw_proxy*>(session.registry));
    }
    session.registry = nullptr;
    if (session.core) {
        spa_hook_remove(&session.core_listener);
        pw.core_disconnect(session.core);
    }
    session.core = nullptr;
    session.lost = false;
    forget_settings();
}

void connect(int64_t now) {
    session.next_connect = now + CONNECT_INTERVAL_MS * platform_counter_frequency() / 1000;
    session.core = pw.context_connect(session.context, nullptr, 0);
    if (!session.core) return;
    pw_core_add_listener(session.core, &session.core_listener, &CORE_EVENTS, nullptr);
    session.registry = pw_core_get_registry(session.core, PW_VERSION_REGISTRY, 0);
    if (!session.registry) {
        end_connection();
        return;
    }
    pw_registry_add_listener(session.registry, &session.registry_listener, &REGISTRY_EVENTS, nullptr);
}
}  // namespace

bool pipewire_graph_open() {
    pipewire_graph_close();
    if (!bind_pipewire()) return false;
    session = Session{};
    session.main_loop = pw.main_loop_new(nullptr);
    if (!session.main_loop) return false;
    session.loop = pw.main_loop_get_loop(session.main_loop);
    session.context = pw.context_new(session.loop, nullptr, 0);
    if (!session.context) {
        pw.main_loop_destroy(session.main_loop);
        session.main_loop = nullptr;
        return false;
    }
    return true;
}

void pipewire_graph_run() {
    if (!session.main_loop) return;
    if (session.lost) end_connection();
    const int64_t now = platform_counter_now();
    if (!session.core && now >= session.next_connect) connect(now);
    pw_loop_enter(session.loop);
    pw_loop_iterate(session.loop, 0);
    pw_loop_leave(session.loop);
}

PipewireClock pipewire_graph_clock() {
    return PipewireClock{force_quantum.load(std::memory_order_relaxed), quantum.load(std::memory_order_relaxed),
                         min_quantum.load(std::memory_order_relaxed),   max_quantum.load(std::memory_order_relaxed),
                         rate.load(std::memory_order_relaxed),          force_rate.load(std::memory_order_relaxed)};
}

int32_t pipewire_quantum(const PipewireClock& clock, int64_t smallest_asked, int64_t asked_rate, int32_t* graph_rate) {
    const int32_t at = clock.force_rate > 0 ? clock.force_rate : clock.rate;
    *graph_rate = at;
    if (at <= 0) return 0;
    if (clock.force_quantum > 0) return clock.force_quantum;
    int64_t frames = clock.quantum;
    if (smallest_asked > 0 && asked_rate > 0) frames = smallest_asked * at / asked_rate;
    if (clock.max_quantum > 0 && frames > clock.max_quantum) frames = clock.max_quantum;
    if (clock.min_quantum > 0 && frames < clock.min_quantum) frames = clock.min_quantum;
    // PipeWire takes the power of two at or below what is asked.
    int64_t power = 1;
    while (power * 2 <= frames) power *= 2;
    return frames > 0 ? static_cast<int32_t>(power) : 0;
}

void pipewire_graph_close() {
    if (!session.main_loop) return;
    end_connection();
    pw.context_destroy(session.context);
    pw.main_loop_destroy(session.main_loop);
    session = Session{};
}
