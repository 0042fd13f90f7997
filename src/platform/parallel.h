// Work shared out among threads for a moment: the parts of one job, each on
// a thread of its own, the caller's included, all ended before it returns.
// Not for other modules.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

// Returns the number of threads to read the folder at host with: the
// DISKLIST_THREADS setting (1 to 64), else one per processor up to 16, one
// on a spinning disk; never so many that the walker could run out of handles.
int ThreadsFor(const std::string& host);
// Runs run(context, part) for each part in [0, parts), at once on threads
// that block every signal, part 0 on the calling thread; a part runs on
// the calling thread when no thread can be started. Never fails (an
// allocation that fails in run ends the program with run-time error 203).
void RunParts(int parts, void (*run)(void* context, int part), void* context);

// Sorts [first, last) by less on up to threads threads, in place (no memory
// beyond the range's): split at the median, each half sorted on its own.
template <class T, class Less>
void SortInParallel(T* first, T* last, const Less& less, int threads) {
  constexpr ptrdiff_t kSortedAlone = 8192;  // fewer are sorted faster on one thread
  if (threads <= 1 || last - first < kSortedAlone) {
    std::sort(first, last, less);
    return;
  }
  T* mid = first + (last - first) / 2;
  std::nth_element(first, mid, last, less);
  struct Half {
    T* First;
    T* Last;
    int Threads;
    const Less* By;
  } halves[2] = {{first, mid, threads / 2, &less}, {mid, last, threads - threads / 2, &less}};
  RunParts(
      2,
      [](void* c, int part) {
        Half& h = static_cast<Half*>(c)[part];
        SortInParallel(h.First, h.Last, *h.By, h.Threads);
      },
      halves);
}
