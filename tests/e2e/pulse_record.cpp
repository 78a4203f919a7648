// Records a PulseAudio source (a null sink's monitor, in the end-to-end
// checks) as raw signed 16-bit little-endian stereo at 44,100 Hz, and notes
// for every chunk read when its first frame was played at the sink: the
// monotonic clock (CLOCK_MONOTONIC) at the read less the stream's latency,
// which for a monitor is negative while the sink still holds what it hands on.
// Runs until SIGINT or SIGTERM, then prints on stdout how late at most it
// read what the sink had played ("latest MS"): the server keeps a source's
// sound for a reader up to its queue's length (seconds), so a recorder that
// was never that late lost nothing. One thread (libpulse's plain main loop).
//
// Usage: pulse_record SOURCE OUT.raw TIMES.txt [FRAGMENT-MS]
// FRAGMENT-MS: the pieces the server hands the sound in (default 5; PipeWire's
// PulseAudio service loses 128-frame quanta of a monitor read in 5 ms pieces);
// it may have decimals, so that a piece is a whole number of the graph's
// quanta (46.44 ms: 2,048 frames).
// TIMES.txt: a line "FRAME SECONDS READ" per chunk (FRAME counted from the
// recording's start, READ the clock when the chunk was read); "ready" is
// printed on stdout once the stream records.
// The server is libpulse's default (PULSE_SERVER); none is ever spawned.
#include <pulse/pulseaudio.h>
#include <time.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr uint32_t RATE = 44100;
constexpr uint32_t BYTES_PER_FRAME = 4;
constexpr uint32_t DEFAULT_FRAGMENT_MS = 5;

volatile std::sig_atomic_t stop_signal = 0;
void on_signal(int) { stop_signal = 1; }

struct Recorder {
    const char* source;
    uint32_t fragment_bytes;
    FILE* sound;
    FILE* times;
    pa_stream* stream;
    uint64_t frames;  // recorded so far
    bool failed;
    double latest;  // the longest time between a chunk's playing and its reading, in seconds
};

double monotonic_seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

void on_read(pa_stream* stream, size_t, void* data) {
    Recorder* recorder = static_cast<Recorder*>(data);
    const void* bytes = nullptr;
    size_t length = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
        const double now = monotonic_seconds();
        pa_usec_t latency = 0;
        int negative = 0;
        // Until the first timing update the latency is unknown: no line then.
        if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
            const double seconds = negative ? -static_cast<double>(latency) / 1e6 : latency / 1e6;
            if (seconds > recorder->latest) recorder->latest = seconds;
            std::fprintf(recorder->times, "%llu %.6f %.6f\n", static_cast<unsigned long long>(recorder->frames),
                         now - seconds, now);
        }
        static const uint8_t silence[4096] = {};
        size_t left = length;
        while (left > 0) {  // a hole (no data) is recorded as silence
            const size_t piece = bytes ? left : (left < sizeof silence ? left : sizeof silence);
            if (std::fwrite(bytes ? bytes : silence, 1, piece, recorder->sound) != piece) recorder->failed = true;
            if (bytes) bytes = static_cast<const uint8_t*>(bytes) + piece;
            left -= piece;
        }
        recorder->frames += length / BYTES_PER_FRAME;
        pa_stream_drop(stream);
    }
}

void on_stream_state(pa_stream* stream, void* data) {
    Recorder* recorder = static_cast<Recorder*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        std::printf("ready\n");
        std::fflush(stdout);
    } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        recorder->failed = true;
    }
}

void on_context_state(pa_context* context, void* data) {
    Recorder* recorder = static_cast<Recorder*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        recorder->failed = true;
        return;
    }
    if (state != PA_CONTEXT_READY) return;
    const pa_sample_spec format = {PA_SAMPLE_S16LE, RATE, 2};
    recorder->stream = pa_stream_new(context, "e2e monitor recorder", &format, nullptr);
    if (!recorder->stream) {
        recorder->failed = true;
        return;
    }
    pa_stream_set_state_callback(recorder->stream, on_stream_state, recorder);
    pa_stream_set_read_callback(recorder->stream, on_read, recorder);
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);  // the server's choice, but for the fragment
    attributes.fragsize = recorder->fragment_bytes;
    // No latency of its own asked for: the sink's latency stays the one the
    // player's stream asks for.
    const pa_stream_flags_t flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(recorder->stream, recorder->source, &attributes, flags) < 0) recorder->failed = true;
}
}  // namespace

int main(int argc, char** argv) {
    const double fragment_ms = argc == 5 ? std::atof(argv[4]) : DEFAULT_FRAGMENT_MS;
    if ((argc != 4 && argc != 5) || !(fragment_ms >= 1 && fragment_ms <= 1000)) {
        std::fprintf(stderr, "usage: pulse_record SOURCE OUT.raw TIMES.txt [FRAGMENT-MS]\n");
        return 2;
    }
    const uint32_t fragment_frames = static_cast<uint32_t>(RATE * fragment_ms / 1000);
    Recorder recorder{argv[1], fragment_frames * BYTES_PER_FRAME, std::fopen(argv[2], "wb"),
                      std::fopen(argv[3], "w"), nullptr, 0, false, 0};
    if (!recorder.sound || !recorder.times) {
        std::fprintf(stderr, "pulse_record: cannot write %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "e2e monitor recorder");
    pa_context_set_state_callback(context, on_context_state, &recorder);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::fprintf(stderr, "pulse_record: no sound server: %s\n", pa_strerror(pa_context_errno(context)));
        return 1;
    }
    while (!stop_signal && !recorder.failed) {
        // Wakes at least every 100 ms, so that a signal is seen even in silence.
        if (pa_mainloop_prepare(loop, 100000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
            break;
    }
    const bool failed = recorder.failed && !stop_signal;
    if (failed) std::fprintf(stderr, "pulse_record: %s\n", pa_strerror(pa_context_errno(context)));
    if (recorder.stream) {
        pa_stream_disconnect(recorder.stream);
        pa_stream_unref(recorder.stream);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    const bool closed = std::fclose(recorder.sound) == 0 && std::fclose(recorder.times) == 0;
    std::printf("latest %.1f\n", 1000 * recorder.latest);
    return failed || !closed ? 1 : 0;
}
