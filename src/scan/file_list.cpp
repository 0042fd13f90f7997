#include "scan/file_list.h"

#include "errors/break_guard.h"
#include <deque>
#include <string>

#include "errors/outcome.h"
#include "platform/runtime/console.h"
#include "platform/listing/hash_ahead.h"
#include "platform/runtime/runtime.h"
#include "scan/walker.h"
#include "text/console_write.h"
#include "text/dates.h"
#include "text/strings.h"

int32_t FileCount = 0;
int32_t DirCount = 0;
bool LongNames = false;
bool HashFiles = false;
LineStore* CurrentScanList = nullptr;

namespace {

// A line made and not yet appended: the hashes come back in the walk's
// order, and every line after one still being hashed waits behind it.
struct WaitingLine {
  Str255 Line;
  bool Hashed = false;  // a regular file whose hash is queued
  Str255 Name;          // its DOS path, to name it when it gets no hash
};
std::deque<WaitingLine> g_waiting;
constexpr size_t kMostWaitingLines = 2 * HashesInFlight;

void AppendMade(const Str255& line) {
  if (CurrentScanList) AppendLine(*CurrentScanList, line);
}

// Appends the oldest waiting line, with its fifth word when its file was
// hashed whole; a file that was not is named.
void AppendOldest() {
  WaitingLine& w = g_waiting.front();
  if (w.Hashed) {
    HashOutcome out;
    TakeOldestHash(out);
    if (out.Result == HashResult::Hashed) {
      w.Line.Append('\t');
      w.Line.Append(std::string_view(out.Hex, HashHexChars));
    } else if (out.Result == HashResult::Changed) {
      ReportFailure("Not hashed " + w.Name + ": changed while read", OutcomeLeftOut);
    } else {
      ReportFailure("Not hashed " + w.Name + ": " + ErrorReason(out.DosError), OutcomeLeftOut);
    }
  }
  AppendMade(w.Line);
  g_waiting.pop_front();
}

void AppendAllWaiting() {
  while (!g_waiting.empty()) AppendOldest();
}

}  // namespace

void ScanPath(std::string_view path, std::string_view mask, ListFiles listFiles, OmitDirLines omitDirLines,
              LineStore& v) {
  // The path goes to the walker uncut: it leaves out a path too long to
  // walk instead of walking the folder that a cut would name.
  Str12 m = mask;
  FreeLines(v);
  CurrentScanList = &v;
  if (HashFiles) BeginHashing();
  WalkTree(path, m, listFiles, omitDirLines, ScanEntry);
  AppendAllWaiting();
  if (HashFiles) EndHashing();
  CurrentScanList = nullptr;
}

void ScanEntry(const Str79& dir, const FindRecord& entry) {
  Str255 line = MakeListLine(dir, entry);
  if (!HashFiles) {
    AppendMade(line);
  } else {
    // Links, FIFOs, devices and sockets are not read: no word, no name.
    std::string host;
    WaitingLine w;
    w.Hashed = (entry.Attr & AttrDirectory) == 0 && RegularFileOfSearch(entry, host);
    if (w.Hashed) {
      while (HashesWaiting() >= HashesInFlight) AppendOldest();
      QueueHash(std::move(host), entry.Size, entry.Time);
      w.Name = UpperStr(dir);
      w.Name.Append(entry.Name.View());
    }
    w.Line = line;
    g_waiting.push_back(w);
    // Lines behind a file still being hashed are bounded too: a million
    // links after one file must not all wait in memory.
    while (!g_waiting.empty() && (!g_waiting.front().Hashed || g_waiting.size() > kMostWaitingLines))
      AppendOldest();
  }
  if (BreakPressed()) HaltForBreak();
}

namespace {

// Appends u right-aligned in width columns, as NumToStr writes a whole number.
template <int N>
void AppendRight(ShortStr<N>& s, uint64_t u, int width) {
  char digits[20];
  int n = 0;
  do {
    digits[sizeof digits - 1 - n++] = char('0' + u % 10);
    u /= 10;
  } while (u);
  for (int pad = n; pad < width; pad++) s.Append(' ');
  s.Append(std::string_view(digits + sizeof digits - n, size_t(n)));
}

// Appends size as NumToStr(double(size), 9) writes it.
void AppendSize(Str255& line, int64_t size) {
  constexpr int kWidth = 9;
  constexpr int64_t kExact = int64_t(1) << 53;  // beyond it the double's own digits
  if (size < 0 || size >= kExact) {
    line.Append(NumToStr(double(size), kWidth).View());
    return;
  }
  AppendRight(line, uint64_t(size), kWidth);
}

// The progress count as NumToStr(count, width) writes it; counts never go below zero.
void AppendCount(Str40& progress, int32_t count, int width) {
  if (count < 0) {
    progress.Append(NumToStr(count, width).View());
    return;
  }
  AppendRight(progress, uint64_t(count), width);
}

// The date and time of the entry before: the files of a folder often share
// one, and a scan of millions makes the same text over and over.
bool g_haveLastTime = false;
PackedDateTime g_lastTime = 0;
Str40 g_lastTimeText;

}  // namespace

Str255 MakeListLine(const Str79& dir, const FindRecord& entry) {
  // The carriage return and the progress go out in one write: the same
  // bytes, at half the cost on a path of millions of entries.
  Str40 progress = "\rFiles: ";
  if (entry.Attr & AttrDirectory) {
    Str255 line = UpperStr(dir);
    DirCount++;
    AppendCount(progress, FileCount, 6);
    progress.Append(" Dirs: ");
    AppendCount(progress, DirCount, 4);
    ConsoleWrite(progress);
    return line;
  }
  Str255 line;
  if (LongNames) {
    line = dir;
    line.Append(entry.Name.View());
  } else {
    line = entry.Name;
  }
  // Built in place, a line for every entry of millions: the bytes of
  // PadRight (to 12, longer kept), NumToStr (width 9) and LowerStr, without
  // a copy of the whole line for each.
  while (line.Len < 12) line.Append(' ');
  line.Append('\t');
  AppendSize(line, entry.Size);
  // The date brings digits and separators only, which no case changes.
  LowerInPlace(line.Data, line.Len);
  line.Append('\t');
  if (!g_haveLastTime || entry.Time != g_lastTime) {
    g_haveLastTime = true;
    g_lastTime = entry.Time;
    g_lastTimeText = DateTimeText(entry.Time, "-", ":");
  }
  line.Append(g_lastTimeText.View());
  FileCount++;
  AppendCount(progress, FileCount, 6);
  ConsoleWrite(progress);
  return line;
}
