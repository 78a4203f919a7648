// Amiga-style periods from a note and finetune. Thread of play_tick.
#include "sequencer/amiga_period.h"

#include <cmath>

int32_t amiga_period(uint8_t real_note, int8_t finetune) {
    // The pitch in semitones above real note 48, finetune in 128ths of one.
    double semitones = (real_note - 48) + finetune / 128.0;
    // 14317056 / period = 8363 x 2^(semitones / 12), rounded to the nearest period.
    double period = 14317056.0 / (8363.0 * std::exp2(semitones / 12.0));
    int32_t whole = static_cast<int32_t>(period + 0.5);
    return whole < 1 ? 1 : whole;
}
