// songgen: writes the embedded song, composed and synthesised here, to the
// given path (normally resources/song.xm). Main thread.
#include <cstdio>

#include "tools/songgen/songgen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: songgen OUTPUT.xm\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = song_file();
    FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes\n", argv[1], bytes.size());
    return 0;
}
