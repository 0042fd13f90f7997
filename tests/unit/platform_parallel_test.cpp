// Work shared out among threads: every part runs once, and a sort on many
// threads puts a range in the order one thread would.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/runtime/parallel.h"

namespace {

TEST(Parallel, EveryPartRunsOnce) {
  for (int parts : {1, 2, 15, 64, 100}) {
    SCOPED_TRACE("parts " + std::to_string(parts));
    std::vector<std::atomic<int>> runs(static_cast<size_t>(parts));
    for (auto& r : runs) r = 0;
    RunParts(
        parts, [](void* c, int part) { (*static_cast<std::vector<std::atomic<int>>*>(c))[size_t(part)]++; }, &runs);
    for (int p = 0; p < parts; p++) EXPECT_EQ(runs[size_t(p)], 1) << "part " << p;
  }
}

TEST(Parallel, SortsAsOneThreadDoes) {
  struct Row {
    const char* Name;
    size_t Count;
    uint32_t Distinct;  // values drawn from this many
  } rows[] = {
      {"empty", 0, 1},
      {"below the size sorted alone", 5000, 1000000},
      {"large, all distinct", 200000, 4000000000u},
      {"large, many equal", 100000, 7},
      {"odd size", 65537, 100000},
      {"all equal", 30000, 1},
  };
  std::mt19937 random(42);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::vector<uint64_t> values(row.Count);
    // Sorted by the high half only, so that many keys are equal; the low
    // half (the index) shows the values all stay, none doubled.
    for (size_t i = 0; i < values.size(); i++) values[i] = uint64_t(random() % row.Distinct) << 32 | i;
    auto byKey = [](uint64_t a, uint64_t b) { return a >> 32 < b >> 32; };
    std::vector<uint64_t> all = values;
    std::sort(all.begin(), all.end());
    for (int threads : {1, 2, 3, 16}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      std::vector<uint64_t> got = values;
      SortInParallel(got.data(), got.data() + got.size(), byKey, threads);
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), byKey));
      std::sort(got.begin(), got.end());
      EXPECT_TRUE(got == all) << "values lost or doubled";
    }
  }
}

}  // namespace
