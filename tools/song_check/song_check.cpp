// The song check: walks the played patterns in order and the instruments,
// and names what this player plays differently from FastTracker 2. Which
// effects act comes from the sequencer (effect_played); this file only knows
// the tracker's names and what a full tracker does beyond that set.
#include "tools/song_check/song_check.h"

#include <cstdio>
#include <map>

#include "sequencer/effects.h"
#include "tools/packer/cm_encode.h"

namespace {

constexpr int32_t CAPTION_ROWS = 64;  // the row captions are laid out for 64-row patterns

// FastTracker 2's effects by number; numbers it does not know play as
// nothing there too and are not named.
const char* effect_name(uint8_t effect) {
    switch (effect) {
        case 0: return "arpeggio";
        case 1: return "portamento up";
        case 2: return "portamento down";
        case 3: return "tone portamento";
        case 4: return "vibrato";
        case 5: return "tone portamento and volume slide";
        case 6: return "vibrato and volume slide";
        case 7: return "tremolo";
        case 8: return "set panning";
        case 9: return "sample offset";
        case 10: return "volume slide";
        case 11: return "position jump";
        case 12: return "set volume";
        case 13: return "pattern break";
        case 15: return "speed or tempo";
        case 16: return "global volume";
        case 17: return "global volume slide";
        case 20: return "key off";
        case 21: return "set envelope position";
        case 25: return "panning slide";
        case 27: return "multi retrigger";
        case 29: return "tremor";
        default: return nullptr;
    }
}

// The sub-commands of effect 14 (Exy) and 33 (Xxy) by x.
const char* extended_name(uint8_t x) {
    switch (x) {
        case 0x1: return "fine portamento up";
        case 0x2: return "fine portamento down";
        case 0x3: return "glissando control";
        case 0x4: return "vibrato waveform";
        case 0x5: return "set finetune";
        case 0x6: return "pattern loop";
        case 0x7: return "tremolo waveform";
        case 0x9: return "retrigger note";
        case 0xA: return "fine volume slide up";
        case 0xB: return "fine volume slide down";
        case 0xC: return "note cut";
        case 0xD: return "note delay";
        case 0xE: return "pattern delay";
        default: return nullptr;
    }
}

const char* extra_fine_name(uint8_t x) {
    switch (x) {
        case 0x1: return "extra fine portamento up";
        case 0x2: return "extra fine portamento down";
        default: return nullptr;
    }
}

constexpr uint8_t EFFECT_EXTENDED = 14;
constexpr uint8_t EFFECT_EXTRA_FINE = 33;

// "9", "11 (B)": the number, with its letter from 10 up.
std::string effect_label(uint8_t effect) {
    std::string label = std::to_string(effect);
    if (effect >= 10 && effect <= 35) label += std::string(" (") + static_cast<char>('A' + effect - 10) + ")";
    return label;
}

std::string place(int32_t order, int32_t row, int32_t channel) {
    return "first at order " + std::to_string(order) + " row " + std::to_string(row) + " channel " +
           std::to_string(channel + 1);
}

// Findings keyed so that the map keeps them in the printed order.
struct Findings {
    std::map<int32_t, CheckFinding> by_key;

