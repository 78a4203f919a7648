// libFuzzer target for the voice mixer: any voice set-up in the mixer's range
// mixes within its pass bound and reads nothing outside its sample.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/audio/fuzz/mixer_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failure = run_mixer_case(data, size)) {
        std::fprintf(stderr, "mixer_fuzz: %s\n", failure);
        std::abort();
    }
    return 0;
}
