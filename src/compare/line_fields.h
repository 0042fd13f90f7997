// Reading a file-list line the way the compare engine needs it: the first
// four words (split at tabs and spaces, as GetWord splits them), the size
// and the packed date and time.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/dates.h"
#include "text/short_str.h"

// The first four words of a line.
struct LineWords {
  std::string_view Word[4];  // words 1 to 4; "" for a word the line lacks
};

// Names are cut to 79 characters, dates and times to 20, directories to 67.
inline constexpr size_t MaxListName = 79;
inline constexpr size_t MaxListDir = 67;
inline constexpr size_t MaxDateTimeText = 20;

// Returns words 1 to 4 of line, each a slice of line, with "" for missing ones.
LineWords SplitListLine(std::string_view line);
// Word 1 of a line and where its last backslash is.
struct FirstWord {
  std::string_view Word;
  size_t LastBackslash;  // in Word; std::string_view::npos for none
};
// Returns SplitListLine(line).Word[0] with its last backslash, reading no further than the word's end.
FirstWord FirstWordOf(std::string_view line);
// Returns true and sets dir and name to the folder and the name of word when it starts with a drive letter and a
// colon (as a gone list's lines do); false, dir and name untouched, otherwise.
bool SplitDriveLetterWord(std::string_view word, Str67& dir, Str12& name);
// Returns StrToNum(s) cut toward zero into 64 bits (the range's ends beyond it).
int64_t SizeOfText(std::string_view s);
// Returns DateTimeOfTexts of date and time, each cut to 20 characters.
PackedDateTime DateTimeOfWords(std::string_view date, std::string_view time);
// A file's SHA-256 as a list line's fifth word gives it.
inline constexpr size_t ListHashBytes = 32;
struct ListDigest {
  uint8_t Bytes[ListHashBytes];
};
inline bool operator==(const ListDigest& a, const ListDigest& b) {
  for (size_t i = 0; i < ListHashBytes; i++)
    if (a.Bytes[i] != b.Bytes[i]) return false;
  return true;
}
// Returns true with digest set from the word after word 4 of line (w its
// words, as SplitListLine gives them) when that word is 64 lower-case
// hexadecimal digits; false, digest untouched, for any other or none.
bool HashWordOf(std::string_view line, const LineWords& w, ListDigest& digest);
// Returns true when line is a line of a file list: a directory line (word 1
// ending in a backslash) or a name followed by a size, a date and a time.
bool IsFileListLine(std::string_view line);
// Returns s cut to at most n bytes.
inline std::string_view CutText(std::string_view s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }
