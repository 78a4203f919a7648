// xmtool's command table and dispatch. Main thread.
#include <cstring>

#include "platform/command_line/command_line.h"
#include "tools/xmtool/commands.h"

const XmtoolCommand xmtool_commands[] = {
    {"info", "[FILE]", "describe an XM file, or the embedded song when no file is given", nullptr, xmtool_info},
    {"render", "[FILE] -o OUT.wav [--seconds N | --loops N] [--force] [-q]",
     "render an XM file, or the embedded song, to a 16-bit stereo 44,100 Hz WAV (default: one pass)", nullptr,
     xmtool_render},
    {"check", "[FILE]",
     "list what an XM file, or the embedded song, plays differently in the intro (see xmtool check --help)",
     xmtool_check_details, xmtool_check},
};
const int xmtool_command_count = sizeof(xmtool_commands) / sizeof(xmtool_commands[0]);

namespace {

void print_help(FILE* out) {
    std::fprintf(out, "usage: xmtool COMMAND [ARGUMENTS]\n       xmtool --help | --version\n       "
                      "xmtool COMMAND --help\n\ncommands:\n");
    for (int i = 0; i < xmtool_command_count; ++i)
        std::fprintf(out, "  %s %s\n      %s\n", xmtool_commands[i].name, xmtool_commands[i].usage,
                     xmtool_commands[i].summary);
}

// A command's usage: its line, then its details or else its summary.
void print_command_help(const XmtoolCommand* command, FILE* stream) {
    std::fprintf(stream, "usage: xmtool %s %s\n", command->name, command->usage);
    if (command->details)
        std::fputs(command->details, stream);
    else
        std::fprintf(stream, "  %s\n", command->summary);
}

}  // namespace

int xmtool_main(int argc, char** argv, FILE* out, FILE* err) {
    if (argc < 2) {
        print_help(err);
        return 2;
    }
    const XmtoolCommand* command = nullptr;
    for (int i = 0; i < xmtool_command_count; ++i)
        if (std::strcmp(argv[1], xmtool_commands[i].name) == 0) command = &xmtool_commands[i];
    // Before a command the program's own words; after one, the command's too.
    switch (command ? find_common_word(argc - 1, argv + 1) : common_word(argv[1])) {
        case COMMON_HELP:
            if (command)
                print_command_help(command, out);
            else
                print_help(out);
            return 0;
        case COMMON_VERSION: print_version(out, "xmtool"); return 0;
        case COMMON_NONE: break;
    }
    if (command) return command->run(argc - 1, argv + 1, out, err);
    if (is_option_word(argv[1]))
        std::fprintf(err, "xmtool: unknown option '%s'\n", argv[1]);
    else
        std::fprintf(err, "xmtool: unknown command '%s'\n", argv[1]);
    print_help(err);
    return 2;
}
