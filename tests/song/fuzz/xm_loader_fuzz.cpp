// libFuzzer target for the XM loader: any bytes load or are rejected; a
// loaded song keeps its loops inside its samples, and every cell and frame
// it declares can be read.
#include <cstdint>
#include <cstdlib>

#include "song/memory_source.h"
#include "song/xm_loader.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Reads every cell and every frame plus its slack, so that the sanitizer
// sees any buffer smaller than its record says.
void walk(const Song* song) {
    unsigned sum = 0;
    for (int32_t i = 0; i < song->pattern_count; ++i) {
        const Pattern& pattern = song->patterns[i];
        require(pattern.row_count > 0 && pattern.row_count <= MAX_ROWS);
        for (int32_t k = 0; k < pattern.row_count * song->channel_count; ++k) sum += pattern.cells[k].note;
    }
    for (int32_t i = 0; i < song->instrument_count; ++i) {
        const Instrument& instrument = song->instruments[i];
        require(instrument.sample_count >= 0 && instrument.sample_count <= MAX_SAMPLES);
        for (int32_t j = 0; j < instrument.sample_count; ++j) {
            const Sample* sample = instrument.samples[j];
            require(sample->loop_start >= 0 && sample->loop_length >= 0);
            require(uint64_t(sample->loop_start) + uint32_t(sample->loop_length) <= sample->length);
            require((sample->data == nullptr) == (sample->length == 0));
            for (uint32_t k = 0; sample->data && k < sample->length + 8; ++k) sum += uint16_t(sample->data[k]);
        }
    }
    volatile unsigned sink = sum;
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    Song* song = memory_source_load(data, static_cast<int32_t>(size));
    require((song != nullptr) == (load_report.status == LOAD_OK));
    if (song) walk(song);
    song_free(song);
    return 0;
}
