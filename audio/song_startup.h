// The song start-up: binds the player's operations into the song layer,
// registers the resource callbacks, loads the program's song and starts it.
// Main thread: init_scene runs start_song at its music step.
#pragma once

// song_player_binding: tick = play_tick, stop = playback_stop, busy = busy_flag.
// start_song does it; tools that create songs themselves call it first.
void bind_song_player();

// Binding, set_file_callbacks(resource_...), load_song(), then
// playback_start(current_song); a failed load or start leaves the intro silent.
void start_song();

// Set before start_song by offline programs that move the sound device
// themselves: the song then starts without the feeder thread
// (playback_start_driven) and the caller runs feeder_poll.
extern bool start_song_driven;

// Stops whatever plays, so that the feeder is gone before the process closes
// its audio device (the Linux shell at exit). Harmless when nothing plays.
void stop_song();
