// songgen: writes the embedded song, composed and synthesised here, to the
// given path (normally resources/song.xm). Main thread.
#include <cstdio>

#include "platform/command_line/command_line.h"
#include "tools/songgen/songgen.h"

namespace {
constexpr const char* USAGE =
    "usage: songgen OUTPUT.xm\n"
    "  Writes the embedded song, composed and synthesised here, to OUTPUT.xm.\n";
}  // namespace

int main(int argc, char** argv) {
    if (answer_common_words(argc, argv, "songgen", USAGE, stdout)) return 0;
    if (argc != 2 || is_option_word(argv[1])) {
        if (argc == 2) std::fprintf(stderr, "songgen: unknown option '%s'\n", argv[1]);
        std::fputs(USAGE, stderr);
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
