// Records a PipeWire sink's monitor (the null sink of the end-to-end checks)
// as raw signed 16-bit little-endian stereo at 44,100 Hz through PipeWire's
// own stream interface, and notes for every buffer when its first frame was
// played at the sink by the graph's clock: the cycle that carried it began at
// the clock's time (CLOCK_MONOTONIC) for the sink's position at its first
// frame, less the delay PipeWire reports from the sink to this stream and
// what its resampler still holds. Unlike PipeWire's PulseAudio service,
// whose account of a monitor's latency wanders by tens of ms, that time is
// the sink's own sample count: no reader's lateness enters it.
// Runs until SIGINT or SIGTERM, then prints on stdout how late at most a
// buffer reached this program after its first frame was played ("latest MS")
// and how many of the sink's frames no buffer carried ("lost FRAMES": the
// recorder was not run in a cycle; the recording has silence there, the
// frames after it in their place, and the recorder exits 1). Two threads: PipeWire's data thread, at
// real-time priority where the system allows it, runs the process callback
// and alone writes the files; the main loop ends the stream.
//
// Usage: pipewire_record SOURCE OUT.raw TIMES.txt [LATENCY-FRAMES]
// SOURCE: the sink's name with ".monitor" (as PulseAudio names its monitor;
// "e2e.monitor"), or a sink's name.
// LATENCY-FRAMES: the quantum the stream asks the graph for, at 44,100 Hz
// (default 882: what pulse_record's 20 ms pieces ask of PipeWire's
// PulseAudio service), so that the graph runs as it would with that recorder.
// TIMES.txt: a line "FRAME SECONDS READ TICKS DELAY" per buffer (FRAME counted
// from the recording's start, SECONDS when it was played at the sink, READ
// the clock in the callback, TICKS the graph's position at the cycle, DELAY
// the reported delay in the graph's frames); "ready" is printed on stdout
// once the stream records.
// The server is libpipewire's default (XDG_RUNTIME_DIR, PIPEWIRE_REMOTE).
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <time.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr uint32_t RATE = 44100;
constexpr uint32_t CHANNELS = 2;
constexpr uint32_t BYTES_PER_FRAME = 2 * CHANNELS;
constexpr uint32_t DEFAULT_LATENCY_FRAMES = RATE * 20 / 1000;

struct Recorder {
    pw_main_loop* loop;
    pw_context* context;
    pw_core* core;
    pw_stream* stream;
    spa_hook stream_listener;
    FILE* sound;
    FILE* times;
    uint64_t frames;       // recorded so far; data thread
    uint64_t next_ticks;   // the graph's position the next buffer should begin at, 0 before the first
    uint32_t graph_rate;   // of the ticks
    uint64_t lost;         // the sink's frames no buffer carried, at 44,100 Hz
    double latest;         // seconds
    std::atomic<bool> failed;    // either thread
    bool told_ready;             // main loop
    bool stopping;               // main loop: a signal came
};

double monotonic_seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

void write_silence(Recorder* recorder, uint64_t frames) {
    static const uint8_t silence[4096] = {};
    uint64_t left = frames * BYTES_PER_FRAME;
    while (left > 0) {
        const size_t piece = left < sizeof silence ? static_cast<size_t>(left) : sizeof silence;
        if (std::fwrite(silence, 1, piece, recorder->sound) != piece) recorder->failed = true;
        left -= piece;
    }
    recorder->frames += frames;
}

// Data thread, once per graph cycle that brings a buffer.
void on_process(void* data) {
    Recorder* recorder = static_cast<Recorder*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(recorder->stream);
    if (!buffer) return;
    const double now = monotonic_seconds();
    spa_data* block = &buffer->buffer->datas[0];
    const uint32_t offset = block->chunk->offset < block->maxsize ? block->chunk->offset : block->maxsize;
    uint32_t size = block->chunk->size;
    if (size > block->maxsize - offset) size = block->maxsize - offset;
    size -= size % BYTES_PER_FRAME;
    pw_time time;
    std::memset(&time, 0, sizeof time);
    const bool timed = pw_stream_get_time_n(recorder->stream, &time, sizeof time) == 0 && time.rate.denom > 0 &&
                       time.now > 0;
    if (timed) {
        // A cycle the recorder missed: the sink's frames in it are recorded
        // as silence, so that the frames after it keep their place. (The
        // resampler's first buffer, at another graph rate, comes short by
        // what it holds: no cycle missed.)
        const uint32_t graph_rate = time.rate.denom / (time.rate.num > 0 ? time.rate.num : 1);
        if (recorder->next_ticks != 0 && graph_rate == recorder->graph_rate &&
            time.ticks > recorder->next_ticks + time.buffered + 2) {
            const uint64_t missed = (time.ticks - recorder->next_ticks) * RATE / graph_rate;
            recorder->lost += missed;
            write_silence(recorder, missed);
        }
        recorder->graph_rate = graph_rate;
        const double per_tick = static_cast<double>(time.rate.num) / time.rate.denom;
        // What the resampler holds (in the graph's frames) was played before
        // the buffer's first frame.
        const double played = time.now / 1e9 - (time.delay + static_cast<double>(time.buffered)) * per_tick;
        if (now - played > recorder->latest) recorder->latest = now - played;
        std::fprintf(recorder->times, "%llu %.6f %.6f %llu %lld\n", static_cast<unsigned long long>(recorder->frames),
                     played, now, static_cast<unsigned long long>(time.ticks), static_cast<long long>(time.delay));
        const uint64_t frames = size / BYTES_PER_FRAME;
        recorder->next_ticks = time.ticks + (frames * graph_rate + RATE / 2) / RATE;
    }
    if (size > 0 && block->data) {
        if (std::fwrite(static_cast<const uint8_t*>(block->data) + offset, 1, size, recorder->sound) != size)
            recorder->failed = true;
        recorder->frames += size / BYTES_PER_FRAME;
    } else if (size > 0) {
        write_silence(recorder, size / BYTES_PER_FRAME);
    }
    pw_stream_queue_buffer(recorder->stream, buffer);
}

