// xmtool's command table and dispatch. Main thread.
#include <cstring>

#include "tools/xmtool/commands.h"

// Both the help text and the dispatch loop walk this table, so a new row makes a command callable
// and listed.
const XmtoolCommand xmtool_commands[] = {
    {"info", "[FILE]", "describe an XM file, or the embedded song when no file is given", xmtool_info},
    {"render", "[FILE] -o OUT.wav [--seconds N | --loops N] [--force] [-q]",
     "render an XM file, or the embedded song, to a 16-bit stereo 44,100 Hz WAV (default: one pass)",
     xmtool_render},
    {"check", "[FILE]",
     "list what an XM file, or the embedded song, plays differently in the intro (see xmtool check --help)",
     xmtool_check},
};
const int xmtool_command_count = sizeof(xmtool_commands) / sizeof(xmtool_commands[0]);

namespace {

void print_help(FILE* out) {
    std::fprintf(out, "usage: xmtool COMMAND [ARGUMENTS]\n       xmtool --help\n\ncommands:\n");
    for (int i = 0; i < xmtool_command_count; ++i)
        std::fprintf(out, "  %s %s\n      %s\n", xmtool_commands[i].name, xmtool_commands[i].usage,
                     xmtool_commands[i].summary);
}

}  // namespace

// Help that was asked for goes to out with 0; a missing or unknown command writes to err and
// returns 2.
int xmtool_main(int argc, char** argv, FILE* out, FILE* err) {
    if (argc < 2) {
        print_help(err);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        print_help(out);
        return 0;
    }
    // The command sees its own name as argv[0], which is why its option loop starts at 1. For
    // "xmtool render a.xm -o b.wav", argc drops from 5 to 4 and argv[1] is "a.xm". The command's
    // return value is passed on unchanged.
    for (int i = 0; i < xmtool_command_count; ++i)
        if (std::strcmp(argv[1], xmtool_commands[i].name) == 0) return xmtool_commands[i].run(argc - 1, argv + 1, out, err);
    std::fprintf(err, "xmtool: unknown command '%s' (see xmtool --help)\n", argv[1]);
    return 2;
}
