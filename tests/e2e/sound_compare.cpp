// Compares sound a program played (raw signed 16-bit little-endian stereo at
// 44,100 Hz, as the end-to-end checks capture it) with a reference WAV of the
// same song. Finds the offset of the capture, then compares sample by sample;
// when the samples are not identical it tells what the first differing block
// holds (see sound_fault.h), measures what changed (gain, largest difference)
// and compares by correlation instead. Single-threaded.
//
// Usage: sound_compare [--exact] [--continues] [--seconds N] CAPTURE.raw REFERENCE.wav [MIN-CORRELATION]
// Exits 0 when the capture is identical to the reference over the common span,
// or correlates with it at least MIN-CORRELATION (default 0.999) over the whole
// span and at least 1 - 10 x (1 - MIN-CORRELATION) in every block-sized window.
// --exact takes nothing but identity; --seconds N wants at least N seconds in
// common. --continues takes a capture that starts anywhere in the song (a
// player that went on after its sound came back): it is placed by its own
// first sound, found unchanged in the reference, and compared from there.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/e2e/sound_fault.h"

namespace {

constexpr int32_t SOUND_RATE = 44100;
constexpr int32_t ANCHOR_FRAMES = 4096;                 // about 93 ms matched to find the offset
constexpr int32_t SEARCH_FRAMES = SOUND_RATE * 6;       // offsets tried by correlation: 6 s
constexpr int32_t SILENCE_LEVEL = 64;                   // |left| + |right| below this is silence
constexpr int64_t SHOWN_DIFFERENCES = 8;                // differing samples listed one by one
constexpr int32_t WINDOW_FRAMES = FAULT_BLOCK_FRAMES;   // one output block: 44,100 x 20 / 1000 + 3, low 2 bits cleared
constexpr double WINDOW_MIN_LEVEL = 100;                // RMS below which a window is near silence

struct Sound {
    std::vector<int16_t> samples;  // interleaved left, right
    int32_t frames;
};

bool read_file(const char* path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + got);
    std::fclose(file);
    return true;
}

uint32_t read_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void samples_from(const uint8_t* data, size_t bytes, Sound* sound) {
    sound->frames = static_cast<int32_t>(bytes / 4);
    sound->samples.resize(static_cast<size_t>(sound->frames) * 2);
    for (size_t i = 0; i < sound->samples.size(); i++) sound->samples[i] = static_cast<int16_t>(read_u16(data + 2 * i));
}

bool load_raw(const char* path, Sound* sound) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes)) return false;
    samples_from(bytes.data(), bytes.size(), sound);
    return true;
}

