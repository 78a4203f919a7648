// Writes the songs that scripts/stages/55-intro-song.sh builds the intro
// with: FOLDER/small.xm, a short song the player takes as it is,
// FOLDER/rejected.xm, which the loader refuses (33 channels), and
// FOLDER/large.xm, the small song with a sample of noise that packs larger
// than the room intro.exe leaves for a song.
// Usage: write_test_songs FOLDER. Single-threaded.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/xm_writer/xm_writer.h"

namespace {

// One 64-row pattern on two channels at speed 3: a looped square with a
// volume slide on one channel, a higher note with vibrato on the other.
XmSong small_song(uint16_t channels) {
    XmSong song;
    song.name = "intro song test";
    song.channel_count = channels;
    song.tempo = 3;
    song.bpm = 150;
    XmPattern pattern = xm_empty_pattern(64);
    pattern.cells.resize(size_t{64} * channels);
    for (int row = 0; row < 64; row += 16) {
        pattern.cells[size_t(row) * channels] = XmCell{49, 1, 0, 0x0A, 0x01};
        pattern.cells[size_t(row + 8) * channels + 1] = XmCell{61, 1, 0x30, 4, 0x46};
    }
    song.patterns.push_back(pattern);
    XmSample square;
    square.loop = 1;
    square.loop_length = 40;
    for (int i = 0; i < 40; ++i) square.frames.push_back(i < 20 ? 70 : -70);
    song.instruments.push_back(xm_one_sample_instrument(square));
    return song;
}

XmSong large_song() {
    XmSong song = small_song(2);
    XmSample noise;
    uint32_t seed = 1;
    for (int i = 0; i < 52000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise.frames.push_back(static_cast<int8_t>(seed >> 24));
    }
    song.instruments.push_back(xm_one_sample_instrument(noise));
    return song;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_test_songs FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!xm_write_file((folder + "/small.xm").c_str(), small_song(2)) ||
        !xm_write_file((folder + "/rejected.xm").c_str(), small_song(33)) ||
        !xm_write_file((folder + "/large.xm").c_str(), large_song())) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
