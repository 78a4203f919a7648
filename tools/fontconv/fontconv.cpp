// fontconv: turns an 8 x 16 PC screen font (PSF 1 or 2, with its Unicode
// table) into the intro's 4,096-byte font (see psf_font.h).
// Single-threaded command-line program.
//
// Usage: fontconv INPUT.psf OUTPUT.bin   (uncompressed; zcat a .psf.gz first)
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/command_line/command_line.h"
#include "tools/fontconv/psf_font.h"

namespace {
constexpr const char* USAGE =
    "usage: fontconv INPUT.psf OUTPUT.bin\n"
    "  Turns an 8 x 16 PC screen font (PSF 1 or 2, with its Unicode table,\n"
    "  uncompressed) into the intro's 4,096-byte font.\n";
}  // namespace

int main(int argc, char** argv) {
    if (answer_common_words(argc, argv, "fontconv", USAGE, stdout)) return 0;
    for (int i = 1; i < argc; ++i)
        if (is_option_word(argv[i])) {
            std::fprintf(stderr, "fontconv: unknown option '%s'\n%s", argv[i], USAGE);
            return 2;
        }
    if (argc != 3) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "fontconv: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> file;
    uint8_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) file.insert(file.end(), chunk, chunk + n);
    std::fclose(in);
    uint8_t out[PSF_FONT_BYTES];
    if (!psf_convert(file.data(), file.size(), out)) {
        std::fprintf(stderr, "fontconv: %s is not an 8 x 16 PSF font with a Unicode table\n", argv[1]);
        return 1;
    }
    std::FILE* dest = std::fopen(argv[2], "wb");
    if (!dest || std::fwrite(out, 1, PSF_FONT_BYTES, dest) != PSF_FONT_BYTES || std::fclose(dest) != 0) {
        std::fprintf(stderr, "fontconv: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