    void add(int32_t key, const std::string& what, const char* unit, const std::string& first) {
        auto found = by_key.find(key);
        if (found == by_key.end()) {
            by_key.emplace(key, CheckFinding{what, 1, unit, first});
        } else {
            found->second.count += 1;
        }
    }
};

constexpr int32_t KEY_EFFECT = 1000;      // + effect x 16 + sub-command
constexpr int32_t KEY_VOLUME = 2000;      // + command nibble
constexpr int32_t KEY_INSTRUMENT = 3000;  // + kind
constexpr int32_t KEY_PATTERN = 4000;
constexpr int32_t KEY_TABLE = 5000;
constexpr int32_t KEY_SAMPLE = 6000;

// The effect of one cell, when this player plays it differently.
void check_effect(const Song* song, const PatternCell& cell, Findings* findings, const std::string& at) {
    const uint8_t effect = cell.effect, p = cell.parameter, x = p >> 4;
    if (effect == EFFECT_ARPEGGIO && p == 0) return;  // the empty effect
    const int32_t key = KEY_EFFECT + effect * 16;
    const std::string label = "effect " + effect_label(effect);
    if (effect == EFFECT_EXTENDED || effect == EFFECT_EXTRA_FINE) {
        if (effect_played(effect)) return;
        const char* name = effect == EFFECT_EXTENDED ? extended_name(x) : extra_fine_name(x);
        if (!name) return;
        char sub[8];
        std::snprintf(sub, sizeof sub, "%c%Xx", effect == EFFECT_EXTENDED ? 'E' : 'X', x);
        findings->add(key + x, "effect " + std::to_string(effect) + " (" + sub + "), " + name + ": ignored", "cell",
                      at);
        return;
    }
    const char* name = effect_name(effect);
    if (effect_played(effect)) {
        if (effect == EFFECT_ARPEGGIO && (song->flags & SONG_FLAG_LINEAR) == 0)
            findings->add(key, label + ", arpeggio: ignored with the Amiga frequency table", "cell", at);
        if (effect == EFFECT_KEY_OFF && p != 0)
            findings->add(key, label + ", key off: at once, its tick ignored", "cell", at);
        return;
    }
    if (effect == EFFECT_TONE_PORTA || effect == EFFECT_TONE_PORTA_VOLUME_SLIDE) {
        findings->add(key, label + ", " + name +
                               (effect == EFFECT_TONE_PORTA ? ": no slide" : ": neither slides") +
                               " (a note restarts at the channel's old pitch)",
                      "cell", at);
        return;
    }
    if (name) findings->add(key, label + ", " + name + ": ignored", "cell", at);
}

// The volume-column byte of one cell, when a full tracker plays it otherwise.
void check_volume(uint8_t volume, Findings* findings, const std::string& at) {
    const uint8_t command = volume >> 4, y = volume & 15;
    char label[32];
    std::snprintf(label, sizeof label, "volume column %Xx, ", command);
    const char* slide = nullptr;
    switch (command) {
        case VOLUME_SLIDE_DOWN: slide = "volume slide down"; break;
        case VOLUME_SLIDE_UP: slide = "volume slide up"; break;
        case VOLUME_PAN_LEFT: slide = "panning slide left"; break;
        case VOLUME_PAN_RIGHT: slide = "panning slide right"; break;
        case VOLUME_TONE_PORTA:
            findings->add(KEY_VOLUME + command,
                          std::string(label) + "tone portamento: no slide (the note takes its pitch at once)", "cell",
                          at);
            return;
        default: return;
    }
    if (y != 0)
        findings->add(KEY_VOLUME + command,
                      std::string(label) + slide + ": also on the row's first tick (speed x value a row, not (speed - 1) x value)",
                      "cell", at);
}

void check_patterns(const Song* song, Findings* findings) {
    std::vector<bool> seen(static_cast<size_t>(song->pattern_count), false);
    const int32_t channels = song->channel_count;
    for (int32_t order = 0; order < song->song_length; ++order) {
        const int32_t number = song->order_table[order];
        if (number >= song->pattern_count || seen[static_cast<size_t>(number)]) continue;
        seen[static_cast<size_t>(number)] = true;
        const Pattern& pattern = song->patterns[number];
        if (pattern.row_count != CAPTION_ROWS)
            findings->add(KEY_PATTERN, "patterns not of 64 rows (the captions assume 64)", "pattern",
                          "first pattern " + std::to_string(number) + " (" + std::to_string(pattern.row_count) +
                              " rows) at order " + std::to_string(order));
        for (int32_t row = 0; row < pattern.row_count; ++row) {
            for (int32_t channel = 0; channel < channels; ++channel) {
                const PatternCell& cell = pattern.cells[row * channels + channel];
                if (cell.effect == 0 && cell.parameter == 0 && cell.volume < 0x60) continue;
                const std::string at = place(order, row, channel);
                check_effect(song, cell, findings, at);
                check_volume(cell.volume, findings, at);
            }
        }
    }
}

void check_instruments(const Song* song, const LoadReport* report, Findings* findings) {
    for (int32_t i = 0; i < song->instrument_count; ++i) {
        const Instrument& instrument = song->instruments[i];
        const std::string first = "first instrument " + std::to_string(i + 1);
        const bool volume_envelope = (instrument.volume_type & 1) != 0;
        if (volume_envelope) findings->add(KEY_INSTRUMENT + 0, "volume envelope: ignored", "instrument", first);
        if (instrument.panning_type & 1)
            findings->add(KEY_INSTRUMENT + 1, "panning envelope: ignored", "instrument", first);
        if (instrument.vibrato_depth != 0)
            findings->add(KEY_INSTRUMENT + 2, "auto-vibrato: ignored", "instrument", first);
        // Without a volume envelope a tracker cuts the note at key-off too.
        if (volume_envelope && instrument.fadeout != 0)
            findings->add(KEY_INSTRUMENT + 3, "fade-out: ignored (key-off silences the note at once)", "instrument",
                          first);
        const int32_t samples = instrument.sample_count < MAX_SAMPLES ? instrument.sample_count : MAX_SAMPLES;
        for (int32_t j = 0; j < samples && i < MAX_INSTRUMENTS; ++j) {
            const uint8_t stored = report->file_volume[i][j];
            if (stored > MAX_SAMPLE_VOLUME)
                findings->add(KEY_SAMPLE, "sample volume above 64: taken as 64", "sample",
                              "first instrument " + std::to_string(i + 1) + " sample " + std::to_string(j) +
                                  " (volume " + std::to_string(stored) + ")");
        }
    }
}

}  // namespace

std::vector<CheckFinding> check_song(const Song* song, const LoadReport* report) {
    Findings findings;
    check_patterns(song, &findings);
    check_instruments(song, report, &findings);
    if ((song->flags & SONG_FLAG_LINEAR) == 0)
        findings.add(KEY_TABLE, "frequency table: Amiga (pitches follow a formula close to the tracker's table)",
                     nullptr, "");
    std::vector<CheckFinding> list;
    for (auto& entry : findings.by_key) {
        if (!entry.second.unit) entry.second.count = 0;
        list.push_back(entry.second);
    }
    return list;
}

std::string check_line(const CheckFinding& finding) {
    if (finding.count == 0) return finding.what;
    return finding.what + ", " + std::to_string(finding.count) + " " + finding.unit + (finding.count == 1 ? "" : "s") +
           ", " + finding.first;
}

bool check_size(const uint8_t* file, int32_t file_size, std::string* line, int32_t* over) {
    const int32_t packed = static_cast<int32_t>(cm_compress(file, static_cast<uint32_t>(file_size)).size());
    const bool fits = packed <= INTRO_SONG_BUDGET;
    if (over) *over = fits ? 0 : packed - INTRO_SONG_BUDGET;
    const std::string budget = std::to_string(INTRO_SONG_BUDGET) + " packed bytes that intro.exe leaves for its song";
    const std::string sizes = "size: " + std::to_string(file_size) + " bytes, about " + std::to_string(packed) +
                              " packed, ";
    if (fits)
        *line = sizes + "within the " + budget;
    else
        *line = sizes + std::to_string(packed - INTRO_SONG_BUDGET) + " more than the " + budget;
    return fits;
}
