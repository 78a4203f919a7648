// The latency session: libpulse loaded at run time (only the calls below),
// a plain main loop of its own, and once a second a look through the
// server's sink inputs for the one this process plays, whose buffer and sink
// latency it reports. Open and close on the main thread; every run on the
// one thread that drives the session, which alone touches the connection.
// The state is one record (PulseLatency), its parts saying which thread
// owns them.
#include "audio/sdl/pulse_latency.h"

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
#include <iterator>

#include "audio/sdl/library_calls.h"
#include "platform/clock.h"

namespace {
// A look about once a second, the first a second after the start, once the
// stream has settled. The interval
// varies by a few milliseconds, so that the looks fall at different places
// in SDL's buffers.
constexpr int64_t QUERY_INTERVAL_MS = 1000;
constexpr int64_t QUERY_STEP_MS = 3;
constexpr int32_t QUERY_STEPS = 8;
// A lost or refused connection is tried again this often: a server that
// comes back is known before SDL's next try to open on it.
constexpr int64_t CONNECT_INTERVAL_MS = 250;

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
    decltype(&pa_context_get_server_info) context_get_server_info;
    decltype(&pa_context_get_source_output_info_list) context_get_source_output_info_list;
    decltype(&pa_operation_get_state) operation_get_state;
    decltype(&pa_operation_unref) operation_unref;
    decltype(&pa_proplist_gets) proplist_gets;
};

#define PULSE_CALL(field) {"pa_" #field, offsetof(PulseCalls, field)}
constexpr LibraryCall CALL_NAMES[] = {
    PULSE_CALL(mainloop_new),      PULSE_CALL(mainloop_get_api),  PULSE_CALL(mainloop_prepare),
    PULSE_CALL(mainloop_poll),     PULSE_CALL(mainloop_dispatch), PULSE_CALL(mainloop_wakeup),
    PULSE_CALL(mainloop_free),     PULSE_CALL(context_new),       PULSE_CALL(context_connect),
    PULSE_CALL(context_get_state), PULSE_CALL(context_disconnect), PULSE_CALL(context_unref),
    PULSE_CALL(context_get_sink_input_info_list), PULSE_CALL(context_get_sink_info_by_index),
    PULSE_CALL(context_get_server_info), PULSE_CALL(context_get_source_output_info_list),
    PULSE_CALL(operation_get_state),
    PULSE_CALL(operation_unref),   PULSE_CALL(proplist_gets),
};
#undef PULSE_CALL

// One look: our sink input's buffer and sink latency, then the latency its
// sink is configured to. What a sink holds beyond that (the silence a sink
// renders far ahead while idle, as a fresh null sink does for two seconds)
// it replaces with a new stream's sound, so the sink's part is taken as at
// most its configured latency.
struct Query {
    char process_id[24];
    // The smallest latency any stream asks for ("node.latency", PipeWire's
    // PulseAudio service: frames at a rate), 0 when none says.
    int64_t asked_frames;
    int64_t asked_rate;
    bool found;
    uint32_t sink;
    int64_t buffer_us;
    int64_t sink_us;
    int64_t answered_at;
};

// The question the session has out; one at a time.
enum Asking : uint8_t {
    ASKING_NOTHING,
    ASKING_SERVER,   // the server's information: its name and default sink
    // A look, in three questions: the streams (ours among them), then our
    // stream's sink where it was found, then the recording streams.
    ASKING_STREAMS,
    ASKING_SINK,
    ASKING_SOURCES,
};

// The session, on the driving thread.
struct Session {
    pa_context* context;
    pa_operation* operation;  // the question out, null while none is
    Asking asking;
    Query query;
    int64_t asked_at;
    int32_t looks;
    int64_t next_query;
    int64_t next_connect;
    int64_t next_server_look;
};

// What the readers on any thread ask, without locks: written by the driving
// thread (and cleared when the connection ends).
struct PulseShared {
    // The smallest latency a stream asked for at the last look (0: none said).
    std::atomic<int64_t> asked_frames{0};
    std::atomic<int64_t> asked_rate{0};
    // Whether the server has a default sink: -1 not known (no connection), 0 none, 1 one.
    std::atomic<int8_t> server_sink{-1};
    // Whether the server is PipeWire's PulseAudio service ("PulseAudio (on
    // PipeWire 0.3.65)"): 1 it is, 0 it is not, -1 not known. Stored before the sink.
    std::atomic<int8_t> server_pipewire{-1};
};

