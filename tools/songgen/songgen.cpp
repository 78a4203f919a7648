// Assembles the embedded song from the score and the instruments. Generator
// thread only.
#include "tools/songgen/songgen.h"

#include "tools/songgen/instruments.h"
#include "tools/songgen/score.h"

XmSong song_description() {
    SongScore score = song_score();
    XmSong song;
    song.name = "k-trimbo";
    song.tracker = "songgen";
    song.restart_position = score.restart_position;
    song.channel_count = SONG_CHANNELS;
    song.flags = 1;  // linear frequency table
    song.tempo = SONG_TEMPO;
    song.bpm = SONG_BPM;
    song.orders = score.orders;
    song.patterns = score.patterns;
    song.instruments = song_instruments();
    return song;
}

std::vector<uint8_t> song_file() { return xm_write(song_description()); }
