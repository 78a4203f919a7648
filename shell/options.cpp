// The command line of the Linux intro: a table of options, each with the
// procedure that takes it into the run choices. Main thread.
#include "shell/options.h"

#include <cstring>

#include "platform/command_line/command_line.h"

namespace {
enum OptionTaken : uint8_t { TAKEN, TAKEN_MALFORMED, TAKEN_HELP, TAKEN_VERSION };

// One row drives lookup, value handling, the contradiction check and the usage line. A non-null
// value_name guarantees that take receives a non-null value, though possibly an empty one.
struct OptionRule {
    const char* name;
    const char* short_name;  // or null
    const char* value_name;  // null for an option without a value
    // What the option decides, or null: two options that decide the same
    // thing contradict each other unless they are the very same words.
    const char* decides;
    OptionTaken (*take)(IntroOptions* options, const char* value);  // value: null without one
    const char* help;
};

OptionTaken take_fullscreen(IntroOptions* options, const char*) {
    options->ask_fullscreen = false;
    options->fullscreen = true;
    return TAKEN;
}

OptionTaken take_window(IntroOptions* options, const char*) {
    options->ask_fullscreen = false;
    options->fullscreen = false;
    return TAKEN;
}

// Decimal digits only, 1 to OPTION_SIZE_LIMIT; *end is left after the last digit.
bool read_dimension(const char* text, const char** end, int32_t* value) {
    int32_t number = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        number = number * 10 + (*at - '0');
        // Checking after each digit keeps number at 163849 or less (16384 x 10 + 9), so a long run
        // of digits cannot overflow. Leading zeros pass: "0320" reads as 320.
        if (number > OPTION_SIZE_LIMIT) return false;
    }
    *end = at;
    *value = number;
    // The first test refuses text without a digit, the second refuses zero.
    return at != text && number > 0;
}

OptionTaken take_size(IntroOptions* options, const char* value) {
    return parse_size(value, &options->width, &options->height) ? TAKEN : TAKEN_MALFORMED;
}

// A file name: any word but the empty one and one that reads as an option.
OptionTaken take_path(const char* value, const char** path) {
    if (*value == '\0' || is_option_word(value)) return TAKEN_MALFORMED;
    *path = value;
    return TAKEN;
}

OptionTaken take_song(IntroOptions* options, const char* value) { return take_path(value, &options->song_path); }

OptionTaken take_trace_sync(IntroOptions* options, const char* value) {
    return take_path(value, &options->trace_sync_path);
}

OptionTaken take_help(IntroOptions*, const char*) { return TAKEN_HELP; }

OptionTaken take_version(IntroOptions*, const char*) { return TAKEN_VERSION; }

constexpr OptionRule OPTION_TABLE[] = {
    {"--fullscreen", nullptr, nullptr, "answer", take_fullscreen, "full screen, without asking"},
    {"--window", nullptr, nullptr, "answer", take_window, "in a window, without asking"},
    {"--size", nullptr, "WxH", "size", take_size, "the window's client size in pixels (320x240)"},
    {"--song", nullptr, "FILE", "song", take_song, "play this XM song in place of the built-in one"},
    {"--trace-sync", nullptr, "FILE", "trace", take_trace_sync,
     "write each frame's time and caption row to FILE"},
    {"--help", "-h", nullptr, nullptr, take_help, "this text"},
    {"--version", nullptr, nullptr, nullptr, take_version, "the program's version and commit"},
};
constexpr int OPTION_COUNT = sizeof(OPTION_TABLE) / sizeof(OPTION_TABLE[0]);

bool names(const char* name, const char* word, size_t length) {
    // Equal lengths are required because word may run on past length into "=value"; comparing only
    // the prefix would let "--siz" match "--size".
    return name && std::strlen(name) == length && std::strncmp(name, word, length) == 0;
}

OptionsOutcome bad(const char* problem, const char* argument) { return OptionsOutcome{OPTIONS_BAD, problem, argument}; }
}  // namespace

bool parse_size(const char* text, int32_t* width, int32_t* height) {
    int32_t w = 0, h = 0;
    const char* at = text;
    // For "320x240" the first read stops at the x and the second starts just after it and must
    // reach the terminator. Both results stay in locals until then, so a failure leaves the
    // caller's size alone.
    if (!read_dimension(at, &at, &w) || *at != 'x') return false;
    if (!read_dimension(at + 1, &at, &h) || *at != '\0') return false;
    *width = w;
    *height = h;
    return true;
}

OptionsOutcome parse_options(int count, const char* const* argv, IntroOptions* options) {
    // The words each option was given by (its value, for an option with one).
    const char* given_as[OPTION_COUNT] = {};
    for (int i = 1; i < count; ++i) {
        const char* word = argv[i];
        const char* equals = word[0] == '-' && word[1] == '-' ? std::strchr(word, '=') : nullptr;
        const size_t length = equals ? static_cast<size_t>(equals - word) : std::strlen(word);
        int index = 0;
        while (index < OPTION_COUNT && !names(OPTION_TABLE[index].name, word, length) &&
               !names(OPTION_TABLE[index].short_name, word, length))
            ++index;
        if (index == OPTION_COUNT) return bad("unknown option", word);
        const OptionRule& rule = OPTION_TABLE[index];
        const char* value = nullptr;
        if (rule.value_name) {
            if (equals) value = equals + 1;
            else if (i + 1 < count) value = argv[++i];
            else return bad("missing value", word);
        } else if (equals) {
            return bad("takes no value", word);
        }
        const OptionTaken taken = rule.take(options, value);
        if (taken == TAKEN_HELP) return OptionsOutcome{OPTIONS_HELP, nullptr, nullptr};
        if (taken == TAKEN_VERSION) return OptionsOutcome{OPTIONS_VERSION, nullptr, nullptr};
        if (taken == TAKEN_MALFORMED) return bad("malformed value", value);
        if (!rule.decides) continue;
        const char* now = value ? value : rule.name;
        for (int other = 0; other < OPTION_COUNT; ++other) {
            const char* earlier = given_as[other];
            if (!earlier || std::strcmp(OPTION_TABLE[other].decides, rule.decides) != 0) continue;
            if (other != index || std::strcmp(earlier, now) != 0) return bad("contradicts an earlier option", word);
        }
        given_as[index] = now;
    }
    return OptionsOutcome{OPTIONS_RUN, nullptr, nullptr};
}

void print_usage(FILE* stream, const char* program) {
    std::fprintf(stream, "usage: %s [option...]\n", program);
    std::fprintf(stream, "Without --fullscreen or --window it asks \"FullScreen?\".\n");
    for (const OptionRule& rule : OPTION_TABLE) {
        char left[48];
        std::snprintf(left, sizeof(left), "%s%s%s%s%s", rule.short_name ? rule.short_name : "",
                      rule.short_name ? ", " : "", rule.name, rule.value_name ? " " : "",
                      rule.value_name ? rule.value_name : "");
        // The longest left part, "--trace-sync FILE", has 17 characters and fits the 18-wide
        // column; a longer one would push its help text out of line.
        std::fprintf(stream, "  %-18s %s\n", left, rule.help);
    }
}
