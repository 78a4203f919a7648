// The configure step's song check (cmake/intro_song.cmake): loads one XM file
// with the player's loader, prints why it is rejected (exit 1) or what would
// play differently and its size against the room in intro.exe (exit 0).
// Built for the host with the song layer alone, so the two platform services
// the song layer names are stood in for here. Main thread.
#include <cstdio>
#include <vector>

#include "platform/message_box.h"
#include "platform/resource.h"
#include "song/memory_source.h"
#include "song/xm_loader.h"
#include "tools/song_check/song_check.h"

int platform_message_box(const char*, const char*, uint32_t) { return BOX_ANSWER_OK; }

const uint8_t* platform_resource_find(const char*, int, int32_t* size) {
    *size = 0;
    return nullptr;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: song_gate FILE.xm\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::printf("%s cannot be read\n", argv[1]);
        return 1;
    }
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    Song* song = memory_source_load(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!song) {
        std::printf("rejected: %s (at byte %d of %d)\n", load_status_text(load_report.status), load_report.position,
                    load_report.size);
        return 1;
    }
    for (const CheckFinding& finding : check_song(song, &load_report))
        std::printf("  plays differently: %s\n", check_line(finding).c_str());
    std::string size;
    check_size(bytes.data(), load_report.size, &size);
    std::printf("  %s\n", size.c_str());
    song_free(song);
    return 0;
}
