// Cost of mix_voices per voice-frame: steady and ramping passes, looped and
// unlooped samples, and short loops (1 to 16 frames, forward and ping-pong)
// up to the top step, where a voice crosses its loop many times a frame; 64
// sounding voices over one 884-frame block per call; and whole songs through
// the player, one of such loops and one of ordinary voices. With --sweep,
// in place of the table: every loop of 1 to 16 frames, forward and
// ping-pong, at five steps, steady, ramping, held at gain 0 and released by
// a twin switch, and songs of loops a little longer than their step with
// silent twins and other silent notes (scripts/bench_mixer_sweep.sh gives
// each one's ratio to an ordinary voice or to a baseline song).
// Single-threaded; run by hand or by scripts/bench_render.sh, not by CTest.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/song_startup.h"
#include "song/memory_source.h"
#include "song/song.h"
#include "song/xm_loader.h"
#include "tests/audio/one_sample_song.h"
#include "tools/song_render/song_render.h"
#include "tools/xm_writer/xm_writer.h"
#include "voices/voice_table.h"

namespace {
constexpr int32_t FRAMES = 884;
constexpr uint32_t LONG_SAMPLE = 1u << 22;  // far longer than any run of a benchmark

// One benchmark's sample and voices. An ordinary voice plays a 4096-frame
// sample looped forward from frame 1024 (or unlooped, 2^22 frames) at
// 1.37 frames a frame and up.
// Silence: none; held at gain 0 by its channel (its targets and levels 0,
// as at volume 0: it must go on moving); or released by a twin switch,
// ramping down from its gain, after which nothing can raise it again.
enum Silence : uint8_t { SOUNDING, HELD_SILENT, RELEASED };

struct Case {
    const char* name;
    uint8_t mode;
    int32_t loop_start;
    int32_t loop_length;
    uint64_t step;        // 0: 1.37 and up, a little more for each voice
    bool ramping;
    Silence silence = SOUNDING;
};

constexpr uint64_t ORDINARY = 0;
constexpr uint64_t SLOW_STEP = (uint64_t{2} << 32) / 5;  // 0.4 frames a frame
const Case CASES[] = {
    {"ordinary/unlooped", LOOP_NONE, 0, 0, ORDINARY, false},
    {"ordinary/looped", LOOP_FORWARD, 1024, 3072, ORDINARY, false},
    {"ordinary/unlooped/ramping", LOOP_NONE, 0, 0, ORDINARY, true},
    {"ordinary/looped/ramping", LOOP_FORWARD, 1024, 3072, ORDINARY, true},
    {"pingpong_1/top_step", LOOP_PINGPONG, 1000, 1, MAX_STEP, false},
    {"pingpong_1_at_0/top_step", LOOP_PINGPONG, 0, 1, MAX_STEP, false},
    {"pingpong_2/top_step", LOOP_PINGPONG, 1000, 2, MAX_STEP, false},
    {"forward_1/top_step", LOOP_FORWARD, 1000, 1, MAX_STEP, false},
    {"forward_1_at_0/top_step", LOOP_FORWARD, 0, 1, MAX_STEP, false},
    {"pingpong_3", LOOP_PINGPONG, 1000, 3, ORDINARY, false},
    {"forward_3", LOOP_FORWARD, 1000, 3, ORDINARY, false},
    {"pingpong_13", LOOP_PINGPONG, 1000, 13, ORDINARY, false},
    {"forward_13", LOOP_FORWARD, 1000, 13, ORDINARY, false},
    {"pingpong_16", LOOP_PINGPONG, 1000, 16, ORDINARY, false},
    {"pingpong_1/top_step/ramping", LOOP_PINGPONG, 1000, 1, MAX_STEP, true},
    {"forward_1/top_step/ramping", LOOP_FORWARD, 1000, 1, MAX_STEP, true},
    {"pingpong_3/ramping", LOOP_PINGPONG, 1000, 3, ORDINARY, true},
    {"forward_3/ramping", LOOP_FORWARD, 1000, 3, ORDINARY, true},
    {"pingpong_16/ramping", LOOP_PINGPONG, 1000, 16, ORDINARY, true},
    // Loops a step or two long (passes of one to two frames), five steps
    // long (passes of about five frames), and just longer than a step at a
    // high step and at one below a frame a frame.
    {"pingpong_2/ramping", LOOP_PINGPONG, 1000, 2, ORDINARY, true},
    {"forward_2/ramping", LOOP_FORWARD, 1000, 2, ORDINARY, true},
    {"forward_7", LOOP_FORWARD, 1000, 7, ORDINARY, false},
    {"pingpong_7/ramping", LOOP_PINGPONG, 1000, 7, ORDINARY, true},
    // Ping-pong loops of about three steps, ramping: once the dearest of all.
    {"pingpong_4/ramping", LOOP_PINGPONG, 1000, 4, ORDINARY, true},
    {"pingpong_5/ramping", LOOP_PINGPONG, 1000, 5, ORDINARY, true},
    {"forward_6/step_5.3/ramping", LOOP_FORWARD, 1000, 6, SLOW_STEP * 53 / 4, true},
    {"pingpong_2/step_0.4/ramping", LOOP_PINGPONG, 1000, 2, SLOW_STEP, true},
};

// `count` frames of noise from a seed.
std::vector<int16_t> noise(uint32_t count, uint32_t seed) {
    std::vector<int16_t> frames(count);
    for (int16_t& v : frames) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<int16_t>(seed >> 16);
    }
    return frames;
}

