// Fixed-step virtual clock: moves only by virtual_clock_set / _advance.
// Set on the main thread; read on any.
#include <atomic>

#include "platform/clock.h"
#include "platform/virtual/virtual.h"

namespace {
std::atomic<int64_t> counter{0};
}

int64_t platform_counter_frequency() { return VIRTUAL_COUNTER_FREQUENCY; }
int64_t platform_counter_now() { return counter.load(std::memory_order_relaxed); }
void virtual_clock_set(int64_t counts) { counter.store(counts, std::memory_order_relaxed); }
void virtual_clock_advance(int64_t counts) { counter.fetch_add(counts, std::memory_order_relaxed); }
