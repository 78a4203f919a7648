// The PipeWire graph's clock, for the SDL device's heard position on SDL's
// pipewire backend: what the server's "settings" metadata says of the
// quantum and the rate (clock.force-quantum, as any program may set it with
// pw-metadata; clock.quantum, clock.min-quantum, clock.max-quantum;
// clock.rate, clock.force-rate). libpipewire is loaded at run time; without
// it, or without a server, nothing is known. A lost connection is made again
// about once a second. No thread of its own: open and close on the main
// thread, every run on one thread (the SDL device's watch thread); the
// reading from any thread.
#pragma once
#include <cstdint>

// The settings as last read; 0 where not known (a forced quantum or rate of
// 0 is none).
struct PipewireClock {
    int32_t force_quantum;
    int32_t quantum;  // the default quantum
    int32_t min_quantum;
    int32_t max_quantum;
    int32_t rate;
    int32_t force_rate;
};

// Binds libpipewire and makes the session's loop; false (silently) when it
// cannot be loaded. Nothing connects before the first run.
bool pipewire_graph_open();
// One turn without waiting: connects when not connected (at most once a
// second) and takes what the server has sent.
void pipewire_graph_run();
// What the settings say now; all 0 before they are read.
PipewireClock pipewire_graph_clock();
// The graph's quantum in frames and its rate: the forced quantum where one is
// forced, else the smallest latency asked for by the streams
// (`smallest_asked`, frames at `asked_rate`; 0 when none is known) or the
// default quantum, held within the minimum and maximum and taken down to a
// power of two, as PipeWire does. 0 when the settings are not known. Plain arithmetic; any thread.
int32_t pipewire_quantum(const PipewireClock& clock, int64_t smallest_asked, int64_t asked_rate, int32_t* rate);
void pipewire_graph_close();
