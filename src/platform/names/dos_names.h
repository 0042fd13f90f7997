// The DOS names of host directory entries: valid 8.3 names upper-cased,
// hashed aliases for the rest, collisions settled in host byte order; and
// the field-by-field wildcard match of search patterns. Pure functions, but
// that a big folder's names may be settled on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/short_str.h"

// The most characters a DOS path (drive, folders, name) may hold, a search
// pattern included: the one limit every path and pattern rule goes by.
constexpr size_t kMostPathChars = 79;

// Returns the 32-bit FNV-1a hash of bytes.
uint32_t Fnv1aHash(std::string_view bytes);
// Returns true when cp (code page 866 bytes) is a valid 8.3 name in either case.
bool IsValidShortName(std::string_view cp);
// The names of one folder to make DOS names for, distinct and in host byte
// order, and where the names go: Dos(i) is DosNameBytes bytes, a name
// zero-padded (all zeros: none yet); Link(i) is a word of the caller's for
// the naming to use meanwhile.
inline constexpr size_t DosNameBytes = 12;
struct DosNaming {
  uint32_t Count;
  void* Context;
  std::string_view (*Host)(void* context, uint32_t i);
  char* (*Dos)(void* context, uint32_t i);
  uint32_t* (*Link)(void* context, uint32_t i);
  // When set, asks for Host(i) to be fetched soon, names before it is read.
  void (*PrefetchHost)(void* context, uint32_t i) = nullptr;
};
// Writes the DOS name of every name of n where n.Dos says. Never fails.
void AssignDosNames(const DosNaming& n);
// The two halves of AssignDosNames, for a big folder: writes where n.Dos
// says, for each of the names [from, to), the name it keeps when it is a
// valid 8.3 name, else its first alias with aliased[i] set; touches nothing
// else (parts may run at once).
void ProposeDosNames(const DosNaming& n, uint8_t* aliased, uint32_t from, uint32_t to);
// Then keeps each proposed name not taken before it in host order and gives
// every other name its alias (aliased: as ProposeDosNames left it, and so
// again on return; used meanwhile). Never fails.
void SettleDosNames(const DosNaming& n, uint8_t* aliased);
// SettleDosNames on up to parts threads, with the same result; aliased may
// be rewritten with the same values. Never fails (an allocation that fails
// ends the program with run-time error 203).
void SettleDosNamesInParts(const DosNaming& n, uint8_t* aliased, int parts);
// Sets out[i] to the DOS name of names[i]; names must be distinct and in
// host byte order. Never fails.
void AssignDosNames(const std::vector<std::string_view>& names, std::vector<Str12>& out);
// Returns the DOS name host gets when it is alone in its directory.
Str12 LoneDosName(std::string_view host);

// A search pattern in the 8+3 field form; '?' matches any character or the
// end of its field.
struct NameFields {
  char Field[11];
};
// Returns the fields of the last component of a pattern ("*.*" is all '?').
NameFields PatternFields(std::string_view pattern);
// Returns true when the DOS name (or "." / "..") matches the pattern fields.
bool MatchesFields(const NameFields& pattern, std::string_view dosName);
