// Synthesis of the song's instruments. Drums are noise and swept sines under
// decays; the tonal instruments are sums of harmonics whose every partial
// completes a whole number of cycles over the loop, so the loops are
// seamless. Their pitch is set by the cycle length: a cycle of 32 frames at
// the player's 8363 Hz reference is C-4, and a sample whose cycle is 32 x 2^k
// frames carries relative note 12 k, so that every instrument plays the note
// written in the pattern (C-4 is 8363 / 32 = 261.3 Hz). Generator thread only.
#include "tools/songgen/instruments.h"

#include <cmath>

#include "tools/songgen/synth.h"

namespace {

struct InstrumentLook {
    const char* name;
    uint8_t volume;
    uint8_t pan;  // 255 fully left, 0 fully right
};

const InstrumentLook looks[SONG_INSTRUMENT_COUNT] = {
    {"kick", 64, 128}, {"snare", 56, 136}, {"rim", 40, 150}, {"hat", 40, 72},
    {"bass", 58, 128}, {"lead", 64, 144},  {"pad", 8, 100},  {"bell", 56, 192},
};

constexpr double BASE_CYCLE = 32.0;  // frames per cycle of C-4 at C4_RATE

XmSample sample_of(uint8_t instrument, const std::vector<double>& wave, int8_t relative_note) {
    XmSample sample;
    sample.frames = quantize8(wave);
    sample.relative_note = relative_note;
    sample.volume = looks[instrument - 1].volume;
    sample.pan = looks[instrument - 1].pan;
    sample.name = looks[instrument - 1].name;
    return sample;
}

void set_loop(XmSample& sample, uint32_t start, uint32_t length) {
    sample.loop = 1;
    sample.loop_start = start;
    sample.loop_length = length;
}

// Kick: a sine swept from about 155 Hz down to 45 Hz, driven into a soft clip
// (x / (1 + |x|)) for a fuller body, and a short noise click. Played higher it
// serves as a tom. Stored at 8363 Hz, relative note 0.
XmSample make_kick() {
    const double rate = C4_RATE;
    std::vector<double> wave(1800);
    Noise noise{0x1234567u};
    OnePole click_filter = one_pole(2500.0, rate);
    SweptSine sine{0.0, 45.0, 110.0, decay_over(0.028 * rate)};
    Decay body = decay_over(0.16 * rate);
    Decay click = decay_over(0.004 * rate);
    for (double& value : wave) {
        const double driven = 2.5 * decay_next(body) * swept_sine_next(sine, rate);
        const double tick = low_pass(click_filter, noise_next(noise));
        value = driven / (1.0 + std::fabs(driven)) + 0.3 * decay_next(click) * tick;
    }
    fade_tail(wave, 300);
    return sample_of(INSTRUMENT_KICK, wave, 0);
}

// Snare: a tone falling from 195 to 165 Hz under band-limited noise. Stored
// at 16726 Hz, relative note 12.
XmSample make_snare() {
    const double rate = 2.0 * C4_RATE;
    std::vector<double> wave(2800);
    Noise noise{0x2468ACEu};
    OnePole low_cut = one_pole(1200.0, rate);
    OnePole high_cut = one_pole(6500.0, rate);
    SweptSine sine{0.0, 165.0, 30.0, decay_over(0.02 * rate)};
    Decay tone = decay_over(0.035 * rate);
    Decay hiss = decay_over(0.065 * rate);
    for (double& value : wave) {
        const double band = low_pass(high_cut, high_pass(low_cut, noise_next(noise)));
        value = 0.55 * decay_next(tone) * swept_sine_next(sine, rate) + 1.4 * decay_next(hiss) * band;
    }
    fade_tail(wave, 400);
    return sample_of(INSTRUMENT_SNARE, wave, 12);
}

// Rim click: two short high tones and a tick of noise. 16726 Hz, relative 12.
XmSample make_rim() {
    const double rate = 2.0 * C4_RATE;
    std::vector<double> wave(520);
    Noise noise{0x13579BDu};
    OnePole low_cut = one_pole(3000.0, rate);
    Decay tone = decay_over(0.0035 * rate);
    Decay tick = decay_over(0.0012 * rate);
    for (size_t n = 0; n < wave.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        const double tones = synth_sine(1710.0 * t) + 0.6 * synth_sine(830.0 * t);
        wave[n] = decay_next(tone) * tones + 0.8 * decay_next(tick) * high_pass(low_cut, noise_next(noise));
    }
    fade_tail(wave, 120);
    return sample_of(INSTRUMENT_RIM, wave, 12);
}

// Closed hi-hat: noise through two high-pass stages, a fast decay. Stored at
// 33452 Hz, relative note 24.
XmSample make_hat() {
    const double rate = 4.0 * C4_RATE;
    std::vector<double> wave(1200);
    Noise noise{0xBADC0DEu};
    OnePole first = one_pole(7000.0, rate);
    OnePole second = one_pole(5000.0, rate);
    Decay level = decay_over(0.011 * rate);
    for (double& value : wave) value = decay_next(level) * high_pass(second, high_pass(first, noise_next(noise)));
    fade_tail(wave, 200);
    return sample_of(INSTRUMENT_HAT, wave, 24);
}

// Bass: a saw through a low-pass whose cutoff falls from the 12th to the 3.5th
// harmonic over the first eight cycles, then one steady looped cycle. The
// cycle is 128 frames, so relative note 24.
XmSample make_bass() {
    const int cycle = 128;
    const int attack = 8 * cycle;
    std::vector<double> wave(attack + cycle);
    for (int n = 0; n < attack + cycle; ++n) {
        const double rest = n < attack ? 1.0 - static_cast<double>(n) / attack : 0.0;
        const double cutoff = 3.5 + 8.5 * rest * rest;
        const double gain = 1.0 + 0.4 * rest * rest;
        const double position = static_cast<double>(n) / cycle;
        double value = 0.6 * synth_sine(position);  // a stronger fundamental
        for (int h = 1; h <= 40; ++h) {
            const double ratio = h / cutoff;
            const double r2 = ratio * ratio;
            value += synth_sine(h * position) / (h * std::sqrt(1.0 + r2 * r2));
        }
        wave[n] = gain * value;
    }
    XmSample sample = sample_of(INSTRUMENT_BASS, wave, 24);
    set_loop(sample, attack, cycle);
    return sample;
}

// Lead: a 30 % pulse of fifteen harmonics, brighter over its first sixteen
// cycles, then one looped cycle of 32 frames (relative note 0).
XmSample make_lead() {
    const int cycle = static_cast<int>(BASE_CYCLE);
    const int attack = 16 * cycle;
    std::vector<double> wave(attack + cycle);
    for (int n = 0; n < attack + cycle; ++n) {
        const double rest = n < attack ? 1.0 - static_cast<double>(n) / attack : 0.0;
        const double position = static_cast<double>(n) / cycle;
        double value = 0.0;
        for (int h = 1; h <= 15; ++h) {
            // The pulse's harmonic weights sin(pi h w) / h; the upper ones
            // roll off, less so in the attack.
            const double rolloff = 1.0 / (1.0 + h * h / (36.0 + 120.0 * rest));
            value += synth_sine(0.5 * h * 0.3) / h * rolloff * synth_sine(h * position);
        }
        wave[n] = (1.0 + 0.25 * rest) * value;
    }
    XmSample sample = sample_of(INSTRUMENT_LEAD, wave, 0);
    set_loop(sample, attack, cycle);
    return sample;
}

// Pad: root, fifth and octave of soft triangle-like tones with a second root
// one cycle sharp over the 2048-frame loop (a slow chorus). Every partial
// completes whole cycles over the loop: 64 cycles of 32 frames for the root,
// 65 for its detuned twin, 96 for the fifth and 128 for the octave.
XmSample make_pad() {
    const int loop = 2048;
    struct Voice {
        int cycles;  // over the loop
        double level;
    };
    const Voice voices[] = {{64, 1.0}, {65, 0.6}, {96, 0.45}, {128, 0.35}, {129, 0.2}};
    const double harmonics[] = {1.0, 0.22, 0.1, 0.04};
    std::vector<double> wave(loop);
    for (int n = 0; n < loop; ++n) {
        double value = 0.0;
        for (const Voice& voice : voices)
            for (int h = 1; h <= 4; ++h)
                value += voice.level * harmonics[h - 1] *
                         synth_sine(static_cast<double>(voice.cycles) * h * n / loop);
        wave[n] = value;
    }
    XmSample sample = sample_of(INSTRUMENT_PAD, wave, 0);
    set_loop(sample, 0, loop);
    return sample;
}

// Bell: a struck tone of five partials, the upper ones inharmonic and dying
// first. The cycle is 16 frames, so relative note -12; not looped.
XmSample make_bell() {
    const double cycle = BASE_CYCLE / 2.0;
    struct Partial {
        double ratio;
        double level;
        double decay_frames;
    };
    const Partial partials[] = {{1.0, 1.0, 900.0}, {2.0, 0.45, 520.0}, {3.0, 0.25, 330.0},
                                {4.16, 0.22, 220.0}, {5.43, 0.15, 140.0}};
    std::vector<double> wave(2400);
    for (const Partial& partial : partials) {
        Decay decay = decay_over(partial.decay_frames);
        for (size_t n = 0; n < wave.size(); ++n)
            wave[n] += partial.level * decay_next(decay) * synth_sine(partial.ratio * static_cast<double>(n) / cycle);
    }
    fade_tail(wave, 400);
    return sample_of(INSTRUMENT_BELL, wave, -12);
}

}  // namespace

uint8_t instrument_default_volume(uint8_t instrument) { return looks[instrument - 1].volume; }

std::vector<XmInstrument> song_instruments() {
    const XmSample samples[SONG_INSTRUMENT_COUNT] = {make_kick(), make_snare(), make_rim(),  make_hat(),
                                                     make_bass(), make_lead(),  make_pad(), make_bell()};
    std::vector<XmInstrument> instruments;
    for (int i = 0; i < SONG_INSTRUMENT_COUNT; ++i) {
        instruments.push_back(xm_one_sample_instrument(samples[i]));
        instruments.back().name = looks[i].name;
    }
    return instruments;
}
