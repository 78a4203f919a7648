// Prints the row stamped on each output block of the embedded song, block
// after block from the start, one number a line: what heard_row must report
// while a device plays that block. Plays the song on the virtual sound
// device, the ring refilled block by block. Single-threaded.
//
// Usage: row_stamps SECONDS
#include <cstdio>
#include <cstdlib>

#include "audio/output_engine.h"
#include "audio/song_startup.h"
#include "audio/virtual/virtual_device.h"
#include "sequencer/mix_rate.h"
#include "song/song.h"

int main(int argc, char** argv) {
    const double seconds = argc == 2 ? std::atof(argv[1]) : 0.0;
    if (seconds <= 0.0) {
        std::fprintf(stderr, "usage: row_stamps SECONDS\n");
        return 2;
    }
    start_song_driven = true;
    start_song();
    if (!playback_playing()) {
        std::fprintf(stderr, "row_stamps: the song did not start\n");
        return 1;
    }
    const int64_t blocks = static_cast<int64_t>(seconds * mix_rate / output_engine.ring.block_frames) + 1;
    for (int64_t block = 0; block < blocks; ++block) {
        // While the device plays block b, heard_row names the stamp mixed for it.
        std::printf("%d\n", heard_row(current_song));
        virtual_audio_advance(static_cast<uint32_t>(output_engine.ring.block_frames) * 4);
        feeder_poll();
    }
    stop_song();
    return 0;
}
