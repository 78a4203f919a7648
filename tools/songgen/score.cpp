// The composition, in A minor at 16 rows a bar (four bars a pattern). The
// main progression is Am F C G, the break's Dm Am F E and the turnaround's
// Am F G E, whose E leads back into the loop. Channel 0 plays its drums on
// exactly the rows of the "rk27" caption beat; channel 1 sounds on every
// other caption row (a bell figure or accented hats) and keeps the hats
// going afterwards; channel 2 is the bass on the chord roots; channel 3
// swells a pad (volume slides) or plays the lead with arpeggios on chord
// tones and vibrato on held notes. Generator thread only.
#include "tools/songgen/score.h"

#include "tools/songgen/instruments.h"

namespace {

constexpr uint8_t note_of(int octave, int semitone) { return static_cast<uint8_t>(12 * octave + semitone + 1); }

constexpr uint8_t C4 = note_of(4, 0), D4 = note_of(4, 2), E4 = note_of(4, 4), F4 = note_of(4, 5),
                  G4 = note_of(4, 7), GS4 = note_of(4, 8), A4 = note_of(4, 9), B4 = note_of(4, 11);
constexpr uint8_t C5 = C4 + 12, D5 = D4 + 12, E5 = E4 + 12, F5 = F4 + 12, G5 = G4 + 12, A5 = A4 + 12,
                  B5 = B4 + 12, C6 = C5 + 12, D6 = D5 + 12;
constexpr uint8_t REST = 0;
constexpr uint8_t FILE_KEY_OFF = 97;  // the file's key-off note

constexpr uint8_t EFFECT_ARPEGGIO = 0x0;
constexpr uint8_t EFFECT_VIBRATO = 0x4;
constexpr uint8_t EFFECT_VIBRATO_SLIDE = 0x6;
constexpr uint8_t EFFECT_VOLUME_SLIDE = 0xA;

constexpr uint8_t ROWS_PER_BAR = 16;

struct Chord {
    uint8_t root;   // in octave 4
    uint8_t third;  // 3 minor, 4 major
};

constexpr Chord AM{A4, 3}, DM{D4, 3}, F_MAJOR{F4, 4}, C_MAJOR{C4, 4}, G_MAJOR{G4, 4}, E_MAJOR{E4, 4};
const Chord PROGRESSION_MAIN[4] = {AM, F_MAJOR, C_MAJOR, G_MAJOR};
const Chord PROGRESSION_BREAK[4] = {DM, AM, F_MAJOR, E_MAJOR};
const Chord PROGRESSION_TURN[4] = {AM, F_MAJOR, G_MAJOR, E_MAJOR};

// Degree 0 root, 1 third, 2 fifth, 3 the octave above the root.
uint8_t chord_tone(Chord chord, int degree) {
    const uint8_t steps[4] = {0, chord.third, 7, 12};
    return static_cast<uint8_t>(chord.root + steps[degree]);
}

bool in_chord(Chord chord, int note) {
    const int step = ((note - chord.root) % 12 + 12) % 12;
    return step == 0 || step == chord.third || step == 7;
}

// The arpeggio over a chord tone: the next two chord tones above it, as the
// two semitone offsets of effect 0.
uint8_t arpeggio_over(Chord chord, int note) {
    int offsets[2] = {0, 0};
    int found = 0;
    for (int k = 1; k <= 12 && found < 2; ++k)
        if (in_chord(chord, note + k)) offsets[found++] = k;
    return static_cast<uint8_t>(offsets[0] << 4 | offsets[1]);
}

// The caption rows this song is laid out for.
const uint8_t DRUM_ROWS[] = {0, 3, 8, 11, 15, 16, 19, 24, 27, 32, 35, 39, 40, 43, 48, 51, 56, 59, 61, 62};
const uint8_t ACCENT_ROWS[] = {1, 2, 4, 5, 6, 7, 9, 10, 12, 14, 18, 20};
// The bell figure on the accent rows, as chord degrees.
const uint8_t FIGURE_DEGREES[] = {0, 1, 2, 1, 3, 2, 1, 2, 3, 2, 0, 1};
static_assert(sizeof(FIGURE_DEGREES) == sizeof(ACCENT_ROWS));
// The hats after the accents: the even rows from 22 that carry no drum.
const uint8_t HAT_ROWS[] = {22, 26, 28, 30, 34, 36, 38, 42, 44, 46, 50, 52, 54, 58, 60};

enum DrumStyle : uint8_t { DRUMS_SOFT, DRUMS_KICKS, DRUMS_FULL, DRUMS_BREAK, DRUMS_FILL };
enum AccentStyle : uint8_t { ACCENTS_BELL_ECHO, ACCENTS_BELL_HATS, ACCENTS_HATS };
enum BassStyle : uint8_t { BASS_NONE, BASS_LONG, BASS_GROOVE, BASS_PULSE };
enum TopStyle : uint8_t { TOP_PAD, TOP_LEAD, TOP_LEAD_ARPEGGIO };

// One melody note (REST for silence) and the rows it lasts.
struct Tone {
    uint8_t note;
    uint8_t rows;
};

// Each melody fills 64 rows, one line per bar.
const Tone MELODY_A[] = {
    {A4, 3}, {C5, 3}, {E5, 6}, {D5, 2}, {C5, 2},
    {F5, 6}, {E5, 2}, {C5, 4}, {A4, 4},
    {G4, 3}, {C5, 3}, {E5, 6}, {G5, 4},
    {F5, 3}, {E5, 3}, {D5, 6}, {B4, 2}, {D5, 2},
    {REST, 0}};
const Tone MELODY_B[] = {
    {A5, 6}, {G5, 2}, {E5, 4}, {C5, 4},
    {F5, 3}, {E5, 3}, {C5, 6}, {A4, 4},
    {E5, 3}, {G5, 3}, {C6, 6}, {B5, 2}, {G5, 2},
    {D6, 6}, {B5, 2}, {G5, 4}, {REST, 4},
    {REST, 0}};
const Tone MELODY_C[] = {
    {A5, 8}, {G5, 2}, {E5, 2}, {C5, 4},
    {F5, 8}, {E5, 2}, {C5, 2}, {A4, 4},
    {C6, 8}, {B5, 2}, {G5, 2}, {E5, 4},
    {B5, 8}, {A5, 4}, {G5, 4},
    {REST, 0}};
const Tone MELODY_TURN[] = {
    {E5, 6}, {D5, 2}, {C5, 4}, {B4, 4},
    {C5, 6}, {A4, 2}, {F4, 4}, {A4, 4},
    {B4, 6}, {D5, 2}, {G5, 4}, {F5, 4},
    {E5, 8}, {D5, 2}, {B4, 2}, {GS4, 4},
    {REST, 0}};

struct PatternPlan {
    DrumStyle drums;
    AccentStyle accents;
    BassStyle bass;
    TopStyle top;
    const Chord* chords;  // one per bar
    const Tone* melody;   // for the lead; ends with a zero-length tone
    int8_t transpose;     // of the melody, in semitones
};

const PatternPlan PLANS[] = {
    {DRUMS_SOFT, ACCENTS_BELL_ECHO, BASS_NONE, TOP_PAD, PROGRESSION_MAIN, nullptr, 0},           // 0 intro
    {DRUMS_KICKS, ACCENTS_HATS, BASS_LONG, TOP_PAD, PROGRESSION_MAIN, nullptr, 0},               // 1 build-up
    {DRUMS_FULL, ACCENTS_HATS, BASS_GROOVE, TOP_PAD, PROGRESSION_MAIN, nullptr, 0},              // 2 build-up
    {DRUMS_FULL, ACCENTS_BELL_HATS, BASS_GROOVE, TOP_LEAD, PROGRESSION_MAIN, MELODY_A, 0},       // 3 theme
    {DRUMS_FULL, ACCENTS_BELL_HATS, BASS_GROOVE, TOP_LEAD, PROGRESSION_MAIN, MELODY_B, 0},       // 4 answer
    {DRUMS_FULL, ACCENTS_BELL_HATS, BASS_GROOVE, TOP_LEAD_ARPEGGIO, PROGRESSION_MAIN, MELODY_C, 0},  // 5
    {DRUMS_BREAK, ACCENTS_BELL_ECHO, BASS_LONG, TOP_PAD, PROGRESSION_BREAK, nullptr, 0},         // 6 break
    {DRUMS_FILL, ACCENTS_BELL_HATS, BASS_PULSE, TOP_PAD, PROGRESSION_BREAK, nullptr, 0},         // 7 break
    {DRUMS_FULL, ACCENTS_BELL_HATS, BASS_GROOVE, TOP_LEAD_ARPEGGIO, PROGRESSION_MAIN, MELODY_A, 12},  // 8 return
    {DRUMS_FULL, ACCENTS_HATS, BASS_GROOVE, TOP_LEAD, PROGRESSION_TURN, MELODY_TURN, 0},         // 9 turnaround
};

// Intro, build-up, theme, break, return, turnaround; the loop restarts at the
// build-up, past the intro.
const uint8_t ORDERS[] = {0, 1, 2, 3, 4, 3, 5, 6, 7, 3, 4, 8, 5, 9};
constexpr uint16_t RESTART_POSITION = 1;

struct Grid {
    XmPattern& pattern;
    XmCell& at(int row, SongChannel channel) { return pattern.cells[row * SONG_CHANNELS + channel]; }
};

// A note with its instrument; the volume column stays empty when the volume
// is the instrument's default.
void put_note(XmCell& cell, uint8_t note, uint8_t instrument, uint8_t volume) {
    cell.note = note;
    cell.instrument = instrument;
    cell.volume = volume == instrument_default_volume(instrument) ? 0 : static_cast<uint8_t>(0x10 + volume);
}

void put_effect(XmCell& cell, uint8_t effect, uint8_t parameter) {
    cell.effect = effect;
    cell.parameter = parameter;
}

struct Hit {
    uint8_t instrument;
    uint8_t note;
    uint8_t volume;
};

// The drum on one beat row: kicks on 0, 3 and 11 of each bar, the backbeat on
// 8, and the extra rows 15, 39, 61 and 62 as ghosts and fills.
Hit drum_hit(DrumStyle style, int row) {
    const int beat = row % ROWS_PER_BAR;
    const bool kick = beat == 0 || beat == 3 || beat == 11;
    const bool backbeat = beat == 8;
    switch (style) {
    case DRUMS_SOFT:
        if (beat == 0) return {INSTRUMENT_KICK, C4, 36};
        return {INSTRUMENT_RIM, C4, static_cast<uint8_t>(row >= 61 ? 28 : backbeat ? 24 : 18)};
    case DRUMS_KICKS:
        if (kick) return {INSTRUMENT_KICK, C4, 56};
        if (backbeat) return {INSTRUMENT_RIM, C4, 40};
        if (row == 62) return {INSTRUMENT_SNARE, C4, 40};
        return {INSTRUMENT_RIM, C4, 24};
    case DRUMS_FULL:
        if (kick) return {INSTRUMENT_KICK, C4, 64};
        if (backbeat) return {INSTRUMENT_SNARE, C4, 56};
        if (row == 61) return {INSTRUMENT_SNARE, C4, 36};
        if (row == 62) return {INSTRUMENT_SNARE, C4, 52};
        return {INSTRUMENT_SNARE, C4, 20};
    case DRUMS_BREAK:
        if (beat == 0) return {INSTRUMENT_KICK, C4, 48};
        if (backbeat) return {INSTRUMENT_RIM, C4, 36};
        if (row == 61) return {INSTRUMENT_KICK, G4, 44};  // the kick played higher: toms
        if (row == 62) return {INSTRUMENT_KICK, C5, 48};
        return {INSTRUMENT_RIM, C4, 20};
    case DRUMS_FILL:
        if (kick) return {INSTRUMENT_KICK, C4, 60};
        if (backbeat) return {INSTRUMENT_SNARE, C4, 40};
        if (row == 61) return {INSTRUMENT_SNARE, C4, 48};
        if (row == 62) return {INSTRUMENT_SNARE, C4, 60};
        return {INSTRUMENT_SNARE, C4, 24};
    }
    return {INSTRUMENT_RIM, C4, 24};
}

void write_drums(Grid grid, DrumStyle style) {
    for (uint8_t row : DRUM_ROWS) {
        const Hit hit = drum_hit(style, row);
        put_note(grid.at(row, CHANNEL_DRUMS), hit.note, hit.instrument, hit.volume);
    }
}

// The bell figure on the accent rows, shifted by `offset` rows, in the chord
// of the bar it falls in.
void write_bell_figure(Grid grid, const Chord* chords, int offset, uint8_t loud, uint8_t soft) {
    for (size_t i = 0; i < sizeof(ACCENT_ROWS); ++i) {
        const int row = ACCENT_ROWS[i] + offset;
        const uint8_t note = static_cast<uint8_t>(chord_tone(chords[row / ROWS_PER_BAR], FIGURE_DEGREES[i]) + 12);
        put_note(grid.at(row, CHANNEL_ACCENTS), note, INSTRUMENT_BELL, i % 2 == 0 ? loud : soft);
    }
}

// Hats: the off-beat eighths louder than the sixteenths between them.
void write_hats(Grid grid) {
    for (uint8_t row : HAT_ROWS)
        put_note(grid.at(row, CHANNEL_ACCENTS), C4, INSTRUMENT_HAT, row % 4 == 2 ? 40 : 26);
}

void write_accents(Grid grid, AccentStyle style, const Chord* chords) {
    switch (style) {
    case ACCENTS_BELL_ECHO:
        write_bell_figure(grid, chords, 0, 56, 44);
        write_bell_figure(grid, chords, 32, 36, 26);
        break;
    case ACCENTS_BELL_HATS:
        write_bell_figure(grid, chords, 0, 56, 44);
        write_hats(grid);
        break;
    case ACCENTS_HATS:
        for (uint8_t row : ACCENT_ROWS)
            put_note(grid.at(row, CHANNEL_ACCENTS), C4, INSTRUMENT_HAT, row % 2 == 0 ? 48 : 36);
        write_hats(grid);
        break;
    }
}

// A bar of bass in the steps of a 16-character line: R root, O its octave,
// F its fifth, '-' holds, '.' keys off; the roots at one volume, the octaves
// and fifths at another.
struct BassBar {
    const char* steps;
    uint8_t root_volume;
    uint8_t other_volume;
};
const BassBar BASS_BARS[] = {
    {nullptr, 0, 0},
    {"R-------O--R----", 44, 36},  // long
    {"R-.R-.O.R-.R-.OF", 58, 50},  // groove
    {"R.R.R.R.R.R.R.O.", 50, 44},  // pulse
};

void write_bass(Grid grid, BassStyle style, const Chord* chords) {
    const BassBar& bar = BASS_BARS[style];
    if (!bar.steps) return;
    for (int row = 0; row < SONG_ROWS; ++row) {
        const Chord chord = chords[row / ROWS_PER_BAR];
        // Roots from F upwards an octave lower, so the bass stays within E-1 to E-2.
        const uint8_t root = static_cast<uint8_t>(chord.root - (chord.root >= F4 ? 36 : 24));
        XmCell& cell = grid.at(row, CHANNEL_BASS);
        switch (bar.steps[row % ROWS_PER_BAR]) {
        case 'R': put_note(cell, root, INSTRUMENT_BASS, bar.root_volume); break;
        case 'O': put_note(cell, static_cast<uint8_t>(root + 12), INSTRUMENT_BASS, bar.other_volume); break;
        case 'F': put_note(cell, static_cast<uint8_t>(root + 7), INSTRUMENT_BASS, bar.other_volume); break;
        case '.': cell.note = FILE_KEY_OFF; break;
        default: break;
        }
    }
}

// One pad note a bar that swells in (volume slide up from 8: +2 a tick, 16 a
// row, for three rows to 56) and sinks over the bar's last four rows (-1 a
// tick, to 24).
void write_pad(Grid grid, const Chord* chords) {
    for (int bar = 0; bar < SONG_ROWS / ROWS_PER_BAR; ++bar) {
        const int row = bar * ROWS_PER_BAR;
        const uint8_t root = chords[bar].root;
        const uint8_t note = static_cast<uint8_t>(root >= F4 ? root - 12 : root);
        put_note(grid.at(row, CHANNEL_TOP), note, INSTRUMENT_PAD, 8);
        put_effect(grid.at(row, CHANNEL_TOP), EFFECT_VOLUME_SLIDE, 0x20);
        for (int k = 1; k < 3; ++k) put_effect(grid.at(row + k, CHANNEL_TOP), EFFECT_VOLUME_SLIDE, 0);
        put_effect(grid.at(row + 12, CHANNEL_TOP), EFFECT_VOLUME_SLIDE, 0x01);
        for (int k = 13; k < 16; ++k) put_effect(grid.at(row + k, CHANNEL_TOP), EFFECT_VOLUME_SLIDE, 0);
    }
}

// The lead: held chord tones shimmer as arpeggios of their chord (with
// `arpeggios` every chord tone of three rows or more, otherwise chord roots of
// six rows or more); other notes of four rows or more take vibrato from their
// third row and, when six rows or longer, fade over their last two (vibrato
// with volume slide).
void write_lead(Grid grid, const Chord* chords, const Tone* melody, int transpose, bool arpeggios) {
    int row = 0;
    for (const Tone* tone = melody; tone->rows > 0; ++tone) {
        const Chord chord = chords[row / ROWS_PER_BAR];
        if (tone->note == REST) {
            grid.at(row, CHANNEL_TOP).note = FILE_KEY_OFF;
            row += tone->rows;
            continue;
        }
        const int note = tone->note + transpose;
        put_note(grid.at(row, CHANNEL_TOP), static_cast<uint8_t>(note), INSTRUMENT_LEAD, 64);
        const bool on_root = (note - chord.root) % 12 == 0;
        const bool shimmer = in_chord(chord, note) && (arpeggios ? tone->rows >= 3 : tone->rows >= 6 && on_root);
        for (int k = 0; k < tone->rows; ++k) {
            XmCell& cell = grid.at(row + k, CHANNEL_TOP);
            if (shimmer)
                put_effect(cell, EFFECT_ARPEGGIO, arpeggio_over(chord, note));
            else if (tone->rows >= 6 && k == tone->rows - 2)
                put_effect(cell, EFFECT_VIBRATO_SLIDE, 0x02);
            else if (tone->rows >= 6 && k == tone->rows - 1)
                put_effect(cell, EFFECT_VIBRATO_SLIDE, 0);
            else if (tone->rows >= 4 && k == 2)
                put_effect(cell, EFFECT_VIBRATO, 0x53);
            else if (tone->rows >= 4 && k > 2)
                put_effect(cell, EFFECT_VIBRATO, 0);
        }
        row += tone->rows;
    }
}

XmPattern compose(const PatternPlan& plan) {
    XmPattern pattern;
    pattern.row_count = SONG_ROWS;
    pattern.cells.assign(SONG_ROWS * SONG_CHANNELS, XmCell{});
    Grid grid{pattern};
    write_drums(grid, plan.drums);
    write_accents(grid, plan.accents, plan.chords);
    write_bass(grid, plan.bass, plan.chords);
    if (plan.top == TOP_PAD)
        write_pad(grid, plan.chords);
    else
        write_lead(grid, plan.chords, plan.melody, plan.transpose, plan.top == TOP_LEAD_ARPEGGIO);
    return pattern;
}

}  // namespace

SongScore song_score() {
    SongScore score;
    for (const PatternPlan& plan : PLANS) score.patterns.push_back(compose(plan));
    score.orders.assign(ORDERS, ORDERS + sizeof(ORDERS));
    score.restart_position = RESTART_POSITION;
    return score;
}
