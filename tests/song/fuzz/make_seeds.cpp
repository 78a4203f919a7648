// Writes the fuzz seed files (XM songs made with the writer) into a folder:
// make_seeds DIR. Run by hand when the seeds should change; single-threaded.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/song/xm_fixtures.h"

// Derives three songs from the small fixture song, keeps the plain one as a fourth, and writes
// them into the folder given as the argument. Writing stops at the first song that fails, so
// earlier ones may already be on disk. The exit status is 2 for a wrong argument count, 1 for a
// failed write and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    XmSong small = xm_small_song();

    XmSong wide = xm_small_song();
    wide.channel_count = 32;
    wide.orders = {0, 1, 2, 1};
    wide.restart_position = 2;
    XmPattern busy = xm_empty_pattern(8);
    // The 256 cells carry notes 1 to 97, so cell 96 holds the key-off value 97, and the parameter
    // runs from 0 to 255 without wrapping.
    for (int k = 0; k < 8 * 32; ++k)
        busy.cells.push_back(XmCell{uint8_t(1 + k % 97), uint8_t(k % 3), uint8_t(0x10 + k % 0x41),
                                    uint8_t(k % 16), uint8_t(k)});
    wide.patterns.push_back(busy);

    XmSong many = xm_small_song();
    XmInstrument sixteen;
    for (int j = 0; j < 16; ++j) {
        XmSample sample = xm_sample_of(std::vector<int16_t>(size_t(3 + j), int16_t(j * 1000)), j % 2 ? 16 : 8);
        // Loop types 0 to 3 meet lengths 0 to 2: sample 3 has both loop bits with a length of 0.
        sample.loop = uint8_t(j % 4);
        sample.loop_start = 1;
        sample.loop_length = uint32_t(j % 3);
        sixteen.samples.push_back(sample);
        sixteen.note_map[j] = uint8_t(j);
    }
    sixteen.volume_point_count = 3;
    sixteen.volume_type = 1;
    sixteen.fadeout = 0x8001;
    many.instruments.push_back(sixteen);
    many.orders = {0, 5};  // names patterns the file lacks

    XmSong odd = xm_small_song();
    odd.header_size = 280;
    odd.instruments[0].header_size = 270;
    odd.patterns[0].packing = XM_EMPTY;
    odd.patterns.push_back(xm_empty_pattern(0));

    const struct {
        const char* name;
        const XmSong& song;
    } seeds[] = {{"small.xm", small}, {"wide.xm", wide}, {"many_samples.xm", many}, {"odd_sizes.xm", odd}};
    for (const auto& seed : seeds)
        if (!xm_write_file((dir + "/" + seed.name).c_str(), seed.song)) {
            std::perror(seed.name);
            return 1;
        }
    return 0;
}
