// xmtool check: what a song, or the embedded one, would play differently in
// the intro than in a full tracker, one line per kind, and whether its file
// fits the room intro.exe leaves for it. Main thread.
#include <cstdio>
#include <cstring>

#include "song/song.h"
#include "song/xm_loader.h"
#include "tools/song_check/song_check.h"
#include "tools/xmtool/commands.h"

const char* const xmtool_check_details =
    "  Lists what the intro's player plays differently from a full tracker\n"
    "  (FastTracker 2) in FILE, or in the embedded song when no FILE is given:\n"
    "  one line per kind, with how many cells, instruments, patterns or samples\n"
    "  and the first place. Kinds: effects and volume-column commands that are\n"
    "  ignored or played otherwise; instruments whose volume or panning envelope,\n"
    "  auto-vibrato or fade-out is ignored; played patterns that are not 64 rows\n"
    "  (the captions assume 64); the Amiga frequency table; sample volumes above\n"
    "  64. Then the file's size, packed alone by the intro's packer (an estimate\n"
    "  of what it takes in intro.exe, which grows in steps of 512 bytes), against\n"
    "  the room intro.exe leaves for its song.\n"
    "  Orders and rows count from 0, channels and instruments from 1.\n"
    "  Exit status: 0 nothing plays differently and the file fits, 1 something\n"
    "  does, the file packs larger than the room (\"plays as written, but is N\n"
    "  packed bytes over the room\" when that alone), or it is rejected (the\n"
    "  reason is printed), 2 a usage error.\n";

int xmtool_check(int argc, char** argv, FILE* out, FILE* err) {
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
    int32_t over_bytes = 0;
    const bool fits = check_size(file.data(), static_cast<int32_t>(file.size()), &size, &over_bytes);
    std::fprintf(out, "%s\n", size.c_str());
    // The size is no thing that plays differently: the last line says it apart.
    const size_t kinds = findings.size();
    const std::string over = fits ? "" : std::to_string(over_bytes) + " packed bytes over the room";
    if (kinds == 0 && fits)
        std::fprintf(out, "nothing plays differently in the intro\n");
    else if (kinds == 0)
        std::fprintf(out, "plays as written, but is %s\n", over.c_str());
    else
        std::fprintf(out, "%zu kind%s of thing%s play%s differently in the intro%s\n", kinds, kinds == 1 ? "" : "s",
                     kinds == 1 ? "" : "s", kinds == 1 ? "s" : "", fits ? "" : (", and it is " + over).c_str());
    song_free(song);
    return kinds == 0 && fits ? 0 : 1;
}
