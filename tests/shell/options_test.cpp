// The Linux intro's command line: good command lines and the choices they
// give, bad ones and what is reported, and the usage naming every option.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/options.h"

namespace {
// Runs lists of words through parse_options and compares the verdict, the choices and the reported
// problem with tables. Each test goes through parse, which puts the program name in front and
// starts from INTRO_DEFAULTS, so a row's expected options are the defaults with its own words
// applied. Results hold plain pointers to text, so the checks compare contents, with null handled
// apart. The usage text is printed into memory and searched for the option names.
struct Parsed {
    OptionsOutcome outcome;
    IntroOptions options;
};

Parsed parse(std::vector<const char*> words) {
    // Stands in for argv[0], which is the program's name and not an option. No null follows the
    // last word, so the count alone marks the end.
    words.insert(words.begin(), "intro");
    Parsed parsed{{}, INTRO_DEFAULTS};
    parsed.outcome = parse_options(static_cast<int>(words.size()), words.data(), &parsed.options);
    // The vector of words is gone after the return, but the words are string literals, so pointers
    // into them stay valid.
    return parsed;
}

// The rows also fix the limits: 1 and 16384 are accepted as sizes, and leading zeros are still
// decimal, so 0640x0480 is 640 by 480. A value may be joined with "=" or be the next word, and
// both forms count as the same choice. A lone "-" is a value for --trace-sync.
TEST(OptionsTest, GoodCommandLinesGiveTheirChoices) {
    const struct {
        std::vector<const char*> words;
        IntroOptions options;
    } cases[] = {
        {{}, {true, true, 320, 240}},
        {{"--fullscreen"}, {false, true, 320, 240}},
        {{"--window"}, {false, false, 320, 240}},
        {{"--size", "960x720"}, {true, true, 960, 720}},
        {{"--window", "--size", "960x720"}, {false, false, 960, 720}},
        {{"--size=1x16384", "--window"}, {false, false, 1, 16384}},
        {{"--size", "0640x0480"}, {true, true, 640, 480}},
        // Said twice in the same words: no contradiction.
        {{"--window", "--window", "--size", "800x600", "--size=800x600"}, {false, false, 800, 600}},
        {{"--song", "my song.xm"}, {true, true, 320, 240, "my song.xm"}},
        {{"--window", "--song=a.xm", "--song", "a.xm"}, {false, false, 320, 240, "a.xm"}},
        {{"--trace-sync", "sync.txt", "--song", "s.xm"}, {true, true, 320, 240, "s.xm", "sync.txt"}},
        {{"--trace-sync=-", "--trace-sync", "-"}, {true, true, 320, 240, nullptr, "-"}},
    };
    for (const auto& row : cases) {
        const Parsed parsed = parse(row.words);
        std::string line;
        for (const char* word : row.words) line += std::string(word) + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(parsed.outcome.verdict, OPTIONS_RUN);
        EXPECT_EQ(parsed.options.ask_fullscreen, row.options.ask_fullscreen);
        EXPECT_EQ(parsed.options.fullscreen, row.options.fullscreen);
        EXPECT_EQ(parsed.options.width, row.options.width);
        EXPECT_EQ(parsed.options.height, row.options.height);
        // Goes over the two path members by pointer to member. A std::string must not be built
        // from null, so a path that was not given is compared as "(none)".
        for (const auto path : {&IntroOptions::song_path, &IntroOptions::trace_sync_path})
            EXPECT_EQ(std::string(parsed.options.*path ? parsed.options.*path : "(none)"),
                      std::string(row.options.*path ? row.options.*path : "(none)"));
    }
}

TEST(OptionsTest, HelpEndsTheReadingWhereverItStands) {
    // The first list spells out its type so that the type of the whole list can be deduced. In the
    // last one --bogus comes after --help and must not be reported.
    for (const std::vector<const char*>& words : {std::vector<const char*>{"--help"}, {"-h"}, {"--window", "--help", "--bogus"}}) {
        SCOPED_TRACE(words.back());
        EXPECT_EQ(parse(words).outcome.verdict, OPTIONS_HELP);
    }
}

// A missing value names the option, a malformed one names the value, which is empty for "--size=".
// The word after --size is taken as its value even if it looks like an option, so "--size
// --window" is a malformed value. A contradiction names the later word as it was written: "--size"
// when the value stands apart, "--size=800x600" when it is joined.
TEST(OptionsTest, BadCommandLinesNameTheProblemAndTheWord) {
    const struct {
        std::vector<const char*> words;
        const char* problem;
        const char* argument;
    } cases[] = {
        {{"--bogus"}, "unknown option", "--bogus"},
        {{"fullscreen"}, "unknown option", "fullscreen"},
        {{"-fullscreen"}, "unknown option", "-fullscreen"},
        {{"--full"}, "unknown option", "--full"},
        {{""}, "unknown option", ""},
        {{"--help=me"}, "takes no value", "--help=me"},
        {{"--window=yes"}, "takes no value", "--window=yes"},
        {{"--size"}, "missing value", "--size"},
        {{"--size", "0x240"}, "malformed value", "0x240"},
        {{"--size", "320x0"}, "malformed value", "320x0"},
        {{"--size", "320"}, "malformed value", "320"},
        {{"--size", "320x"}, "malformed value", "320x"},
        {{"--size", "x240"}, "malformed value", "x240"},
        {{"--size", "320X240"}, "malformed value", "320X240"},
        {{"--size", "-320x240"}, "malformed value", "-320x240"},
        {{"--size", "320x240x16"}, "malformed value", "320x240x16"},
        {{"--size", " 320x240"}, "malformed value", " 320x240"},
        {{"--size", "16385x240"}, "malformed value", "16385x240"},
        {{"--size", "99999999999x240"}, "malformed value", "99999999999x240"},
        {{"--size="}, "malformed value", ""},
        {{"--size", "--window"}, "malformed value", "--window"},
        {{"--fullscreen", "--window"}, "contradicts an earlier option", "--window"},
        {{"--window", "--size", "640x480", "--fullscreen"}, "contradicts an earlier option", "--fullscreen"},
        {{"--size", "640x480", "--size", "800x600"}, "contradicts an earlier option", "--size"},
        {{"--size=640x480", "--size=800x600"}, "contradicts an earlier option", "--size=800x600"},
        {{"--song"}, "missing value", "--song"},
        {{"--song="}, "malformed value", ""},
        {{"--song", "a.xm", "--song", "b.xm"}, "contradicts an earlier option", "--song"},
        {{"--trace-sync"}, "missing value", "--trace-sync"},
        {{"--trace-sync="}, "malformed value", ""},
        {{"--trace-sync", "a", "--trace-sync=b"}, "contradicts an earlier option", "--trace-sync=b"},
    };
    for (const auto& row : cases) {
        const Parsed parsed = parse(row.words);
        std::string line;
        // The quotes make an empty word or a leading space visible in the failure message.
        for (const char* word : row.words) line += std::string("'") + word + "' ";
        SCOPED_TRACE(line);
        EXPECT_EQ(parsed.outcome.verdict, OPTIONS_BAD);
        // Ends the test on null, since building the string on the next line from null is
        // undefined.
        ASSERT_NE(parsed.outcome.problem, nullptr);
        EXPECT_EQ(std::string(parsed.outcome.problem), row.problem);
        ASSERT_NE(parsed.outcome.argument, nullptr);
        EXPECT_EQ(std::string(parsed.outcome.argument), row.argument);
    }
}

TEST(OptionsTest, UsageNamesEveryOption) {
    char text[1024] = {};
    // One byte is held back from the stream and stays 0 from the initializer, so the text is
    // terminated even if the usage fills the other 1023.
    FILE* stream = fmemopen(text, sizeof(text) - 1, "w");
    ASSERT_NE(stream, nullptr);
    print_usage(stream, "intro");
    // Closing flushes the stream; before that the text may not have reached the array.
    std::fclose(stream);
    const std::string usage(text);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the text.
    EXPECT_EQ(usage.rfind("usage: intro ", 0), 0u) << usage;
    for (const char* name : {"--fullscreen", "--window", "--size WxH", "--song FILE", "--trace-sync FILE", "-h, --help"})
        EXPECT_NE(usage.find(name), std::string::npos) << name << " in\n" << usage;
}
}  // namespace
