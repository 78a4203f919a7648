// The latency thread: libpulse loaded at run time (only the calls below),
// a plain main loop of its own, and once a second a look through the
// server's sink inputs for the one this process plays, whose buffer and sink
// latency it reports. Start and stop on the main thread; everything else on
// the latency thread, which alone touches the server connection.
#include "audio/sdl/pulse_latency.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace {
// A look about once a second, the first a second after the start, once the
// stream has settled. The interval
// varies by a few milliseconds, so that the looks fall at different places
// in SDL's buffers.
constexpr int64_t QUERY_INTERVAL_MS = 1000;
constexpr int64_t QUERY_STEP_MS = 3;
constexpr int32_t QUERY_STEPS = 8;
constexpr int WAIT_LIMIT_US = 100000;  // the loop looks at the clock and the stop request this often

// The calls used, bound by name from libpulse.so.0.
struct PulseCalls {
    decltype(&pa_mainloop_new) mainloop_new;
    decltype(&pa_mainloop_get_api) mainloop_get_api;
    decltype(&pa_mainloop_prepare) mainloop_prepare;
    decltype(&pa_mainloop_poll) mainloop_poll;
    decltype(&pa_mainloop_dispatch) mainloop_dispatch;
    decltype(&pa_mainloop_wakeup) mainloop_wakeup;
    decltype(&pa_mainloop_free) mainloop_free;
    decltype(&pa_context_new) context_new;
    decltype(&pa_context_connect) context_connect;
    decltype(&pa_context_get_state) context_get_state;
    decltype(&pa_context_disconnect) context_disconnect;
    decltype(&pa_context_unref) context_unref;
    decltype(&pa_context_get_sink_input_info_list) context_get_sink_input_info_list;
    decltype(&pa_context_get_sink_info_by_index) context_get_sink_info_by_index;
    decltype(&pa_operation_get_state) operation_get_state;
    decltype(&pa_operation_unref) operation_unref;
    decltype(&pa_proplist_gets) proplist_gets;
};

struct CallName {
    const char* name;
    size_t offset;
};
#define PULSE_CALL(field) {"pa_" #field, offsetof(PulseCalls, field)}
constexpr CallName CALL_NAMES[] = {
    PULSE_CALL(mainloop_new),      PULSE_CALL(mainloop_get_api),  PULSE_CALL(mainloop_prepare),
    PULSE_CALL(mainloop_poll),     PULSE_CALL(mainloop_dispatch), PULSE_CALL(mainloop_wakeup),
    PULSE_CALL(mainloop_free),     PULSE_CALL(context_new),       PULSE_CALL(context_connect),
    PULSE_CALL(context_get_state), PULSE_CALL(context_disconnect), PULSE_CALL(context_unref),
    PULSE_CALL(context_get_sink_input_info_list), PULSE_CALL(context_get_sink_info_by_index),
    PULSE_CALL(operation_get_state),
    PULSE_CALL(operation_unref),   PULSE_CALL(proplist_gets),
};
#undef PULSE_CALL

PulseCalls pulse;       // main thread binds it before the thread starts; read-only after
bool pulse_bound;       // main thread
SDL_Thread* thread;     // main thread
pa_mainloop* loop;      // made and freed on the main thread, run on the latency thread
PulseLatencyReport report_to;
std::atomic<uint8_t> stop_requested{0};

// Once per process; the library stays loaded (unloading libpulse is not safe).
bool bind_pulse() {
    static bool tried = false;
    if (tried) return pulse_bound;
    tried = true;
    void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    for (const CallName& call : CALL_NAMES) {
        void* address = dlsym(library, call.name);
        if (!address) return false;
        std::memcpy(reinterpret_cast<char*>(&pulse) + call.offset, &address, sizeof address);
    }
    pulse_bound = true;
    return true;
}

// One look: our sink input's buffer and sink latency, then the latency its
// sink is configured to. What a sink holds beyond that (the silence a sink
// renders far ahead while idle, as a fresh null sink does for two seconds)
// it replaces with a new stream's sound, so the sink's part is taken as at
// most its configured latency.
struct Query {
    char process_id[24];
    bool found;
    uint32_t sink;
    int64_t buffer_us;
    int64_t sink_us;
    int64_t answered_at;
};

