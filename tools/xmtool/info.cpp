// xmtool info: the header, the patterns' row counts and each instrument's
// samples of one song. Main thread.
#include <cstdio>

#include "platform/command_line/command_line.h"
#include "song/song.h"
#include "song/song_file.h"
#include "song/xm_loader.h"
#include "tools/xmtool/commands.h"

namespace {

// Prints a readable summary of one song: its header values, the row count of each pattern, and the
// samples of each instrument. The command loads the song, prints where it came from, walks the
// loaded structure and then frees it. File size and stored sample widths come from the shared load
// report, so the report must still describe this song when printing starts.
const char* loop_kind(uint8_t loop_mode) {
    switch (loop_mode) {
        case LOOP_FORWARD: return "forward loop";
        case LOOP_PINGPONG: return "ping-pong loop";
        default: return "no loop";
    }
}

void print_song(const Song* song, FILE* out) {
    std::fprintf(out, "channels: %d\n", song->channel_count);
    std::fprintf(out, "orders: %d (restart at %d):", song->song_length, song->restart_position);
    for (int i = 0; i < song->song_length; ++i) std::fprintf(out, " %d", song->order_table[i]);
    std::fprintf(out, "\npatterns: %d (%d used)\n", song->pattern_count, song->used_patterns);
    std::fprintf(out, "instruments: %d\n", song->instrument_count);
    std::fprintf(out, "flags: 0x%04x (%s frequency table)\n", song->flags,
                 (song->flags & SONG_FLAG_LINEAR) ? "linear" : "Amiga");
    std::fprintf(out, "tempo: %d\nbpm: %d\n", song->default_speed, song->default_bpm);
    for (int i = 0; i < song->pattern_count; ++i)
        std::fprintf(out, "pattern %d: %d rows\n", i, song->patterns[i].row_count);
    for (int i = 0; i < song->instrument_count; ++i) {
        const Instrument& instrument = song->instruments[i];
        // Instruments without samples get a line too, so the printed numbers stay in step with the
        // song's own. Instruments count from 1 here, patterns and samples from 0.
        if (instrument.sample_count == 0) {
            std::fprintf(out, "instrument %d: no samples\n", i + 1);
            continue;
        }
        std::fprintf(out, "instrument %d: %d sample%s\n", i + 1, instrument.sample_count,
                     instrument.sample_count == 1 ? "" : "s");
        for (int j = 0; j < instrument.sample_count; ++j) {
            const Sample* sample = instrument.samples[j];
            // The width printed is the one recorded at loading, found by the same instrument and
            // sample indices.
            std::fprintf(out, "  sample %d: %u frames, %d-bit, %s", j, sample->length,
                         load_report.file_bits[i][j], loop_kind(sample->loop_mode));
            if (sample->loop_mode != LOOP_NONE)
                std::fprintf(out, " from %d, %d frames", sample->loop_start, sample->loop_length);
            std::fprintf(out, "\n");
        }
    }
}

}  // namespace

int xmtool_info(int argc, char** argv, FILE* out, FILE* err) {
    if (argc > 2 || (argc == 2 && is_option_word(argv[1]))) {
        if (argc == 2) std::fprintf(err, "xmtool info: unknown option '%s'\n", argv[1]);
        std::fprintf(err, "usage: xmtool info [FILE]\n");
        return 2;
    }
    const char* path = argc == 2 ? argv[1] : nullptr;
    Song* song = xmtool_load_song(path, err);
    if (!song) return 1;
    if (path)
        std::fprintf(out, "file: %s (%d bytes)\n", path, load_report.size);
    else
        std::fprintf(out, "file: embedded song (resource \"XM\" %d, %d bytes)\n", SONG_RESOURCE_ID, load_report.size);
    print_song(song, out);
    song_free(song);
    return 0;
}
