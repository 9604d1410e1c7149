// Counts the heap allocations of a program by replacing its global operator new and delete.
// Replacement functions are defined once per program, so include this from exactly one source
// file of each program that wants the count (a second one fails to link, it cannot miscount).
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace quarnel::testing {

inline std::atomic<long> GAllocations{0};

// Allocations through operator new (plain, array, nothrow) since the program started.
inline long AllocationCount() { return GAllocations.load(std::memory_order_relaxed); }

}  // namespace quarnel::testing

// Kept out of line: inlined into callers, GCC mistakes the free() below for a mismatched release.
[[gnu::noinline]] void* operator new(std::size_t Size) {
  quarnel::testing::GAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* P = std::malloc(Size ? Size : 1)) return P;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t Size) { return operator new(Size); }
[[gnu::noinline]] void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  quarnel::testing::GAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(Size ? Size : 1);
}
[[gnu::noinline]] void* operator new[](std::size_t Size, const std::nothrow_t& T) noexcept {
  return operator new(Size, T);
}
[[gnu::noinline]] void operator delete(void* P) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete[](void* P) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete(void* P, std::size_t) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete[](void* P, std::size_t) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete(void* P, const std::nothrow_t&) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete[](void* P, const std::nothrow_t&) noexcept { std::free(P); }
