// The stop signals' handler and flag. Main thread.
#include "tools/stop_signal/stop_signal.h"

#include <signal.h>

#include <atomic>

namespace {
std::atomic<int> caught{0};

void on_signal(int number) { caught.store(number); }
}  // namespace

void stop_signals_catch() {
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
}

int stop_signal_caught() { return caught.load(); }
