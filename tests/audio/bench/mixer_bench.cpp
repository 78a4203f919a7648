// Cost of mix_voices per voice-frame: steady and ramping passes, looped and
// unlooped samples, 64 sounding voices over one 884-frame block per call.
// Single-threaded; run by hand or by scripts/bench_render.sh, not by CTest.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/mixer.h"
#include "audio/voice_table.h"

namespace {
constexpr int32_t FRAMES = 884;
constexpr uint32_t LONG_SAMPLE = 1u << 22;  // far longer than any run of a benchmark
constexpr uint32_t LOOPED_SAMPLE = 4096;

struct Setup {
    std::vector<int16_t> data;
    Sample sample{};
    std::vector<float> out;

    Setup(bool looped) : out(2 * FRAMES) {
        const uint32_t length = looped ? LOOPED_SAMPLE : LONG_SAMPLE;
        data.resize(length + 8);
        uint32_t x = 12345;
        for (int16_t& v : data) {
            x = x * 1103515245u + 12345u;
            v = static_cast<int16_t>(x >> 16);
        }
        sample.data = data.data();
        sample.length = length;
        sample.loop_start = looped ? 1024 : 0;
        sample.loop_length = static_cast<int32_t>(looped ? length - 1024 : length);
        sample.loop_mode = looped ? LOOP_FORWARD : LOOP_NONE;
        set_ramp_frames(ramp_frames_for(44100));
        voice_table_reset();
        for (int i = 0; i < MIXED_VOICES; ++i) {
            Voice* v = &voice_table[i];
            v->sample = &sample;
            v->direction = 1;
            v->step = 1;
            v->step_frac = 0x5E000000u + static_cast<uint32_t>(i) * 0x01000000u;  // 1.37 and up
            v->left_target = v->last_left_target = 200;
            v->right_target = v->last_right_target = 100;
            v->left_level = 200u << 8;
            v->right_level = 100u << 8;
        }
    }
    // Unlooped voices go back to the start before they could reach the end.
    void rewind() {
        for (int i = 0; i < MIXED_VOICES; ++i)
            if (static_cast<uint32_t>(voice_table[i].position) > LONG_SAMPLE - 4 * FRAMES) voice_table[i].position = 0;
    }
};

// Nanoseconds per voice-frame: the run's time over its voice-frames, counted in
// units of 10^-9 so that the inverted rate comes out in nanoseconds.
void report(benchmark::State& state, int32_t frames_per_iteration) {
    const double voice_frames = static_cast<double>(state.iterations()) * MIXED_VOICES * frames_per_iteration;
    state.counters["ns_per_voice_frame"] =
        benchmark::Counter(voice_frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void steady(benchmark::State& state) {
    Setup s(state.range(0) != 0);
    for (auto _ : state) {
        mix_voices(s.out.data(), FRAMES);
        s.rewind();
        benchmark::DoNotOptimize(s.out.data());
    }
    report(state, FRAMES);
}

// Calls of ramp_frames frames with new targets each time: every frame ramps.
void ramping(benchmark::State& state) {
    Setup s(state.range(0) != 0);
    int32_t flip = 0;
    for (auto _ : state) {
        for (int32_t done = 0; done + ramp_frames <= FRAMES; done += ramp_frames) {
            flip ^= 1;
            for (int i = 0; i < MIXED_VOICES; ++i) {
                voice_table[i].left_target = flip ? 40 : 220;
                voice_table[i].right_target = flip ? 230 : 10;
            }
            mix_voices(s.out.data() + 2 * done, ramp_frames);
        }
        s.rewind();
        benchmark::DoNotOptimize(s.out.data());
    }
    report(state, FRAMES / ramp_frames * ramp_frames);
}
}  // namespace

BENCHMARK(steady)->ArgName("looped")->Arg(0)->Arg(1);
BENCHMARK(ramping)->ArgName("looped")->Arg(0)->Arg(1);
BENCHMARK_MAIN();
