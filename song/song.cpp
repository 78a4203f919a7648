// Process-wide song records: the empty stand-ins, the current song and the
// player binding. Written on the main thread at start-up only.
#include "song/song.h"

Sample empty_sample;
Instrument empty_instrument;
Song* current_song = nullptr;
SongPlayerBinding song_player_binding;