void take_sink_input(pa_context*, const pa_sink_input_info* info, int end_of_list, void* data) {
    Query* query = static_cast<Query*>(data);
    if (end_of_list || !info || query->found || info->corked) return;
    const char* owner = pulse.proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!owner || std::strcmp(owner, query->process_id) != 0) return;
    query->found = true;
    query->sink = info->sink;
    query->buffer_us = static_cast<int64_t>(info->buffer_usec);
    query->sink_us = static_cast<int64_t>(info->sink_usec);
    query->answered_at = platform_counter_now();
}

void take_sink(pa_context*, const pa_sink_info* info, int end_of_list, void* data) {
    Query* query = static_cast<Query*>(data);
    if (end_of_list || !info || info->configured_latency == 0) return;
    const int64_t configured = static_cast<int64_t>(info->configured_latency);
    if (query->sink_us > configured) query->sink_us = configured;
}

int64_t counter_after_ms(int64_t from, int64_t milliseconds) {
    return from + milliseconds * platform_counter_frequency() / 1000;
}

int SDLCALL run_latency_thread(void*) {
    pa_context* context = pulse.context_new(pulse.mainloop_get_api(loop), "Dulm Wendrago k-trimbo*");
    // Never start a server: only one that runs already can play our sound.
    if (!context || pulse.context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (context) pulse.context_unref(context);
        return 0;
    }
    Query query{};
    std::snprintf(query.process_id, sizeof query.process_id, "%ld", static_cast<long>(getpid()));
    pa_operation* operation = nullptr;
    bool asking_sink = false;  // the look's second question
    int64_t asked_at = 0;
    int32_t looks = 0;
    int64_t next_query = counter_after_ms(platform_counter_now(), QUERY_INTERVAL_MS);
    while (!stop_requested.load(std::memory_order_acquire)) {
        const pa_context_state_t state = pulse.context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
        const int64_t now = platform_counter_now();
        if (state == PA_CONTEXT_READY && !operation && now >= next_query) {
            query.found = false;
            asking_sink = false;
            asked_at = now;
            operation = pulse.context_get_sink_input_info_list(context, take_sink_input, &query);
            if (!operation) break;
        }
        if (operation && pulse.operation_get_state(operation) != PA_OPERATION_RUNNING) {
            pulse.operation_unref(operation);
            operation = nullptr;
            if (query.found && !asking_sink) {
                asking_sink = true;
                operation = pulse.context_get_sink_info_by_index(context, query.sink, take_sink, &query);
                if (!operation) break;
                continue;
            }
            // The server held the latency somewhere between the first question and its answer.
            if (query.found)
                report_to(query.buffer_us + query.sink_us, asked_at + (query.answered_at - asked_at) / 2);
            else
                report_to(-1, now);
            next_query = counter_after_ms(asked_at, QUERY_INTERVAL_MS + QUERY_STEP_MS * (++looks % QUERY_STEPS));
        }
        if (pulse.mainloop_prepare(loop, WAIT_LIMIT_US) < 0 || pulse.mainloop_poll(loop) < 0 ||
            pulse.mainloop_dispatch(loop) < 0)
            break;
    }
    if (operation) pulse.operation_unref(operation);
    pulse.context_disconnect(context);
    pulse.context_unref(context);
    return 0;
}
}  // namespace

bool pulse_latency_start(PulseLatencyReport report) {
    pulse_latency_stop();
    if (!report || !bind_pulse()) return false;
    loop = pulse.mainloop_new();
    if (!loop) return false;
    report_to = report;
    stop_requested.store(0, std::memory_order_relaxed);
    thread = SDL_CreateThread(run_latency_thread, "pulse latency", nullptr);
    if (!thread) {
        pulse.mainloop_free(loop);
        loop = nullptr;
        return false;
    }
    return true;
}

void pulse_latency_stop() {
    if (!thread) return;
    stop_requested.store(1, std::memory_order_release);
    pulse.mainloop_wakeup(loop);  // ends a wait in the loop's poll at once
    SDL_WaitThread(thread, nullptr);
    thread = nullptr;
    pulse.mainloop_free(loop);
    loop = nullptr;
}