// The latency session's whole state, process-wide.
struct PulseLatency {
    PulseCalls calls;        // the main thread binds them before the session runs; read-only after
    LibraryBinding binding;  // main thread
    pa_mainloop* loop;       // made and freed on the main thread, run by the driving thread
    PulseLatencyReport report_to;  // set by the open
    Session session;               // the driving thread's
    PulseShared shared;
};
PulseLatency pulse{};

// Once per process; the library stays loaded (unloading libpulse is not safe).
bool bind_pulse() {
    return library_bind(&pulse.binding, "libpulse.so.0", CALL_NAMES, std::size(CALL_NAMES), &pulse.calls);
}

// A stream's "node.latency", "FRAMES/RATE", into the query's smallest.
void take_asked_latency(Query* query, const pa_proplist* properties) {
    const char* asked = pulse.calls.proplist_gets(properties, "node.latency");
    if (!asked) return;
    char* end = nullptr;
    const int64_t frames = std::strtoll(asked, &end, 10);
    if (!end || *end != '/') return;
    const int64_t rate = std::strtoll(end + 1, nullptr, 10);
    if (frames <= 0 || rate <= 0) return;
    if (query->asked_frames == 0 || frames * query->asked_rate < query->asked_frames * rate) {
        query->asked_frames = frames;
        query->asked_rate = rate;
    }
}

void take_source_output(pa_context*, const pa_source_output_info* info, int end_of_list, void* data) {
    if (!end_of_list && info && !info->corked) take_asked_latency(static_cast<Query*>(data), info->proplist);
}

