// The signals that ask a tool to stop (SIGINT, SIGTERM, SIGHUP), caught so
// that the tool stops between two pieces of its work and removes what it had
// begun to write, instead of dying with a temporary file left behind.
// Tooling (xmtool render, capture); the main thread, where the handler runs.
#pragma once

// From now on those signals only note themselves.
void stop_signals_catch();

// The last stop signal caught, or 0.
int stop_signal_caught();
