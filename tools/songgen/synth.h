// Sound synthesis primitives of the song generator: a sine table, white
// noise, one-pole filters, exponential decays and the 8-bit quantiser. They
// use only integer arithmetic and the additions, multiplications, divisions
// and square roots of doubles (no library transcendentals), so that every run
// on every machine writes the same bytes. Generator thread only.
#pragma once
#include <cstdint>
#include <vector>

constexpr double SYNTH_PI = 3.14159265358979323846;

// The player's reference rate: note C-4 of a sample with relative note 0
// plays at 8363 frames per second.
constexpr double C4_RATE = 8363.0;

// sin(2 pi x) for any x, from a 4096-entry table with linear interpolation.
double synth_sine(double cycles);

// White noise in [-1, 1) from a 32-bit xorshift generator.
struct Noise {
    uint32_t state;  // never 0
};
double noise_next(Noise& noise);

// One-pole low-pass filter; the high-pass output is the input minus it.
struct OnePole {
    double coefficient;  // share of the difference taken per frame
    double state;
};
OnePole one_pole(double cutoff_hz, double rate);
double low_pass(OnePole& filter, double input);
double high_pass(OnePole& filter, double input);

// An exponential decay from 1 that falls by 1/e over about `frames` frames
// (factor 1 - 1 / frames per frame); each step gives the level, then lowers it.
struct Decay {
    double level;
    double factor;
};
Decay decay_over(double frames);
double decay_next(Decay& decay);

// A sine whose frequency falls from base + depth toward base as its sweep
// decays; each step gives the value, then advances the phase.
struct SweptSine {
    double phase;  // in cycles
    double base_hz;
    double depth_hz;
    Decay sweep;
};
double swept_sine_next(SweptSine& sine, double rate);

// Ramps the last `frames` values linearly down to silence.
void fade_tail(std::vector<double>& wave, uint32_t frames);

// Scales the wave so that its largest magnitude becomes 127 and rounds it to
// signed 8-bit values (the instruments' levels are set in the patterns).
std::vector<int16_t> quantize8(const std::vector<double>& wave);