void take_sink_input(pa_context*, const pa_sink_input_info* info, int end_of_list, void* data) {
    Query* query = static_cast<Query*>(data);
    if (end_of_list || !info || info->corked) return;
    take_asked_latency(query, info->proplist);
    if (query->found) return;
    const char* owner = pulse.calls.proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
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

bool names_pipewire(const char* text) { return text && std::strstr(text, "PipeWire"); }

void take_server(pa_context*, const pa_server_info* info, void*) {
    if (!info) return;
    const bool pipewire = names_pipewire(info->server_name) || names_pipewire(info->server_version);
    const bool sink = info->default_sink_name && info->default_sink_name[0];
    pulse.shared.server_pipewire.store(pipewire ? 1 : 0, std::memory_order_relaxed);
    pulse.shared.server_sink.store(sink ? 1 : 0, std::memory_order_release);
}

int64_t counter_after_ms(int64_t from, int64_t milliseconds) {
    return from + milliseconds * platform_counter_frequency() / 1000;
}

void end_connection() {
    Session& session = pulse.session;
    if (session.operation) pulse.calls.operation_unref(session.operation);
    session.operation = nullptr;
    session.asking = ASKING_NOTHING;
    if (session.context) {
        pulse.calls.context_disconnect(session.context);
        pulse.calls.context_unref(session.context);
    }
    session.context = nullptr;
    pulse.shared.server_sink.store(-1, std::memory_order_relaxed);
    pulse.shared.server_pipewire.store(-1, std::memory_order_relaxed);
}

// Never starts a server: only one that runs already can play our sound.
void connect(int64_t now) {
    Session& session = pulse.session;
    session.next_connect = counter_after_ms(now, CONNECT_INTERVAL_MS);
    session.context = pulse.calls.context_new(pulse.calls.mainloop_get_api(pulse.loop), "Dulm Wendrago k-trimbo*");
    if (!session.context) return;
    if (pulse.calls.context_connect(session.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        end_connection();
        return;
    }
    // The first look a second on, once a new stream has settled; the
    // server's default sink at once.
    session.next_query = counter_after_ms(now, QUERY_INTERVAL_MS);
    session.next_server_look = now;
}

// The question just put; false when the server would not take it.
bool put(Asking asking, pa_operation* operation) {
    Session& session = pulse.session;
    session.asking = asking;
    session.operation = operation;
    return operation != nullptr;
}

// A look's answers are in: what they tell, and when the next look is due.
void end_look(int64_t now) {
    Session& session = pulse.session;
    const Query& query = session.query;
    pulse.shared.asked_frames.store(query.asked_frames, std::memory_order_relaxed);
    pulse.shared.asked_rate.store(query.asked_rate, std::memory_order_relaxed);
    // The server held the latency somewhere between the first question and its answer.
    if (query.found)
        pulse.report_to(query.buffer_us + query.sink_us,
                        session.asked_at + (query.answered_at - session.asked_at) / 2);
    else
        pulse.report_to(-1, now);
    session.next_query =
        counter_after_ms(session.asked_at, QUERY_INTERVAL_MS + QUERY_STEP_MS * (++session.looks % QUERY_STEPS));
}

// Moves on once the question out is answered: the look's next question, or
// when nothing is out, the server's information or a look when due. False
// when the connection cannot go on.
bool ask(int64_t now) {
    Session& session = pulse.session;
    Query& query = session.query;
    if (session.operation) {
        if (pulse.calls.operation_get_state(session.operation) == PA_OPERATION_RUNNING) return true;
        pulse.calls.operation_unref(session.operation);
        session.operation = nullptr;
    }
    switch (session.asking) {
        case ASKING_NOTHING:
            break;
        case ASKING_SERVER:
            session.asking = ASKING_NOTHING;
            break;
        case ASKING_STREAMS:
            if (query.found)
                return put(ASKING_SINK,
                           pulse.calls.context_get_sink_info_by_index(session.context, query.sink, take_sink, &query));
            return put(ASKING_SOURCES,
                       pulse.calls.context_get_source_output_info_list(session.context, take_source_output, &query));
        case ASKING_SINK:
            return put(ASKING_SOURCES,
                       pulse.calls.context_get_source_output_info_list(session.context, take_source_output, &query));
        case ASKING_SOURCES:
            session.asking = ASKING_NOTHING;
            end_look(now);
            return true;
    }
    if (now >= session.next_server_look) {
        session.next_server_look = counter_after_ms(now, QUERY_INTERVAL_MS);
        return put(ASKING_SERVER, pulse.calls.context_get_server_info(session.context, take_server, nullptr));
    }
    if (now >= session.next_query) {
        query.found = false;
        query.asked_frames = 0;
        query.asked_rate = 0;
        session.asked_at = now;
        return put(ASKING_STREAMS,
                   pulse.calls.context_get_sink_input_info_list(session.context, take_sink_input, &query));
    }
    return true;
}
}  // namespace

bool pulse_latency_open(PulseLatencyReport report) {
    Session& session = pulse.session;
    pulse_latency_close();
    if (!report || !bind_pulse()) return false;
    pulse.loop = pulse.calls.mainloop_new();
    if (!pulse.loop) return false;
    pulse.report_to = report;
    session = Session{};
    std::snprintf(session.query.process_id, sizeof session.query.process_id, "%ld", static_cast<long>(getpid()));
    return true;
}

void pulse_latency_run(int32_t wait_ms) {
    Session& session = pulse.session;
    if (!pulse.loop) return;
    const int64_t now = platform_counter_now();
    if (session.context) {
        const pa_context_state_t state = pulse.calls.context_get_state(session.context);
        const bool lost = state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
        if (lost || (state == PA_CONTEXT_READY && !ask(now))) end_connection();
    }
    if (!session.context && now >= session.next_connect) connect(now);
    pulse.calls.mainloop_prepare(pulse.loop, wait_ms * 1000);
    pulse.calls.mainloop_poll(pulse.loop);
    pulse.calls.mainloop_dispatch(pulse.loop);
}

int32_t pulse_latency_server_sink() { return pulse.shared.server_sink.load(std::memory_order_acquire); }

void pulse_latency_smallest_asked(int64_t* frames, int64_t* rate) {
    *frames = pulse.shared.asked_frames.load(std::memory_order_relaxed);
    *rate = pulse.shared.asked_rate.load(std::memory_order_relaxed);
}

int32_t pulse_latency_server_pipewire() {
    const PulseShared& shared = pulse.shared;
    return shared.server_sink.load(std::memory_order_acquire) == -1 ? -1
                                                                   : shared.server_pipewire.load(std::memory_order_relaxed);
}

int32_t pulse_latency_settle(int32_t max_ms) {
    Session& session = pulse.session;
    if (!pulse.loop) return -1;
    const int64_t until = counter_after_ms(platform_counter_now(), max_ms);
    session.next_connect = 0;
    pulse_latency_run(0);  // the first turn connects
    const std::atomic<int8_t>& sink = pulse.shared.server_sink;
    while (sink.load(std::memory_order_relaxed) == -1 && session.context && platform_counter_now() < until)
        pulse_latency_run(5);
    return pulse.shared.server_sink.load(std::memory_order_relaxed);
}

void pulse_latency_wake() {
    if (pulse.loop) pulse.calls.mainloop_wakeup(pulse.loop);  // ends a wait in the loop's poll at once
}

void pulse_latency_close() {
    if (!pulse.loop) return;
    end_connection();
    pulse.calls.mainloop_free(pulse.loop);
    pulse.loop = nullptr;
}
