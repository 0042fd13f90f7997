// A set of byte values: the delimiters of GetWord and the blanks of the trims.
#pragma once

#include <cstdint>
#include <initializer_list>

struct CharSet {
  uint64_t Bits[4] = {0, 0, 0, 0};

  constexpr CharSet() = default;
  constexpr CharSet(std::initializer_list<uint8_t> members) {
    for (uint8_t c : members) Bits[c >> 6] |= uint64_t(1) << (c & 63);
  }
  constexpr bool Has(uint8_t c) const { return (Bits[c >> 6] >> (c & 63)) & 1; }
  constexpr void Add(uint8_t c) { Bits[c >> 6] |= uint64_t(1) << (c & 63); }
};