// Every cell of a song's pattern of 64 rows of 32 channels, as fill(row,
// channel, cell) sets it.
template <typename Fill>
void fill_cells(XmSong* song, Fill fill) {
    for (uint8_t row = 0; row < 64; ++row)
        for (uint8_t channel = 0; channel < 32; ++channel) fill(row, channel, song_cell(song, row, channel));
}

struct Setup {
    std::vector<int16_t> data;
    Sample sample{};
    std::vector<float> out;

    explicit Setup(const Case& c) : out(2 * FRAMES) {
        const bool looped = c.mode != LOOP_NONE;
        const uint32_t length = looped ? static_cast<uint32_t>(c.loop_start + c.loop_length) : LONG_SAMPLE;
        data = noise(length + 8, 12345);
        if (c.mode == LOOP_PINGPONG) data[length] = data[length - 1];
        if (c.mode == LOOP_FORWARD) data[length] = data[static_cast<uint32_t>(c.loop_start)];
        sample.data = data.data();
        sample.length = length;
        sample.loop_start = c.loop_start;
        sample.loop_length = looped ? c.loop_length : static_cast<int32_t>(length);
        sample.loop_mode = c.mode;
        set_ramp_frames(ramp_frames_for(44100));
        voice_table_reset();
        for (int i = 0; i < MIXED_VOICES; ++i) {
            Voice* v = &voice_table[i];
            v->sample = &sample;
            v->direction = VOICE_FORWARD;
            const uint64_t step = c.step != ORDINARY ? c.step
                                                     : (uint64_t{1} << 32) + 0x5E000000u + static_cast<uint64_t>(i) * 0x01000000u;
            v->step = static_cast<int32_t>(step >> 32);
            v->step_frac = static_cast<uint32_t>(step);
            v->position = looped ? c.loop_start : 0;
            v->left_target = v->last_left_target = 200;
            v->right_target = v->last_right_target = 100;
            v->left_level = 200u << 8;
            v->right_level = 100u << 8;
            if (c.silence == HELD_SILENT) {
                v->left_target = v->last_left_target = 0;
                v->right_target = v->last_right_target = 0;
                v->left_level = v->right_level = 0;
            }
        }
        if (c.silence == RELEASED) release();
    }
    // Every voice as a twin switch leaves it: sounding at its levels, its
    // targets 0, somewhere in its loop (as a note that has played a while:
    // not at a fraction of 0, which at the top step keeps a voice within 256
    // units of its loop end for 256 frames).
    void release() {
        for (int i = 0; i < MIXED_VOICES; ++i) {
            Voice* v = &voice_table[i];
            v->sample = &sample;
            v->released = 1;
            v->position = sample.loop_start + sample.loop_length / 2;
            v->position_frac = 0x9E3779B9u;
            v->direction = VOICE_FORWARD;
            v->left_level = 200u << 8;
            v->right_level = 100u << 8;
            v->left_target = v->right_target = 0;
            v->ramp_remaining = 0;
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

// A released voice is released again before every block: its ramp down,
// then silence for good.
void steady(benchmark::State& state, const Case* c) {
    Setup s(*c);
    for (auto _ : state) {
        if (c->silence == RELEASED) s.release();
        mix_voices(s.out.data(), FRAMES);
        s.rewind();
        benchmark::DoNotOptimize(s.out.data());
    }
    report(state, FRAMES);
}

// Calls of ramp_frames frames with new targets each time: every frame ramps.
void ramping(benchmark::State& state, const Case* c) {
    Setup s(*c);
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
// A song of 32 channels at speed 3: every channel starts a note on row 0
// and again every 8 rows, and slides its volume up or down on every tick
// between (so that every tick starts a ramp), for 64 rows. Tiny: half the
// channels on a ping-pong and half on a forward loop of one frame, at the top
// note and relative note, where the step is the mixer's top; else a
// 4096-frame sample looped forward from frame 1024 at C-4.
std::vector<uint8_t> song_of(bool tiny) {
    XmSample samples[2];
    for (int kind = 0; kind < 2; ++kind) {
        XmSample& sample = samples[kind];
        sample.bits = 16;
        const uint32_t frames = tiny ? 2 : 4096;
        sample.frames = noise(frames, 77u + static_cast<uint32_t>(kind));
        sample.loop = tiny && kind == 0 ? 2 : 1;
        sample.loop_start = tiny ? 1 : 1024;
        sample.loop_length = frames - sample.loop_start;
        sample.relative_note = tiny ? 127 : 0;
    }
    XmSong song = one_sample_song(samples[0], 32, 3, 64);
    song.instruments.push_back(xm_one_sample_instrument(samples[1]));
    fill_cells(&song, [tiny](uint8_t row, uint8_t channel, XmCell& cell) {
        if (row % 8 == 0) {
            cell.note = tiny ? 96 : 49;
            cell.instrument = static_cast<uint8_t>(1 + channel % 2);
        }
        cell.effect = 0x0A;  // volume slide, up on odd rows
        cell.parameter = row % 2 ? 0x80 : 0x08;
    });
    return xm_write(song);
}

// A song of 32 channels at BPM 255 and speed 6 (a tick of 432 frames) on one
// looped sample: every channel starts a note on row 0 and again every 16
// rows (or on row 0 alone), and may slide its volume on every tick between,
// or silence its note on the row after it: volume 0 from the volume column,
// a slide down to 0 within the row (the player has no note cut effect) or a
// key-off (no envelope: level 0). The step comes from the note
// (with finetune): the loop's length over the step is `ratio` (0: the note
// is C-7 + relative note 127, the mixer's top step).
enum SongSilence : uint8_t { SONG_SOUNDING, SONG_VOLUME_0, SONG_SLIDE_TO_0, SONG_KEY_OFF };

struct SongCase {
    const char* name;
    uint8_t loop;  // 1 forward, 2 ping-pong
    uint32_t loop_length;
    double ratio;
    bool slides;
    bool once;  // one note, never retriggered (no twin left behind)
    SongSilence silence;
};

XmSong xm_song_of(const SongCase& c) {
    XmSample sample;
    sample.bits = 16;
    const uint32_t loop_start = c.loop_length >= 1024 ? 1024 : 16;
    sample.frames = noise(loop_start + c.loop_length, 91);
    sample.loop = c.loop;
    sample.loop_start = loop_start;
    sample.loop_length = c.loop_length;
    uint8_t note = 96;
    if (c.ratio > 0) {
        // The step is 8363 x 2^((note + relative note - 49 + finetune / 128) / 12) / 44,100.
        const double semitones = 12.0 * std::log2(c.loop_length / c.ratio * 44100.0 / 8363.0);
        const int32_t in_128ths = static_cast<int32_t>(std::lround(semitones * 128.0));
        const int32_t whole = in_128ths / 128 + 49;  // note + relative note
        note = static_cast<uint8_t>(whole > 60 ? 60 : whole);
        sample.relative_note = static_cast<int8_t>(whole - note);
        sample.finetune = static_cast<int8_t>(in_128ths % 128);
    } else {
        sample.relative_note = 127;
    }
    XmSong song = one_sample_song(sample, 32, 6, 64);
    song.bpm = 255;
    fill_cells(&song, [&c, note](uint8_t row, uint8_t, XmCell& cell) {
        if (row % 16 == 0 && !(c.once && row > 0)) {
            cell.note = note;
            cell.instrument = 1;
        } else if (row % 16 == 1 && c.silence == SONG_VOLUME_0) {
            cell.volume = 0x10;  // set volume 0
        } else if (row % 16 == 1 && c.silence == SONG_SLIDE_TO_0) {
            cell.effect = 0x0A;  // down by 15 on each of 5 ticks
            cell.parameter = 0x0F;
        } else if (row % 16 == 1 && c.silence == SONG_KEY_OFF) {
            cell.note = 97;
        }
        if (c.slides && row % 16 != 0) {
            cell.effect = 0x0A;  // volume slide, up on odd rows
            cell.parameter = row % 2 ? 0x40 : 0x04;
        }
    });
    return song;
}

std::vector<uint8_t> song_with(const SongCase& c) { return xm_write(xm_song_of(c)); }

// The sweep's songs, the cost of silent twins and other silent states on
// loops a little longer than their step; their ratios are to song/baseline.
const SongCase SONG_CASES[] = {
    {"song/baseline", 1, 3072, 3072 / 1.351, false, false, SONG_SOUNDING},
    {"song/pingpong_24/ratio_1.02/slides", 2, 24, 1.02, true, false, SONG_SOUNDING},
    {"song/pingpong_24/ratio_1.02", 2, 24, 1.02, false, false, SONG_SOUNDING},
    {"song/forward_24/ratio_1.02", 1, 24, 1.02, false, false, SONG_SOUNDING},
    {"song/forward_17/ratio_1.1", 1, 17, 1.1, false, false, SONG_SOUNDING},
    {"song/pingpong_300/ratio_1.05", 2, 300, 1.05, false, false, SONG_SOUNDING},
    {"song/pingpong_300/top_step", 2, 300, 0, false, false, SONG_SOUNDING},
    {"song/forward_300/ratio_1.5", 1, 300, 1.5, false, false, SONG_SOUNDING},
    {"song/pingpong_17/ratio_2", 2, 17, 2, false, false, SONG_SOUNDING},
    {"song/forward_100/ratio_3", 1, 100, 3, false, false, SONG_SOUNDING},
    {"song/pingpong_24/ratio_1.02/once", 2, 24, 1.02, false, true, SONG_SOUNDING},
    {"song/pingpong_24/ratio_1.02/volume_0", 2, 24, 1.02, false, false, SONG_VOLUME_0},
    {"song/forward_24/ratio_1.02/volume_0", 1, 24, 1.02, false, false, SONG_VOLUME_0},
    {"song/pingpong_24/ratio_1.02/slide_to_0", 2, 24, 1.02, false, false, SONG_SLIDE_TO_0},
    {"song/forward_300/ratio_1.05/key_off", 1, 300, 1.05, false, false, SONG_KEY_OFF},
};

bool discard(const uint8_t*, uint32_t, void*) { return true; }

// Nanoseconds per channel-frame of `seconds` of the song, rendered whole
// (the player, the mixer and the conversion to 16 bits).
void render_whole(benchmark::State& state, const std::vector<uint8_t>& bytes, int32_t seconds) {
    bind_song_player();
    Song* song = memory_source_load(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!song) {
        state.SkipWithError("the song does not load");
        return;
    }
    RenderRequest request{};
    request.frames = 44100 * int64_t{seconds};
    for (auto _ : state) render_song(song, &request, discard, nullptr, nullptr);
    song_free(song);
    const double channel_frames = static_cast<double>(state.iterations()) * 32 * request.frames;
    state.counters["ns_per_voice_frame"] =
        benchmark::Counter(channel_frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void whole_song(benchmark::State& state, bool tiny) { render_whole(state, song_of(tiny), 1); }

// Four seconds: four notes on each channel.
void hidden_song(benchmark::State& state, const SongCase* c) { render_whole(state, song_with(*c), 4); }

// The sweep's cases: every loop of 1 to 16 frames, forward and ping-pong, at
// 0.4, 1.37 and up, 2.6, 5.3 and the top step, steady, ramping, held at gain
// 0 and released (640), named sweep/<kind>_<frames>/step_<step>[/ramping |
// /silent | /released], between two runs of an ordinary voice (the unit)
// after one to warm up; then the songs (SONG_CASES).
struct Sweep {
    std::vector<std::string> names;
    std::vector<Case> cases;
};

void make_sweep(Sweep* sweep) {
    struct Step {
        const char* name;
        uint64_t step;
    };
    const Step steps[] = {{"0.4", SLOW_STEP},
                          {"1.37", ORDINARY},
                          {"2.6", (uint64_t{13} << 32) / 5},
                          {"5.3", SLOW_STEP * 53 / 4},
                          {"top", MAX_STEP}};
    // The unit, ordinary/looped, once to warm up and then first and last.
    sweep->cases.push_back(CASES[1]);
    sweep->names.emplace_back("warm_up");
    sweep->cases.push_back(CASES[1]);
    sweep->names.emplace_back(CASES[1].name);
    for (const bool forward : {true, false})
        for (int32_t frames = 1; frames <= 16; ++frames)
            for (const Step& step : steps)
                for (const int kind : {0, 1, 2, 3}) {
                    const char* suffix[] = {"", "/ramping", "/silent", "/released"};
                    const Silence silence[] = {SOUNDING, SOUNDING, HELD_SILENT, RELEASED};
                    sweep->names.push_back(std::string("sweep/") + (forward ? "forward_" : "pingpong_") +
                                           std::to_string(frames) + "/step_" + step.name + suffix[kind]);
                    sweep->cases.push_back(Case{nullptr, forward ? LOOP_FORWARD : LOOP_PINGPONG, 1000, frames,
                                                step.step, kind == 1, silence[kind]});
                }
    sweep->cases.push_back(CASES[1]);
    sweep->names.emplace_back(CASES[1].name);
}
}  // namespace

int main(int argc, char** argv) {
    // --write-songs DIR: the sweep's songs as XM files (DIR/song_<case>.xm,
    // the slashes of a case's name as underscores), to render or play them.
    if (argc == 3 && std::string(argv[1]) == "--write-songs") {
        for (const SongCase& c : SONG_CASES) {
            std::string name = c.name;
            for (char& ch : name)
                if (ch == '/') ch = '_';
            const std::string path = std::string(argv[2]) + "/" + name + ".xm";
            if (!xm_write_file(path.c_str(), xm_song_of(c))) return 1;
        }
        return 0;
    }
    bool sweep_only = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--sweep") {
            sweep_only = true;
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    static Sweep sweep;
    if (sweep_only) {
        make_sweep(&sweep);
        for (size_t i = 0; i < sweep.cases.size(); ++i)
            benchmark::RegisterBenchmark(sweep.names[i].c_str(), sweep.cases[i].ramping ? ramping : steady,
                                         &sweep.cases[i]);
        for (const SongCase& c : SONG_CASES) benchmark::RegisterBenchmark(c.name, hidden_song, &c);
    } else {
        for (const Case& c : CASES) benchmark::RegisterBenchmark(c.name, c.ramping ? ramping : steady, &c);
        benchmark::RegisterBenchmark("song/ordinary", whole_song, false);
        benchmark::RegisterBenchmark("song/tiny_loops/top_step/ramping", whole_song, true);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
