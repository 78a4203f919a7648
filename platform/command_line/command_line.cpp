// The words every program answers alike. Main thread.
#include "platform/command_line/command_line.h"

#include <cstring>

// Written at build time (cmake/build_commit.cmake): the commit, or "".
extern const char* const BUILD_COMMIT;

CommonWord common_word(const char* word) {
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) return COMMON_HELP;
    if (std::strcmp(word, "--version") == 0) return COMMON_VERSION;
    return COMMON_NONE;
}

CommonWord find_common_word(int count, const char* const* argv) {
    for (int i = 1; i < count; ++i) {
        const CommonWord word = common_word(argv[i]);
        if (word != COMMON_NONE) return word;
    }
    return COMMON_NONE;
}

bool is_option_word(const char* word) { return word[0] == '-' && word[1] != '\0'; }

void print_version(FILE* out, const char* program) {
    if (BUILD_COMMIT[0] != '\0')
        std::fprintf(out, "%s %s (commit %s)\n", program, PROJECT_VERSION, BUILD_COMMIT);
    else
        std::fprintf(out, "%s %s\n", program, PROJECT_VERSION);
}

bool answer_common_words(int count, const char* const* argv, const char* program, const char* usage, FILE* out) {
    switch (find_common_word(count, argv)) {
        case COMMON_HELP: std::fputs(usage, out); return true;
        case COMMON_VERSION: print_version(out, program); return true;
        default: return false;
    }
}
