// What the compiler offers beyond the standard, in one place (as LLVM's
// Compiler.h): hints, built-ins and instruction sets, each with a plain
// fallback, so that portable files name none of them and a compiler without
// them still builds.
#pragma once

#include <cstdint>

#if defined(__has_builtin)
#if __has_builtin(__builtin_prefetch)
#define DISKLIST_PREFETCH(p) __builtin_prefetch(p)
#endif
#elif defined(__GNUC__)
#define DISKLIST_PREFETCH(p) __builtin_prefetch(p)
#endif
#ifndef DISKLIST_PREFETCH
#define DISKLIST_PREFETCH(p) ((void)(p))
#endif

// A function that only asks for a fetch looks free of effects to GCC, which
// then drops a call to it that it did not inline early: the hints and the
// functions that compute their addresses are always inlined.
#if defined(__GNUC__)
#define DISKLIST_ALWAYS_INLINE inline __attribute__((always_inline))
#define DISKLIST_NOINLINE [[gnu::noinline]]
#define DISKLIST_LIKELY(x) __builtin_expect(!!(x), 1)
// The code address the current function returns to.
#define DISKLIST_RETURN_ADDRESS() __builtin_return_address(0)
#elif defined(_MSC_VER)
#include <intrin.h>
#define DISKLIST_ALWAYS_INLINE __forceinline
#define DISKLIST_NOINLINE __declspec(noinline)
#define DISKLIST_LIKELY(x) (x)
#define DISKLIST_RETURN_ADDRESS() _ReturnAddress()
#else
#define DISKLIST_ALWAYS_INLINE inline
#define DISKLIST_NOINLINE
#define DISKLIST_LIKELY(x) (x)
#define DISKLIST_RETURN_ADDRESS() nullptr
#endif

// SSE2's 16-byte compares (<emmintrin.h>) where the target has them.
#if defined(__SSE2__) && defined(__GNUC__)
#define DISKLIST_HAS_SSE2 1
#else
#define DISKLIST_HAS_SSE2 0
#endif

// Returns nothing and cannot fail: asks for the memory at p to be read soon, a no-op without the hint.
DISKLIST_ALWAYS_INLINE void PrefetchRead(const void* p) { DISKLIST_PREFETCH(p); }

#if defined(__GNUC__)
// Returns x with its bytes in the opposite order.
inline uint64_t ByteSwap64(uint64_t x) { return __builtin_bswap64(x); }
// Returns x with its bytes in the opposite order.
inline uint32_t ByteSwap32(uint32_t x) { return __builtin_bswap32(x); }
// Returns the number of zero bits below the lowest one; x must not be 0.
inline int CountTrailingZeros64(uint64_t x) { return __builtin_ctzll(x); }
// Returns the number of zero bits below the lowest one; x must not be 0.
inline int CountTrailingZeros32(uint32_t x) { return __builtin_ctz(x); }
// Returns the number of zero bits above the highest one; x must not be 0.
inline int CountLeadingZeros32(uint32_t x) { return __builtin_clz(x); }
#else
inline uint64_t ByteSwap64(uint64_t x) {
  uint64_t r = 0;
  for (int i = 0; i < 8; i++) r = (r << 8) | ((x >> (8 * i)) & 0xFF);
  return r;
}
inline uint32_t ByteSwap32(uint32_t x) { return uint32_t(ByteSwap64(x) >> 32); }
inline int CountTrailingZeros64(uint64_t x) {
  int n = 0;
  while (!(x & 1)) x >>= 1, n++;
  return n;
}
inline int CountTrailingZeros32(uint32_t x) { return CountTrailingZeros64(x); }
inline int CountLeadingZeros32(uint32_t x) {
  int n = 0;
  while (!(x & 0x80000000u)) x <<= 1, n++;
  return n;
}
#endif