// A RIFF WAVE file of 16-bit PCM, stereo, at SOUND_RATE.
bool load_wav(const char* path, Sound* sound) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes) || bytes.size() < 12) return false;
    if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) return false;
    bool format_ok = false;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = read_u32(bytes.data() + at + 4);
        const uint8_t* body = bytes.data() + at + 8;
        const size_t available = bytes.size() - at - 8;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16 && available >= 16) {
            format_ok = read_u16(body) == 1 && read_u16(body + 2) == 2 && read_u32(body + 4) == SOUND_RATE &&
                        read_u16(body + 14) == 16;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (!format_ok) return false;
            samples_from(body, size < available ? size : available, sound);
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

int32_t first_sound(const Sound& sound) {
    for (int32_t f = 0; f < sound.frames; f++)
        if (std::abs(sound.samples[2 * f]) + std::abs(sound.samples[2 * f + 1]) >= SILENCE_LEVEL) return f;
    return -1;
}

SoundView view_of(const Sound& sound) { return SoundView{sound.samples.data(), sound.frames}; }

// The capture frame where the anchor correlates best (left + right summed).
int32_t find_by_correlation(const Sound& capture, const Sound& reference, int32_t anchor, double* best) {
    std::vector<double> key(ANCHOR_FRAMES), line(static_cast<size_t>(capture.frames));
    double key_energy = 0;
    for (int32_t i = 0; i < ANCHOR_FRAMES; i++) {
        key[i] = reference.samples[2 * (anchor + i)] + reference.samples[2 * (anchor + i) + 1];
        key_energy += key[i] * key[i];
    }
    for (int32_t f = 0; f < capture.frames; f++) line[f] = capture.samples[2 * f] + capture.samples[2 * f + 1];
    int32_t best_at = -1;
    *best = -2;
    const int32_t last = capture.frames - ANCHOR_FRAMES;
    for (int32_t f = 0; f <= last && f <= anchor + SEARCH_FRAMES; f++) {
        double dot = 0, energy = 0;
        for (int32_t i = 0; i < ANCHOR_FRAMES; i++) {
            dot += key[i] * line[f + i];
            energy += line[f + i] * line[f + i];
        }
        if (energy <= 0) continue;
        const double score = dot / std::sqrt(key_energy * energy);
        if (score > *best) {
            *best = score;
            best_at = f;
        }
    }
    return best_at;
}

struct Agreement {
    double correlation;  // Pearson's, over both channels
    double gain;         // capture level over reference level
    double level;        // RMS of the reference
};

// How the capture agrees with the reference over reference frames [begin, end).
Agreement agreement_of(const Sound& capture, const Sound& reference, int32_t offset, int32_t begin, int32_t end) {
    double dot = 0, capture_energy = 0, reference_energy = 0, capture_sum = 0, reference_sum = 0;
    for (int64_t i = 2 * static_cast<int64_t>(begin); i < 2 * static_cast<int64_t>(end); i++) {
        const double r = reference.samples[i];
        const double c = capture.samples[i + 2 * static_cast<int64_t>(offset)];
        dot += r * c;
        capture_energy += c * c;
        reference_energy += r * r;
        capture_sum += c;
        reference_sum += r;
    }
    const double n = 2.0 * (end - begin);
    const double covariance = dot - capture_sum * reference_sum / n;
    const double spread = std::sqrt((capture_energy - capture_sum * capture_sum / n) *
                                    (reference_energy - reference_sum * reference_sum / n));
    Agreement a{};
    a.correlation = spread > 0 ? covariance / spread : 0;
    a.gain = reference_energy > 0 ? std::sqrt(capture_energy / reference_energy) : 0;
    a.level = std::sqrt(reference_energy / n);
    return a;
}

double seconds_of(int32_t frames) { return frames / double(SOUND_RATE); }

// Says where the first differing block is and what it holds.
void report_fault(const SoundFault& fault) {
    std::printf("sound: first differing block %d (reference frames %d-%d, %.3f s; ring block %d), from frame %d:\n",
                fault.block, fault.block_begin, fault.block_begin + FAULT_BLOCK_FRAMES - 1,
                seconds_of(fault.block_begin), fault.block % (FAULT_RING_FRAMES / FAULT_BLOCK_FRAMES), fault.frame);
    const char* after = fault.identical_after ? "identical from there to the end" : "not identical after it either";
    switch (fault.kind) {
        case FAULT_STALE:
            std::printf("sound:   a stale block: %d of its %d frames from there hold the sound of one ring "
                        "(%d frames, %.3f s) earlier, played again before it was refilled\n",
                        fault.stale_frames, fault.compared, FAULT_RING_FRAMES, seconds_of(FAULT_RING_FRAMES));
            break;
        case FAULT_GAP:
            std::printf("sound:   a gap: %d frames (%.1f ms, %d of them silent) pushed in before the song goes on; "
                        "%s\n",
                        fault.length, 1000 * seconds_of(fault.length), fault.zero_frames, after);
            break;
        case FAULT_SKIP:
            std::printf("sound:   a skip: %d frames (%.1f ms) of the song left out; %s\n", fault.length,
                        1000 * seconds_of(fault.length), after);
            break;
        default:
            std::printf("sound:   other sound: largest difference %d in the block, no ring-old frames, no gap or "
                        "skip within 10 s\n",
                        fault.largest);
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool exact = false;
    bool continues = false;
    int32_t min_seconds = 1;
    const char* paths[3] = {nullptr, nullptr, nullptr};
    int path_count = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--exact") == 0) {
            exact = true;
        } else if (std::strcmp(argv[i], "--continues") == 0) {
            continues = true;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            min_seconds = std::atoi(argv[++i]);
        } else if (path_count < 3) {
            paths[path_count++] = argv[i];
        } else {
            path_count = 4;
        }
    }
    if (path_count < 2 || path_count > 3 || min_seconds < 1) {
        std::fprintf(stderr,
                     "usage: sound_compare [--exact] [--continues] [--seconds N] CAPTURE.raw REFERENCE.wav "
                     "[MIN-CORRELATION]\n");
        return 2;
    }
    const double min_correlation = path_count == 3 ? std::atof(paths[2]) : 0.999;
    // Each window may stray ten times as far as the whole.
    const double min_window_correlation = 1 - 10 * (1 - min_correlation);
    Sound capture{}, reference{};
    if (!load_raw(paths[0], &capture)) {
        std::fprintf(stderr, "sound_compare: cannot read %s\n", paths[0]);
        return 1;
    }
    if (!load_wav(paths[1], &reference)) {
        std::fprintf(stderr, "sound_compare: %s is not a 16-bit stereo 44,100 Hz WAV\n", paths[1]);
        return 1;
    }
    std::printf("sound: capture %d frames (%.2f s), reference %d frames (%.2f s)\n", capture.frames,
                capture.frames / double(SOUND_RATE), reference.frames, reference.frames / double(SOUND_RATE));
    // A device that has stopped may still hand the sound card a buffer or two of
    // zeros before it is closed (SDL does, while paused): that is the player
    // being quiet after the song, not a fault in what it played.
    int32_t quiet_tail = 0;
    while (capture.frames > 0 && capture.samples[2 * capture.frames - 2] == 0 &&
           capture.samples[2 * capture.frames - 1] == 0) {
        capture.frames--;
        quiet_tail++;
    }
    if (quiet_tail > 0)
        std::printf("sound: %d frames of silence after the last sound of the capture left out\n", quiet_tail);
    const int32_t anchor = first_sound(reference);
    if (anchor < 0 || anchor + ANCHOR_FRAMES > reference.frames) {
        std::printf("sound: FAIL the reference is silent\n");
        return 1;
    }
    if (first_sound(capture) < 0) {
        std::printf("sound: FAIL the capture is silent\n");
        return 1;
    }
    int32_t at = -1;
    if (continues) {
        // The capture's first sound, as the reference has it.
        const int32_t heard = first_sound(capture);
        if (heard + ANCHOR_FRAMES > capture.frames) {
            std::printf("sound: FAIL less than %d frames of sound in the capture\n", ANCHOR_FRAMES);
            return 1;
        }
        const int32_t found = sound_find(view_of(reference), 0, reference.frames - ANCHOR_FRAMES,
                                         capture.samples.data() + 2 * heard, ANCHOR_FRAMES);
        if (found < 0) {
            std::printf("sound: FAIL the capture's first sound (capture frame %d) is nowhere in the reference\n",
                        heard);
            return 1;
        }
        std::printf("sound: the capture's first sound (capture frame %d) is reference frame %d (%.3f s)\n", heard,
                    found, found / double(SOUND_RATE));
        at = heard;
        // Compared from the reference's frame of that sound on.
        reference.samples.erase(reference.samples.begin(), reference.samples.begin() + 2 * static_cast<int64_t>(found));
        reference.frames -= found;
    } else {
        at = sound_find(view_of(capture), 0, capture.frames, reference.samples.data() + 2 * anchor, ANCHOR_FRAMES);
    }
    const bool exact_anchor = at >= 0;
    if (!exact_anchor) {
        double score = 0;
        at = find_by_correlation(capture, reference, anchor, &score);
        std::printf("sound: no exact copy of the reference's first sound; best match %.5f\n", score);
        if (at < 0) {
            std::printf("sound: FAIL no offset found\n");
            return 1;
        }
    }
    // offset: capture frame = reference frame + offset.
    const int32_t offset = continues ? at : at - anchor;
    const int32_t begin = offset < 0 ? -offset : 0;
    int32_t end = capture.frames - offset;
    if (end > reference.frames) end = reference.frames;
    std::printf("sound: reference frame 0 is capture frame %d (%.3f s); comparing %d frames (%.2f s)\n", offset,
                offset / double(SOUND_RATE), end - begin, (end - begin) / double(SOUND_RATE));
    if (end - begin < min_seconds * SOUND_RATE) {
        std::printf("sound: FAIL less than %d s in common\n", min_seconds);
        return 1;
    }
    int64_t different = 0, first_difference = -1;
    int32_t largest = 0;
    const int64_t count = 2 * static_cast<int64_t>(end - begin);
    for (int64_t i = 2 * static_cast<int64_t>(begin); i < 2 * static_cast<int64_t>(end); i++) {
        const int32_t r = reference.samples[i];
        const int32_t c = capture.samples[i + 2 * static_cast<int64_t>(offset)];
        if (r == c) continue;
        if (first_difference < 0) first_difference = i / 2;
        if (different < SHOWN_DIFFERENCES)
            std::printf("sound: reference frame %lld %s: %d, played %d\n", static_cast<long long>(i / 2),
                        i % 2 ? "right" : "left", r, c);
        different++;
        if (std::abs(r - c) > largest) largest = std::abs(r - c);
    }
    if (different == 0) {
        std::printf("sound: ok identical sample by sample\n");
        return 0;
    }
    const Agreement whole = agreement_of(capture, reference, offset, begin, end);
    std::printf("sound: %lld of %lld samples differ, first at reference frame %lld (%.3f s), largest difference %d, "
                "level capture/reference %.4f\n",
                static_cast<long long>(different), static_cast<long long>(count),
                static_cast<long long>(first_difference), first_difference / double(SOUND_RATE), largest, whole.gain);
    report_fault(sound_fault_of(view_of(capture), view_of(reference), offset));
    if (exact) {
        std::printf("sound: FAIL not identical, and nothing else is taken\n");
        return 1;
    }
    // A changed block (a stale one, say) hardly moves the whole span's figure,
    // so every window that is not near silence must agree too.
    double worst = 1;
    int32_t worst_at = begin;
    for (int32_t w = begin; w + WINDOW_FRAMES <= end; w += WINDOW_FRAMES) {
        const Agreement window = agreement_of(capture, reference, offset, w, w + WINDOW_FRAMES);
        if (window.level >= WINDOW_MIN_LEVEL && window.correlation < worst) {
            worst = window.correlation;
            worst_at = w;
        }
    }
    const bool ok = whole.correlation >= min_correlation && worst >= min_window_correlation;
    std::printf("sound: %s correlation %.6f (at least %.4f wanted); worst %d-frame window %.6f at reference frame %d "
                "(%.3f s; at least %.4f wanted)\n",
                ok ? "ok" : "FAIL", whole.correlation, min_correlation, WINDOW_FRAMES, worst, worst_at,
                worst_at / double(SOUND_RATE), min_window_correlation);
    return ok ? 0 : 1;
}
