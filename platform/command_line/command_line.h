// What every program of the project answers alike on its command line:
// --help and -h (its usage on the standard output, exit 0), --version (its
// name, the project's version and the commit it was built from, exit 0), and
// which words are options, so that none is taken for a file to write. Plain
// procedures over the words; main thread, once at start.
#pragma once
#include <cstdint>
#include <cstdio>

enum CommonWord : uint8_t {
    COMMON_NONE,     // neither of the two
    COMMON_HELP,     // --help or -h
    COMMON_VERSION,  // --version
};

// What the word asks for, of the words every program answers.
CommonWord common_word(const char* word);

// The first --help, -h or --version among argv[1] to argv[count - 1];
// COMMON_NONE when there is none.
CommonWord find_common_word(int count, const char* const* argv);

// A word that reads as an option: a '-' and more ("-" alone is not one).
bool is_option_word(const char* word);

// "PROGRAM VERSION (commit HASH)" and a newline; without the commit when the
// build had no git checkout to read it from.
void print_version(FILE* out, const char* program);

// The usual answer to --help, -h or --version anywhere on the command line:
// the usage or the version printed on out, and true (the program then exits
// 0); false, with nothing printed, when none of them is there.
bool answer_common_words(int count, const char* const* argv, const char* program, const char* usage, FILE* out);
