// Synthesis primitives of the song generator. Generator thread only.
#include "tools/songgen/synth.h"

#include <cmath>

namespace {

// Generates sound one frame at a time from sines, noise, filters and decays, and turns finished
// waves into 8-bit values. The running state sits in structs the caller owns, and each step
// changes it, so stepping one struct twice in a frame advances it twice. A swept sine combines the
// table lookup with a decay that drives its frequency. Fading works on the unrounded wave, so it
// comes before quantising.
constexpr int SINE_TABLE_SIZE = 4096;

// sin(x) for |x| <= pi / 2 by its Taylor series to x^21 (error below 1e-15).
double taylor_sine(double x) {
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int k = 1; k <= 10; ++k) {
        // Each term comes from the last without factorials: k = 1 gives -x^3/6, then k = 2
        // multiplies by -x^2/20 to give x^5/120.
        term = -term * x2 / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sum;
}

struct SineTable {
    // The extra entry repeats entry 0, so interpolating from index 4095 has a right-hand
    // neighbour.
    double values[SINE_TABLE_SIZE + 1];
    SineTable() {
        // Quarter-wave symmetry keeps the series argument within pi / 2.
        for (int i = 0; i <= SINE_TABLE_SIZE; ++i) {
            const int quarter = SINE_TABLE_SIZE / 4;
            const int k = i % SINE_TABLE_SIZE;
            // Entry 1500 folds to 2048 - 1500 = 548, and entry 3500 to -596; both have the same
            // sine as the original angle.
            const int folded = k <= quarter ? k : k <= 3 * quarter ? 2 * quarter - k : k - SINE_TABLE_SIZE;
            values[i] = taylor_sine(2.0 * SYNTH_PI * folded / SINE_TABLE_SIZE);
        }
    }
};

}  // namespace

double synth_sine(double cycles) {
    static const SineTable table;
    // Taking the floor also wraps negative phases forward: -0.25 becomes 0.75.
    const double wrapped = cycles - std::floor(cycles);
    const double position = wrapped * SINE_TABLE_SIZE;
    const int index = static_cast<int>(position);
    const double weight = position - index;
    return table.values[index] + (table.values[index + 1] - table.values[index]) * weight;
}

double noise_next(Noise& noise) {
    // A zero state would stay zero through all three shifts.
    uint32_t x = noise.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noise.state = x;
    // Read as signed, 0x80000000 gives exactly -1.
    return static_cast<int32_t>(x) / 2147483648.0;  // 2^31
}

OnePole one_pole(double cutoff_hz, double rate) {
    // The bilinear-free approximation w / (1 + w), w = 2 pi fc / rate.
    const double w = 2.0 * SYNTH_PI * cutoff_hz / rate;
    return OnePole{w / (1.0 + w), 0.0};
}

double low_pass(OnePole& filter, double input) {
    filter.state += filter.coefficient * (input - filter.state);
    return filter.state;
}

double high_pass(OnePole& filter, double input) { return input - low_pass(filter, input); }

Decay decay_over(double frames) { return Decay{1.0, 1.0 - 1.0 / frames}; }

double decay_next(Decay& decay) {
    const double level = decay.level;
    decay.level *= decay.factor;
    return level;
}

double swept_sine_next(SweptSine& sine, double rate) {
    const double value = synth_sine(sine.phase);
    // Adding up phase keeps the wave continuous while the frequency changes.
    sine.phase += (sine.base_hz + sine.depth_hz * decay_next(sine.sweep)) / rate;
    return value;
}

void fade_tail(std::vector<double>& wave, uint32_t frames) {
    const size_t size = wave.size();
    // The clamp also keeps size - frames from wrapping below zero. Four frames are scaled by 0.75,
    // 0.5, 0.25 and 0.
    if (frames > size) frames = static_cast<uint32_t>(size);
    for (uint32_t k = 0; k < frames; ++k)
        wave[size - frames + k] *= static_cast<double>(frames - 1 - k) / frames;
}

std::vector<int16_t> quantize8(const std::vector<double>& wave) {
    double largest = 0.0;
    for (double value : wave) largest = std::fmax(largest, std::fabs(value));
    // A silent wave gets scale 0 instead of a division by zero.
    const double scale = largest > 0.0 ? 127.0 / largest : 0.0;
    std::vector<int16_t> frames(wave.size());
    for (size_t i = 0; i < wave.size(); ++i) {
        const double rounded = std::floor(wave[i] * scale + 0.5);
        frames[i] = static_cast<int16_t>(rounded > 127.0 ? 127.0 : rounded < -128.0 ? -128.0 : rounded);
    }
    return frames;
}
