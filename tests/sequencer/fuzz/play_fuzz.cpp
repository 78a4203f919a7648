// libFuzzer target for the sequencer: any bytes the loader accepts play for
// a few thousand ticks with the channels, voices and position in range.
#include <cstdint>
#include <cstdlib>

#include "song/memory_source.h"
#include "song/xm_loader.h"
#include "tests/sequencer/play_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    Song* song = memory_source_load(data, static_cast<int32_t>(size));
    if (song == nullptr) return 0;
    if (play_checked(song, 3000) >= 0) std::abort();
    song_free(song);
    return 0;
}
