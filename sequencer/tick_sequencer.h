// The tick operation: moves the song on by one tick, playing a new row on
// the first tick of each row and running the effects on the others. Called
// through Song.tick_handler by the block fill, on the thread that fills
// blocks (the main thread while playback is primed, then the feeder thread).
#pragma once
#include "song/song.h"

void play_tick(Song* song);
