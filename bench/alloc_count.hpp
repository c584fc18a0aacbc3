// bench/alloc_count.hpp: counts heap allocations. Include it in one benchmark program's
// source only: it replaces the global operator new and delete.
//
//   run_counting_allocations  runs `frame` once per iteration and reports allocs/frame
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

inline std::atomic<uint64_t> g_allocations{0};

// GCC pairs malloc in our operator new with the free in delete and warns wrongly.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

template <typename F>
void run_counting_allocations(benchmark::State& state, F&& frame) {
  uint64_t allocs = 0;
  for (auto _ : state) {
    uint64_t before = g_allocations.load();
    auto r = frame();
    allocs += g_allocations.load() - before;
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(allocs) / state.iterations());
}
