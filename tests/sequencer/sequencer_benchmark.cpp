// Cost of the tick operation on a full 32-channel song with a note and an
// effect in every cell, against the real-time length of one tick.
#include <benchmark/benchmark.h>

#include "sequencer/effects.h"
#include "tests/sequencer/song_fixture.h"

namespace {

XmSong busy_song() {
    XmSong song = song_of(32, 64, 6);
    const XmCell cells[] = {
        {49, 1, 0x30, EFFECT_VIBRATO, 0x48}, {61, 1, 0, EFFECT_ARPEGGIO, 0x37}, {37, 1, 0x62, EFFECT_PORTA_DOWN, 4},
        {0, 0, 0xE2, EFFECT_VOLUME_SLIDE, 0x20}, {55, 1, 0xB4, EFFECT_VIBRATO_VOLUME_SLIDE, 0x01},
    };
    for (size_t row = 0; row < 64; ++row)
        for (size_t n = 0; n < 32; ++n) cell(song, 0, row, n) = cells[(row + n) % 5];
    return song;
}

void BM_play_tick(benchmark::State& state) {
    SongPtr song = start(busy_song());
    for (auto _ : state) {
        play_tick(song.get());
        benchmark::DoNotOptimize(voice_table[0]);
    }
    // Song time played per second of work: each tick stands for 882 frames
    // (BPM 125) of 44100 a second.
    state.counters["times_real_time"] =
        benchmark::Counter(double(state.iterations()) * 882.0 / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_play_tick);

}  // namespace

BENCHMARK_MAIN();
