// The sound server's share of the Linux intro's latency: on a PulseAudio
// server (PipeWire's PulseAudio service too) the latency of this process's
// own playback stream, its buffer and the sink's, asked about once a second
// on a thread of its own. libpulse is loaded at run time, so the intro runs
// where it is missing; no server, no stream of ours or a failed query is not
// an error: nothing is reported then. Start and stop on the main thread; the
// report runs on the latency thread.
#pragma once
#include <cstdint>

// latency_us: microseconds until the last byte written to the stream is
// played; at: the platform counter when the server held it. Called with a
// latency of -1 when no stream of this process is found.
using PulseLatencyReport = void (*)(int64_t latency_us, int64_t at);

// Starts the thread; false (silently) when libpulse cannot be loaded or the
// thread not started. It ends by itself when no server answers.
bool pulse_latency_start(PulseLatencyReport report);
// Ends the thread, at once; harmless when none runs.
void pulse_latency_stop();
