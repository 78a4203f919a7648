// The mixer fuzz target's reproducers (fuzz/regressions/), each run as its
// own case through the same checks; the sanitizer builds catch their reads.
// Single-threaded.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/audio/fuzz/mixer_case.h"

namespace {
std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

TEST(MixerFuzzRegressions, EveryReproducerMixesWithinBounds) {
    const std::string dir = REGRESSIONS_DIR;
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty()) << dir;
    for (const std::string& name : names) {
        const std::vector<uint8_t> bytes = read_file(dir + "/" + name);
        const char* failure = run_mixer_case(bytes.data(), bytes.size());
        EXPECT_STREQ(failure ? failure : "none", "none") << name;
    }
}
}  // namespace
