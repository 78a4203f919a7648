// xmtool check: what a song, or the embedded one, would play differently in
// the intro than in a full tracker, one line per kind, and whether its file
// fits the room intro.exe leaves for it. Main thread.
#include <cstdio>
#include <cstring>

#include "song/song.h"
#include "song/xm_loader.h"
#include "tools/song_check/song_check.h"
#include "tools/xmtool/commands.h"

namespace {
constexpr const char* HELP =
    "usage: xmtool check [FILE]\n"
    "  Lists what the intro's player plays differently from a full tracker\n"
    "  (FastTracker 2) in FILE, or in the embedded song when no FILE is given:\n"
    "  one line per kind, with how many cells, instruments, patterns or samples\n"
    "  and the first place. Kinds: effects and volume-column commands that are\n"
    "  ignored or played otherwise; instruments whose volume or panning envelope,\n"
    "  auto-vibrato or fade-out is ignored; played patterns that are not 64 rows\n"
    "  (the captions assume 64); the Amiga frequency table; sample volumes above\n"
    "  64; a file that packs larger than the room intro.exe leaves for its song\n"
    "  (packed alone by the intro's packer: an estimate of what it takes in\n"
    "  intro.exe, which grows in steps of 512 bytes).\n"
    "  Orders and rows count from 0, channels and instruments from 1.\n"
    "  Exit status: 0 nothing plays differently, 1 something does or the file is\n"
    "  rejected (the reason is printed), 2 a usage error.\n";
}  // namespace

int xmtool_check(int argc, char** argv, FILE* out, FILE* err) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(HELP, out);
        return 0;
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-' && argv[1][1] != 0)) {
        std::fprintf(err, "usage: xmtool check [FILE]  (see xmtool check --help)\n");
        return 2;
    }
    const char* path = argc == 2 ? argv[1] : nullptr;
    std::vector<uint8_t> file;
    Song* song = xmtool_load_song(path, err, &file);
    if (!song) return 1;
    const std::vector<CheckFinding> findings = check_song(song, &load_report);
    for (const CheckFinding& finding : findings) std::fprintf(out, "%s\n", check_line(finding).c_str());
    std::string size;
    const bool fits = check_size(file.data(), static_cast<int32_t>(file.size()), &size);
    std::fprintf(out, "%s\n", size.c_str());
    const size_t kinds = findings.size() + (fits ? 0 : 1);
    if (kinds == 0)
        std::fprintf(out, "nothing plays differently in the intro\n");
    else
        std::fprintf(out, "%zu kind%s of thing%s play%s differently in the intro\n", kinds, kinds == 1 ? "" : "s",
                     kinds == 1 ? "" : "s", kinds == 1 ? "s" : "");
    song_free(song);
    return kinds == 0 ? 0 : 1;
}
