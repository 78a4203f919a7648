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

// Called before start_song by programs that take another song from the
// command line: registers the file callbacks of song/file_source.h for the
// file at `path` (kept by the caller), and start_song then loads the song
// through them instead of the resource, with the same box and silence when it
// does not load. Null: the resource again. In a file of its own
// (song_file_choice.cpp), so that a program that never calls it (intro.exe)
// links none of the file callbacks.
void use_song_file(const char* path);

// Set by use_song_file: start_song keeps the callbacks registered and does
// not register the resource ones.
extern bool start_song_from_file;

// Set before start_song by offline programs that move the sound device
// themselves: the song then starts without the feeder thread
// (playback_start_driven) and the caller runs feeder_poll.
extern bool start_song_driven;

// Stops whatever plays, so that the feeder is gone before the process closes
// its audio device (the Linux shell at exit). Harmless when nothing plays.
void stop_song();
