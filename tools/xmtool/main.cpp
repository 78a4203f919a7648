// xmtool: song information from the command line (and the commands that
// join it). Main thread.
#include <cstdio>

#include "tools/xmtool/commands.h"

int main(int argc, char** argv) { return xmtool_main(argc, argv, stdout, stderr); }
