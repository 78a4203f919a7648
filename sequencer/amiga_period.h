// The period of a note in songs without the linear frequency table: an
// Amiga-style period p that plays at 14317056 / p Hz. Called by the row work
// on the thread that runs play_tick.
#pragma once
#include <cstdint>

// Real note 48 (cell note 49, relative note 0) with finetune 0 plays at
// 8363 Hz; a semitone is a factor 2^(1/12) and finetune counts 128ths of a
// semitone, as in the linear table. Never below 1.
int32_t amiga_period(uint8_t real_note, int8_t finetune);
