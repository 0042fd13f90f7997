// Length-prefixed byte strings of a fixed maximum, the text type of the
// whole program. Assigning a longer value keeps its first N bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Len counts the bytes in use, 0 to N; Assign and Append keep it there by dropping what does not
// fit, without a sign to the caller. No zero byte ends the text, and Data past Len holds nothing
// meaningful.
template <int N>
struct ShortStr {
  static_assert(N >= 1 && N <= 255, "ShortStr holds at most 255 bytes");
  uint8_t Len = 0;
  char Data[N];

  ShortStr() = default;
  ShortStr(const char* s) { Assign(std::string_view(s)); }
  ShortStr(std::string_view s) { Assign(s); }
  ShortStr(const std::string& s) { Assign(std::string_view(s)); }
  template <int M>
  ShortStr(const ShortStr<M>& o) { Assign(o.View()); }

  template <int M>
  ShortStr& operator=(const ShortStr<M>& o) { Assign(o.View()); return *this; }
  ShortStr& operator=(std::string_view s) { Assign(s); return *this; }
  ShortStr& operator=(const char* s) { Assign(std::string_view(s)); return *this; }
  ShortStr& operator=(const std::string& s) { Assign(std::string_view(s)); return *this; }

  // Keeps the first N bytes of s.
  void Assign(std::string_view s) {
    size_t n = s.size() < size_t(N) ? s.size() : size_t(N);
    // s may be a view of this same string, so source and target may overlap. An empty view may
    // hold a null pointer, hence the test.
    if (n) std::memmove(Data, s.data(), n);
    Len = uint8_t(n);
  }
  // Appends as much of s as still fits.
  void Append(std::string_view s) {
    // Len stays within N, so this cannot wrap. A Str12 holding 10 bytes has room for 2: appending
    // "abcde" adds "ab".
    size_t room = size_t(N) - Len;
    size_t n = s.size() < room ? s.size() : room;
    if (n) std::memcpy(Data + Len, s.data(), n);
    Len = uint8_t(Len + n);
  }
  void Append(char c) { if (Len < N) Data[Len++] = c; }

  // The view points into Data with the length of this moment: it must not outlive the string, and
  // a later Append does not lengthen it.
  std::string_view View() const { return std::string_view(Data, Len); }
  operator std::string_view() const { return View(); }
  std::string Str() const { return std::string(Data, Len); }
  int Length() const { return Len; }
  bool Empty() const { return Len == 0; }
  // The byte at position pos, counted from 1 as the texts count.
  uint8_t At(int pos) const { return uint8_t(Data[pos - 1]); }
  // Needs a string that is not empty, as Len 0 would index before Data; WalkTree asks Empty first.
  uint8_t Last() const { return uint8_t(Data[Len - 1]); }
};

using Str255 = ShortStr<255>;
using Str90 = ShortStr<90>;
using Str80 = ShortStr<80>;
using Str79 = ShortStr<79>;
using Str67 = ShortStr<67>;
using Str40 = ShortStr<40>;
using Str20 = ShortStr<20>;
using Str12 = ShortStr<12>;
using Str8 = ShortStr<8>;
using Str4 = ShortStr<4>;

// The maximum sizes may differ: only the bytes in use are compared, and case counts.
template <int N, int M>
bool operator==(const ShortStr<N>& a, const ShortStr<M>& b) { return a.View() == b.View(); }
template <int N, int M>
bool operator!=(const ShortStr<N>& a, const ShortStr<M>& b) { return a.View() != b.View(); }
template <int N>
bool operator==(const ShortStr<N>& a, std::string_view b) { return a.View() == b; }
template <int N>
bool operator!=(const ShortStr<N>& a, std::string_view b) { return a.View() != b; }

// Concatenation gives a 255-byte text, cut like every other result.
template <int N, int M>
Str255 operator+(const ShortStr<N>& a, const ShortStr<M>& b) { Str255 r(a.View()); r.Append(b.View()); return r; }
template <int N>
Str255 operator+(const ShortStr<N>& a, std::string_view b) { Str255 r(a.View()); r.Append(b); return r; }
template <int N>
Str255 operator+(std::string_view a, const ShortStr<N>& b) { Str255 r(a); r.Append(b.View()); return r; }
template <int N>
Str255 operator+(const ShortStr<N>& a, const char* b) { Str255 r(a.View()); r.Append(std::string_view(b)); return r; }
// The braces matter: with parentheses this would declare a function r that takes a string_view.
template <int N>
Str255 operator+(const char* a, const ShortStr<N>& b) { Str255 r{std::string_view(a)}; r.Append(b.View()); return r; }
