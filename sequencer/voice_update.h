// The channel-to-voice update: starts a note (on the twin voice while the
// current one still sounds), sets the voice level and the left and right
// targets, and turns the period into a frequency and a 32.32 step. Runs on
// the thread that runs play_tick.
#pragma once
#include "sequencer/channel.h"

// Carries the channel into its voice as Channel.flags asks; the sample is the
// one chosen for this tick and is used only when a note starts.
void update_voice(Channel* channel, Sample* sample, const Song* song);

// The slot that takes over from voice slot `index` when a note starts while
// it still sounds: n + 32 for n below 32, n - 32 otherwise.
int32_t twin_voice(int32_t index);