void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    Recorder* recorder = static_cast<Recorder*>(data);
    if (state == PW_STREAM_STATE_STREAMING && !recorder->told_ready) {
        recorder->told_ready = true;
        std::printf("ready\n");
        std::fflush(stdout);
    } else if (state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && !recorder->stopping)) {
        std::fprintf(stderr, "pipewire_record: the stream ended: %s\n", error ? error : "unconnected");
        recorder->failed = true;
        pw_main_loop_quit(recorder->loop);
    }
}

pw_stream_events make_stream_events() {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = on_state_changed;
    events.process = on_process;
    return events;
}
const pw_stream_events STREAM_EVENTS = make_stream_events();

void on_signal(void* data, int) {
    Recorder* recorder = static_cast<Recorder*>(data);
    recorder->stopping = true;
    pw_main_loop_quit(recorder->loop);
}
}  // namespace

int main(int argc, char** argv) {
    const long latency = argc == 5 ? std::strtol(argv[4], nullptr, 10) : DEFAULT_LATENCY_FRAMES;
    if ((argc != 4 && argc != 5) || latency < 1 || latency > static_cast<long>(RATE)) {
        std::fprintf(stderr, "usage: pipewire_record SOURCE OUT.raw TIMES.txt [LATENCY-FRAMES]\n");
        return 2;
    }
    char sink[256];
    std::snprintf(sink, sizeof sink, "%s", argv[1]);
    const size_t length = std::strlen(sink);
    const char suffix[] = ".monitor";
    if (length > sizeof suffix - 1 && std::strcmp(sink + length - (sizeof suffix - 1), suffix) == 0)
        sink[length - (sizeof suffix - 1)] = '\0';
    static Recorder recorder;
    recorder.sound = std::fopen(argv[2], "wb");
    recorder.times = std::fopen(argv[3], "w");
    if (!recorder.sound || !recorder.times) {
        std::fprintf(stderr, "pipewire_record: cannot write %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    // Whole seconds of sound between writes to the disk: the data thread rarely waits.
    static char sound_buffer[1 << 20];
    std::setvbuf(recorder.sound, sound_buffer, _IOFBF, sizeof sound_buffer);
    pw_init(&argc, &argv);
    recorder.loop = pw_main_loop_new(nullptr);
    if (!recorder.loop) {
        std::fprintf(stderr, "pipewire_record: no PipeWire loop\n");
        return 1;
    }
    pw_loop_add_signal(pw_main_loop_get_loop(recorder.loop), SIGINT, on_signal, &recorder);
    pw_loop_add_signal(pw_main_loop_get_loop(recorder.loop), SIGTERM, on_signal, &recorder);
    char latency_text[32];
    std::snprintf(latency_text, sizeof latency_text, "%ld/%u", latency, RATE);
    pw_properties* properties =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
                          "Production", PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_TARGET_OBJECT, sink,
                          PW_KEY_NODE_LATENCY, latency_text, PW_KEY_NODE_NAME, "e2e monitor recorder", nullptr);
    // The data thread at real-time priority (module-rt, as PipeWire's own
    // real-time clients have it): a cycle it misses is sound lost.
    recorder.context = pw_context_new(pw_main_loop_get_loop(recorder.loop),
                                      pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    recorder.core = recorder.context ? pw_context_connect(recorder.context, nullptr, 0) : nullptr;
    recorder.stream = recorder.core ? pw_stream_new(recorder.core, "e2e monitor recorder", properties) : nullptr;
    if (!recorder.stream) {
        std::fprintf(stderr, "pipewire_record: no PipeWire server or no stream\n");
        return 1;
    }
    pw_stream_add_listener(recorder.stream, &recorder.stream_listener, &STREAM_EVENTS, &recorder);
    uint8_t pod_bytes[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, pod_bytes, sizeof pod_bytes);
    spa_audio_info_raw format{};
    format.format = SPA_AUDIO_FORMAT_S16_LE;
    format.rate = RATE;
    format.channels = CHANNELS;
    format.position[0] = SPA_AUDIO_CHANNEL_FL;
    format.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    const pw_stream_flags flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                               PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(recorder.stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0) {
        std::fprintf(stderr, "pipewire_record: the stream did not connect\n");
        return 1;
    }
    pw_main_loop_run(recorder.loop);
    recorder.stopping = true;
    // Once destroyed, the data thread runs the callback no more.
    pw_stream_destroy(recorder.stream);
    pw_core_disconnect(recorder.core);
    pw_context_destroy(recorder.context);
    pw_main_loop_destroy(recorder.loop);
    pw_deinit();
    const bool closed = std::fclose(recorder.sound) == 0 && std::fclose(recorder.times) == 0;
    std::printf("latest %.1f\nlost %llu\n", 1000 * recorder.latest, static_cast<unsigned long long>(recorder.lost));
    // Sound the recorder lost is its own fault, not the player's: said so, and failed.
    if (recorder.lost > 0)
        std::fprintf(stderr, "pipewire_record: lost %llu frames of the sink's sound in cycles it missed\n",
                     static_cast<unsigned long long>(recorder.lost));
    return recorder.failed || !closed || recorder.lost > 0 ? 1 : 0;
}
