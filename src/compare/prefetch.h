// A hint to the processor to fetch memory ahead of a read, where the compiler
// can give one; the lookups of the comparison ask for their next slots with it.
#pragma once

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
#else
#define DISKLIST_ALWAYS_INLINE inline
#endif

// Returns nothing and cannot fail: asks for the memory at p to be read soon, a no-op without the hint.
DISKLIST_ALWAYS_INLINE void PrefetchRead(const void* p) { DISKLIST_PREFETCH(p); }
