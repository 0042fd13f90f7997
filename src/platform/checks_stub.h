// TEMPORARY: stands for the platform's checks until they are merged.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
enum class NameFault : uint8_t { None, TooLong, Wildcard, HostRefuses };
inline constexpr int16_t kDosNameRefused = 200;
int16_t CheckOutputPath(std::string_view dos, NameFault& fault);
enum class DosEntryKind : uint8_t { Missing, File, Folder, Other };
struct DosEntryIdentity {
  DosEntryKind Kind = DosEntryKind::Missing;
  uint64_t Device = 0;
  uint64_t Node = 0;
};
// Resets id even though the call fails, so no Device or Node from an earlier call survives.
int16_t IdentifyDosPath(std::string_view dos, DosEntryIdentity& id);
// Replaces out rather than appending; dos is copied first, so it may view out's own text.
int16_t ShortFormOfPath(std::string_view dos, std::string& out);
