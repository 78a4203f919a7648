// The sound server's share of the Linux intro's latency: on a PulseAudio
// server (PipeWire's PulseAudio service too) the latency of this process's
// own playback stream, its buffer and the sink's, asked about once a second,
// with the smallest latency any stream asks for (which sets PipeWire's quantum).
// libpulse is loaded at run time, so the intro runs where it is missing; no
// server, no stream of ours or a failed query is not an error: nothing is
// reported then. A lost connection is made again every quarter second, so a
// server that restarts, or starts only later, is found. No thread of its
// own: open and close on the main thread, every run on one thread (the SDL
// device's watch thread), the wake from any thread.
#pragma once
#include <cstdint>

// latency_us: microseconds until the last byte written to the stream is
// played; at: the platform counter when the server held it. Called with a
// latency of -1 when no stream of this process is found.
using PulseLatencyReport = void (*)(int64_t latency_us, int64_t at);

// Binds libpulse and makes the session's loop; false (silently) when libpulse
// cannot be loaded. Nothing connects before the first run.
bool pulse_latency_open(PulseLatencyReport report);
// One turn: connects when not connected (the first time at once, then at most
// every quarter second), asks when a look is due, reports what was answered,
// and waits at most wait_ms for the server (or a wake).
void pulse_latency_run(int32_t wait_ms);
// Whether the server connected to has a default sink, asked at once on
// connecting (tried again every quarter second) and then about once a
// second: 1 it has, 0 it has none (SDL's
// PulseAudio backend must not start then), -1 not known (no connection).
// Any thread.
int32_t pulse_latency_server_sink();
// The smallest latency that a stream of the server asked for at the last
// look, as PipeWire's PulseAudio service tells it of every stream, native
// ones too ("node.latency"): *frames at *rate frames a second; 0 and 0 when
// none said. Any thread.
void pulse_latency_smallest_asked(int64_t* frames, int64_t* rate);
// Whether the server connected to says it is PipeWire (its PulseAudio
// service): 1 it does, 0 it does not, -1 not known (no connection, or not yet
// asked). Asked with the default sink. Any thread.
int32_t pulse_latency_server_pipewire();
// Runs turns on the calling thread (no other may run the session then),
// connecting at once when not connected, until the server's default sink is
// known or no server answers, at most max_ms; then what
// pulse_latency_server_sink says. For a look before the device opens.
int32_t pulse_latency_settle(int32_t max_ms);
// Ends a run's wait at once; harmless when nothing is open.
void pulse_latency_wake();
// Ends the connection and frees the loop; harmless when nothing is open.
void pulse_latency_close();
