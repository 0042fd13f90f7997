// Work shared out among threads for a moment: the parts of one job, each on
// a thread of its own, the caller's included, all ended before it returns.
// Not for other modules.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The most parts one job runs in, and so the most threads: a part's number
// (a range of a parallel sort) fits its byte.
constexpr int kMostParts = 64;

// Returns the number of threads to read the folder at host with: the
// DISKLIST_THREADS setting (1 to 64), else one per processor up to 16, one
// on a spinning disk; never so many that the walker could run out of handles.
int ThreadsFor(const std::string& host);
// Runs run(context, part) for each part in [0, parts), at once on threads
// that block every signal, part 0 on the calling thread; a part runs on
// the calling thread when no thread can be started. Never fails (an
// allocation that fails in run ends the program with run-time error 203).
void RunParts(int parts, void (*run)(void* context, int part), void* context);

// Puts each of the elements [0, start[runs]) in its run, in one pass in
// place: run r (runOf(i) for element i, below runs, at most 256) holds
// [start[r], start[r + 1]), counted beforehand; swap(i, j) swaps elements
// i and j with whatever goes with them. Returns nothing, never fails.
template <class RunOf, class Swap>
void SwapIntoRuns(const size_t* start, size_t runs, const RunOf& runOf, const Swap& swap) {
  size_t next[256];
  for (size_t r = 0; r < runs; r++) next[r] = start[r];
  for (size_t r = 0; r < runs; r++) {
    while (next[r] < start[r + 1]) {
      size_t i = next[r];
      size_t to = runOf(i);
      if (to == r)
        next[r]++;
      else
        swap(i, next[to]++);
    }
  }
}

// Sorts [first, last) by less on up to threads threads, in place but for a
// byte per element: split into ranges between values of a sample, the
// elements moved into their ranges, each range sorted on its own thread by
// sortRange(first, last), which sorts by less.
template <class T, class Less, class SortRange>
void SortInParallel(T* first, T* last, const Less& less, int threads, const SortRange& sortRange) {
  constexpr ptrdiff_t kSortedAlone = 8192;  // fewer are sorted faster on one thread
  constexpr size_t kSamplesPerPart = 64;
  ptrdiff_t count = last - first;
  int parts = threads < kMostParts ? threads : kMostParts;
  if (parts <= 1 || count < kSortedAlone) {
    sortRange(first, last);
    return;
  }
  struct Sorting {
    T* First;
    size_t Count;
    int Parts;
    const Less* By;
    const SortRange* Sort;
    std::vector<T> Splitters;       // parts - 1 values; range r holds those before Splitters[r]
    std::vector<uint8_t> Range;     // each element's range
    std::vector<size_t> Start;      // where each range begins, and the end
  } s{first, size_t(count), parts, &less, &sortRange, {}, std::vector<uint8_t>(size_t(count)), {}};
  // Evenly spaced samples: a folder's order says nothing of its names' order.
  std::vector<T> sample;
  size_t samples = kSamplesPerPart * size_t(parts);
  for (size_t k = 0; k < samples; k++) sample.push_back(first[k * s.Count / samples]);
  std::sort(sample.begin(), sample.end(), less);
  for (int r = 1; r < parts; r++) s.Splitters.push_back(sample[size_t(r) * kSamplesPerPart]);
  RunParts(
      parts,
      [](void* c, int part) {
        Sorting& s = *static_cast<Sorting*>(c);
        size_t from = s.Count * size_t(part) / size_t(s.Parts), to = s.Count * size_t(part + 1) / size_t(s.Parts);
        for (size_t i = from; i < to; i++)
          s.Range[i] = uint8_t(std::upper_bound(s.Splitters.begin(), s.Splitters.end(), s.First[i], *s.By) -
                               s.Splitters.begin());
      },
      &s);
  s.Start.assign(size_t(parts) + 1, 0);
  for (uint8_t r : s.Range) s.Start[size_t(r) + 1]++;
  for (int r = 0; r < parts; r++) s.Start[size_t(r) + 1] += s.Start[size_t(r)];
  SwapIntoRuns(
      s.Start.data(), size_t(parts), [&s](size_t i) { return size_t(s.Range[i]); },
      [&s](size_t i, size_t j) {
        std::swap(s.First[i], s.First[j]);
        std::swap(s.Range[i], s.Range[j]);
      });
  RunParts(
      parts,
      [](void* c, int part) {
        Sorting& s = *static_cast<Sorting*>(c);
        (*s.Sort)(s.First + s.Start[size_t(part)], s.First + s.Start[size_t(part) + 1]);
      },
      &s);
}

// SortInParallel with each range sorted by std::sort.
template <class T, class Less>
void SortInParallel(T* first, T* last, const Less& less, int threads) {
  SortInParallel(first, last, less, threads, [&less](T* from, T* to) { std::sort(from, to, less); });
}
