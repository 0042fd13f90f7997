// The Windows host's own behaviour: long paths, names between UTF-16 and
// UTF-8, the file modes, the advisory lock, the environment. The portable
// behaviour above the host is tested by the other tests on both builds.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <algorithm>
#include <string>
#include <vector>

#include <cstdio>

#include "platform/runtime/console.h"
#include "platform/runtime/faults.h"
#include "platform/host.h"
#include "platform/runtime/runtime.h"
#include "platform/win32/win32_common.h"
#include "made_faults.h"

// Declared outside the unnamed namespace on purpose: inside it, this would name another function,
// local to this test.
std::vector<std::string> SplitCommandLine(std::wstring_view line);

namespace {

// Wine's ntdll exports wine_get_version and the one of Windows does not. GetModuleHandleW adds no
// reference, so there is nothing to release.
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A fresh folder under the temporary folder, removed with what it holds.
struct TempTree {
  // In UTF-8 and without a closing backslash, which operator/ puts in.
  std::string Root;
  TempTree() {
    wchar_t base[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, base);
    // GetTempPathW ends its path with a backslash, so the name follows directly. The process id
    // keeps test processes running side by side apart, the tick count keeps apart the trees of one
    // process.
    std::wstring dir = std::wstring(base, n) + L"disklist-win32-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(GetTickCount64());
    CreateDirectoryW(dir.c_str(), nullptr);
    Root = Utf8Of(dir);
  }
  // The long form is needed to delete what the tests make: paths past MAX_PATH, and names ending
  // in a dot, which ordinary Win32 paths would lose.
  ~TempTree() { Remove(LongPath(Root)); }
  // Expects path in the long form already and extends it with plain backslashes, so children
  // inherit that form. The contents go first, since RemoveDirectoryW takes only an empty folder.
  static void Remove(const std::wstring& path) {
    WIN32_FIND_DATAW d;
    HANDLE f = FindFirstFileW((path + L"\\*").c_str(), &d);
    if (f != INVALID_HANDLE_VALUE) {
      do {
        std::wstring n = d.cFileName;
        // Following these two would recurse into the same folder without end or climb out of the
        // tree.
        if (n == L"." || n == L"..") continue;
        std::wstring child = path + L"\\" + n;
        // DeleteFileW refuses a read-only file, and one test leaves such a file behind.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        // A link to a folder carries both attributes. It is removed as a link, because recursing
        // into it would delete the contents of its target.
        if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
          Remove(child);
        else if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveDirectoryW(child.c_str());
        else
          DeleteFileW(child.c_str());
      } while (FindNextFileW(f, &d));
      // The search handle has to be closed before the folder is removed, as an open one keeps the
      // folder in use.
      FindClose(f);
    }
    RemoveDirectoryW(path.c_str());
  }
  std::string operator/(const std::string& name) const { return Root + "\\" + name; }
};

// An ASSERT here ends only this helper. The test goes on with the failure recorded, so later
// checks of the same file may fail as well.
void WriteWhole(const std::string& path, const std::string& bytes) {
  HostHandle h;
  ASSERT_EQ(NativeHostFiles().OpenFile(path, HostOpenMode::WriteTruncate, h), HostStatus::Ok) << path;
  size_t put = 0;
  ASSERT_EQ(NativeHostFiles().Write(h, bytes.data(), bytes.size(), put), HostStatus::Ok);
  EXPECT_EQ(put, bytes.size());
  NativeHostFiles().Close(h);
}

std::string ReadWhole(const std::string& path) {
  HostHandle h;
  if (NativeHostFiles().OpenFile(path, HostOpenMode::Read, h) != HostStatus::Ok) return "<none>";
  std::string out;
  char buf[256];
  size_t got = 0;
  while (NativeHostFiles().Read(h, buf, sizeof buf, got) == HostStatus::Ok && got > 0) out.append(buf, got);
  NativeHostFiles().Close(h);
  return out;
}

// A folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> NamesOf(const std::string& folder) {
  HostHandle h;
  HostEntryInfo info;
  std::vector<std::string> out;
  if (NativeHostFiles().OpenFolder(folder, h, info) != HostStatus::Ok) return out;
  // The lambda captures nothing, so it can pass as a plain function pointer, and the vector
  // travels through the void pointer. Each name is copied into a string, as the view need not
  // outlive the call.
  auto take = [](void* c, std::string_view name, HostKind) { static_cast<std::vector<std::string>*>(c)->emplace_back(name); };
  EXPECT_EQ(NativeHostFiles().ReadFolder(h, take, &out), HostStatus::Ok);
  NativeHostFiles().Close(h);
  // The order of a folder listing is up to the file system, so the names are sorted by their
  // bytes; UTF-8 Cyrillic then comes after ASCII.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Win32Paths, LongPathsResolveDotsAndKeepTheRoot) {
  struct Row {
    const char* Name;
    const char* In;
    const wchar_t* Out;
  };
  const Row rows[] = {
      {"drive path", "C:\\a\\b", L"\\\\?\\C:\\a\\b"},
      {"slashes and repeats", "c:/a//b/", L"\\\\?\\c:\\a\\b"},
      {"drive alone is its root", "D:", L"\\\\?\\D:\\"},
      {"root", "D:\\", L"\\\\?\\D:\\"},
      {"slash form of a drive path", "/c:/a/b", L"\\\\?\\c:\\a\\b"},
      {"dots, not above the root", "C:\\a\\.\\..\\..\\b", L"\\\\?\\C:\\b"},
      {"trailing dot and space kept", "C:\\x. \\y.", L"\\\\?\\C:\\x. \\y."},
      {"share", "\\\\srv\\share\\x\\..\\y", L"\\\\?\\UNC\\srv\\share\\y"},
      {"share alone", "//srv/share", L"\\\\?\\UNC\\srv\\share\\"},
      {"slash form of a share", "/UNC/srv/share/x", L"\\\\?\\UNC\\srv\\share\\x"},
      {"long form as it stands", "\\\\?\\C:\\a\\..", L"\\\\?\\C:\\a\\.."},
      {"relative", "docs\\a", L""},
      {"drive-relative", "C:docs", L""},
      {"server without share", "\\\\srv", L""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(LongPath(r.In), std::wstring(r.Out));
  }
}

// The way back from Windows paths to the slash form, with the drive letter made upper case:
// c:\Users becomes /C:/Users. Relative and drive-relative paths have no slash form and give an
// empty string.
TEST(Win32Paths, SlashFormsOfWindowsPaths) {
  struct Row {
    const char* Name;
    const wchar_t* In;
    const char* Out;
  };
  const Row rows[] = {
      {"drive path", L"c:\\Users\\ann", "/C:/Users/ann"},
      {"root", L"C:\\", "/C:/"},
      {"drive alone", L"D:", "/D:/"},
      {"long form", L"\\\\?\\C:\\x\\y", "/C:/x/y"},
      {"long share", L"\\\\?\\UNC\\srv\\share\\x", "/UNC/srv/share/x"},
      {"share", L"\\\\srv\\share", "/UNC/srv/share"},
      {"relative", L"docs", ""},
      {"drive-relative", L"C:docs", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(SlashPath(r.In), r.Out);
    // A slash form is only useful if the host can open it, so each one that is not empty must be
    // accepted by LongPath.
    if (*r.Out) {
      EXPECT_FALSE(LongPath(r.Out).empty());
    }
  }
}

// Typed text may use either kind of slash and comes out in the slash form; HostPathForUser turns
// that back to backslashes. A relative folder gives an empty string.
TEST(Win32Paths, TypedFoldersAndTheDefaultMap) {
  EXPECT_EQ(HostPathOfTyped("d:\\Lists\\May"), "/D:/Lists/May");
  EXPECT_EQ(HostPathOfTyped("\\\\nas\\disks"), "/UNC/nas/disks");
  EXPECT_EQ(HostPathOfTyped("lists"), "");
  EXPECT_EQ(HostPathOfTyped("/C:/x"), "/C:/x");  // the slash form already
  EXPECT_EQ(HostPathOfTyped("//nas/disks"), "/UNC/nas/disks");
  EXPECT_EQ(HostPathForUser("/D:/Lists/May"), "D:\\Lists\\May");
  EXPECT_EQ(HostPathForUser("/UNC/nas/disks"), "\\\\nas\\disks");
  std::string map = HostDefaultDriveMap();
  DWORD drives = GetLogicalDrives();
  // Bit 0 of GetLogicalDrives is drive A, so bit 2 is C. The check is left out on a machine
  // without that drive.
  if (drives & (1u << 2)) {
    EXPECT_NE(map.find("C=C:\\"), std::string::npos) << map;
  }
}

// Windows names are any 16-bit units, so a surrogate may stand without its partner. To be opened
// again such a name must survive both conversions: D800 alone becomes the three bytes ED A0 80 and
// comes back the same, while the pair D83D DE00 becomes the single four-byte F0 9F 98 80.
TEST(Win32Names, Utf16AndUtf8RoundTripEvenWithLoneSurrogates) {
  struct Row {
    const char* Name;
    std::wstring Wide;
    std::string Utf8;
  };
  const Row rows[] = {
      {"ascii", L"Long File Name.html", "Long File Name.html"},
      {"cyrillic", L"\x041f\x0440\x0438\x0432\x0435\x0442.txt", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"},
      {"beyond the BMP", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", L"a\xD800z", "a\xED\xA0\x80z"},
      {"lone low surrogate", L"\xDC00", "\xED\xB0\x80"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Utf8Of(r.Wide), r.Utf8);
    EXPECT_EQ(WideOf(r.Utf8), r.Wide);
  }
  // Bytes that are not UTF-8 become U+FFFD one for one: FF can never occur, and C3 lacks its
  // second byte. The literals are split because a following b would be read as part of the hex
  // escape.
  EXPECT_EQ(WideOf("a\xFF" "b\xC3"), std::wstring(L"a\xFFFD" L"b\xFFFD"));
  EXPECT_EQ(WideOf("\xC0\xAF"), std::wstring(L"\xFFFD\xFFFD"));  // an overlong '/' is no separator
}

// Without the long form Windows would drop the last dot of "trailing dot." and refuse the deep
// path. The listing and the read back show that the names were stored whole.
TEST(Win32Files, NamesOfAnyCharactersAndPathsPastMaxPath) {
  TempTree t;
  const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt";
  WriteWhole(t / cyrillic, "one");
  WriteWhole(t / "Long File Name.html", "two");
  WriteWhole(t / "trailing dot.", "three");
  EXPECT_EQ(NamesOf(t.Root), (std::vector<std::string>{"Long File Name.html", "trailing dot.", cyrillic}));
  EXPECT_EQ(ReadWhole(t / "trailing dot."), "three");

  std::string deep = t.Root;
  // Each round adds 41 characters and makes one more level, so the parent of every new folder
  // exists. The loop stops at 400 or more, well past the 260 of MAX_PATH.
  while (deep.size() < 400) {
    deep += "\\" + std::string(40, 'd');
    ASSERT_EQ(NativeHostFiles().MakeFolder(deep), HostStatus::Ok) << deep.size();
  }
  WriteWhole(deep + "\\end.txt", "deep");
  EXPECT_EQ(ReadWhole(deep + "\\end.txt"), "deep");
  EXPECT_EQ(NamesOf(deep), (std::vector<std::string>{"end.txt"}));
}

// The statuses separate a missing last name (NotFound) from a path that breaks off earlier
// (PathNotFound), also where a plain file stands in the place of a folder. A relative path counts
// as a broken path even though a file of that name exists in the tree.
TEST(Win32Files, StatusesOfOpensAndFolders) {
  TempTree t;
  ASSERT_EQ(NativeHostFiles().MakeFolder(t / "sub"), HostStatus::Ok);
  WriteWhole(t / "file", "x");
  struct Row {
    const char* Name;
    std::string Path;
    HostOpenMode Mode;
    HostStatus Expected;
  };
  const Row rows[] = {
      {"missing file", t / "none", HostOpenMode::Read, HostStatus::NotFound},
      {"missing folder on the way", t / "none\\x", HostOpenMode::Read, HostStatus::PathNotFound},
      {"a file on the way", t / "file\\x", HostOpenMode::WriteCreate, HostStatus::PathNotFound},
      {"folder read as a file", t / "sub", HostOpenMode::Read, HostStatus::IsFolder},
      {"folder written as a file", t / "sub", HostOpenMode::Append, HostStatus::IsFolder},
      {"existing file only, for writing", t / "none", HostOpenMode::Write, HostStatus::NotFound},
      {"existing file only, to append", t / "none", HostOpenMode::AppendExisting, HostStatus::NotFound},
      {"relative path", "file", HostOpenMode::Read, HostStatus::PathNotFound},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    // The opens in the table are meant to fail, so there is no handle to close.
    HostHandle h = NoHostHandle;
    EXPECT_EQ(NativeHostFiles().OpenFile(r.Path, r.Mode, h), r.Expected);
  }
  // An existing folder is not quietly accepted: making it again is an error the caller has to
  // expect.
  EXPECT_EQ(NativeHostFiles().MakeFolder(t / "sub"), HostStatus::Denied);

  HostHandle folder;
  HostEntryInfo info;
  EXPECT_EQ(NativeHostFiles().OpenFolder(t / "file", folder, info), HostStatus::PathNotFound);
  ASSERT_EQ(NativeHostFiles().OpenFolder(t.Root, folder, info), HostStatus::Ok);
  EXPECT_EQ(info.Kind, HostKind::Folder);
  HostHandle sub;
  HostEntryInfo subInfo;
  ASSERT_EQ(NativeHostFiles().OpenSubfolder(folder, "sub", FollowLinks::No, sub, subInfo), HostStatus::Ok);
  EXPECT_EQ(subInfo.Kind, HostKind::Folder);
  EXPECT_NE(subInfo.Node, info.Node);
  HostEntryInfo again;
  ASSERT_EQ(NativeHostFiles().InfoAt(folder, "sub", FollowLinks::No, again), HostStatus::Ok);
  // Device and Node must come out the same whether the folder was opened or only looked up by
  // name, since together they tell whether two entries are one.
  EXPECT_EQ(again.Node, subInfo.Node);
  EXPECT_EQ(again.Device, subInfo.Device);
  ASSERT_EQ(NativeHostFiles().InfoAt(folder, "file", FollowLinks::No, again), HostStatus::Ok);
  EXPECT_EQ(again.Kind, HostKind::File);
  EXPECT_EQ(again.Size, 1);
  EXPECT_TRUE(again.OwnerMayWrite);
  EXPECT_EQ(NativeHostFiles().InfoAt(folder, "none", FollowLinks::No, again), HostStatus::NotFound);
  NativeHostFiles().Close(sub);
  NativeHostFiles().Close(folder);
}

TEST(Win32Files, ReadOnlyAttributeIsTheOwnerWriteBit) {
  TempTree t;
  WriteWhole(t / "ro", "x");
  // Set through the Windows call itself, so that the test checks how the host reads the attribute
  // and not a host function against itself.
  SetFileAttributesW(LongPath(t / "ro").c_str(), FILE_ATTRIBUTE_READONLY);
  HostEntryInfo info;
  ASSERT_EQ(NativeHostFiles().InfoOf(t / "ro", FollowLinks::No, info), HostStatus::Ok);
  EXPECT_FALSE(info.OwnerMayWrite);
  // Wine run by root opens it all the same, as root may write to any file.
  HostHandle h;
  if (!RunningUnderWine()) {
    EXPECT_EQ(NativeHostFiles().OpenFile(t / "ro", HostOpenMode::WriteCreate, h), HostStatus::Denied);
  }
}

TEST(Win32Files, HiddenAndSystemAttributesAsWindowsKeepsThem) {
  struct Row {
    const char* Name;
    DWORD Attributes;
    bool Folder, Hidden, System;
  };
  const Row rows[] = {
      {"plain file", FILE_ATTRIBUTE_NORMAL, false, false, false},
      {"hidden file", FILE_ATTRIBUTE_HIDDEN, false, true, false},
      {"system file", FILE_ATTRIBUTE_SYSTEM, false, false, true},
      {"hidden system file", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false, true, true},
      {"system folder", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM, true, false, true},
  };
  TempTree t;
  HostHandle folder;
  HostEntryInfo info;
  // The row names serve as file names too. The entries are made and marked in this loop and read
  // in the next, so a file system that cannot keep the attributes skips the test before anything
  // is checked.
  for (const Row& r : rows) {
    if (r.Folder)
      ASSERT_EQ(NativeHostFiles().MakeFolder(t / r.Name), HostStatus::Ok);
    else
      WriteWhole(t / r.Name, "x");
    ASSERT_TRUE(SetFileAttributesW(LongPath(t / r.Name).c_str(), r.Attributes)) << r.Name;
    // Wine keeps them in extended attributes, which not every file system has.
    const DWORD dosOnes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // Only the two tested bits are compared, as the system may set others of its own, such as the
    // directory or archive bit.
    if ((GetFileAttributesW(LongPath(t / r.Name).c_str()) & dosOnes) != (r.Attributes & dosOnes))
      GTEST_SKIP() << "the file system here keeps no hidden or system attribute";
  }
  ASSERT_EQ(NativeHostFiles().OpenFolder(t.Root, folder, info), HostStatus::Ok);
  // The same answer is wanted on both routes: by name within an open folder, and by full path.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    ASSERT_EQ(NativeHostFiles().InfoAt(folder, r.Name, FollowLinks::No, info), HostStatus::Ok);
    EXPECT_EQ(info.Hidden, r.Hidden);
    EXPECT_EQ(info.System, r.System);
    ASSERT_EQ(NativeHostFiles().InfoOf(t / r.Name, FollowLinks::No, info), HostStatus::Ok);
    EXPECT_EQ(info.Hidden, r.Hidden);
    EXPECT_EQ(info.System, r.System);
  }
  NativeHostFiles().Close(folder);
}

// The list starts with 10 bytes. The second handle writes AB at offset 10 after the first was
// opened, and the first is then moved to 0. Its cd must still land at 12, the end at the time of
// the write, and neither at 0 nor at the end it saw when opened, where it would overwrite AB.
TEST(Win32Files, AppendGoesToTheRealEndAndCanBeCutBack) {
  TempTree t;
  WriteWhole(t / "list", "0123456789");
  HostHandle a, other;
  ASSERT_EQ(NativeHostFiles().OpenFile(t / "list", HostOpenMode::Append, a), HostStatus::Ok);
  ASSERT_EQ(NativeHostFiles().OpenFile(t / "list", HostOpenMode::ReadWrite, other), HostStatus::Ok);
  int64_t pos;
  ASSERT_EQ(NativeHostFiles().Seek(other, 10, pos), HostStatus::Ok);
  size_t put;
  ASSERT_EQ(NativeHostFiles().Write(other, "AB", 2, put), HostStatus::Ok);
  ASSERT_EQ(NativeHostFiles().Seek(a, 0, pos), HostStatus::Ok);
  ASSERT_EQ(NativeHostFiles().Write(a, "cd", 2, put), HostStatus::Ok);
  EXPECT_EQ(ReadWhole(t / "list"), "0123456789ABcd");

  // A read at an offset and a cut leave the position where it was.
  ASSERT_EQ(NativeHostFiles().Seek(other, 3, pos), HostStatus::Ok);
  char two[2];
  size_t got;
  ASSERT_EQ(NativeHostFiles().ReadAt(other, 12, two, 2, got), HostStatus::Ok);
  EXPECT_EQ(std::string(two, got), "cd");
  // Cutting through the append handle back to 10 bytes removes both additions. The next append
  // then follows the new end, which gives 0123456789e with no gap.
  ASSERT_EQ(NativeHostFiles().Truncate(a, 10), HostStatus::Ok);
  // Still 3 after the read at 12 and the cut, so neither of them moved this handle.
  ASSERT_EQ(NativeHostFiles().Tell(other, pos), HostStatus::Ok);
  EXPECT_EQ(pos, 3);
  ASSERT_EQ(NativeHostFiles().Write(a, "e", 1, put), HostStatus::Ok);
  EXPECT_EQ(ReadWhole(t / "list"), "0123456789e");
  NativeHostFiles().Close(a);
  NativeHostFiles().Close(other);

  HostHandle cut;
  ASSERT_EQ(NativeHostFiles().OpenFile(t / "list", HostOpenMode::WriteTruncate, cut), HostStatus::Ok);
  NativeHostFiles().Close(cut);
  EXPECT_EQ(ReadWhole(t / "list"), "");
}

TEST(Win32Files, TheLockWaitsForAnotherHolderButStopsNoReader) {
  TempTree t;
  WriteWhole(t / "list", "held");
  HostHandle first, second;
  ASSERT_EQ(NativeHostFiles().OpenFile(t / "list", HostOpenMode::Append, first), HostStatus::Ok);
  ASSERT_EQ(NativeHostFiles().OpenFile(t / "list", HostOpenMode::Append, second), HostStatus::Ok);
  ASSERT_EQ(NativeHostFiles().LockWhole(first, HostLock::Exclusive), HostStatus::Ok);
  // Reading takes no lock of its own and goes through while another handle holds the exclusive
  // one.
  EXPECT_EQ(ReadWhole(t / "list"), "held");
  // A Ctrl-C breaks the wait for the lock.
  SetEvent(InterruptWake());
  EXPECT_EQ(NativeHostFiles().LockWhole(second, HostLock::Exclusive), HostStatus::Interrupted);
  // Closing the handle gives up its lock, so the second handle gets it without waiting.
  NativeHostFiles().Close(first);
  EXPECT_EQ(NativeHostFiles().LockWhole(second, HostLock::Exclusive), HostStatus::Ok);
  NativeHostFiles().Close(second);
}

TEST(Win32Files, SharedLocksShareTheFileAndHoldOffAnExclusiveOne) {
  TempTree t;
  WriteWhole(t / "list", "held");
  HostHandle load1, load2, append;
  ASSERT_EQ(NativeHostFiles().OpenFile(t / "list", HostOpenMode::Read, load1), HostStatus::Ok);
  ASSERT_EQ(NativeHostFiles().OpenFile(t / "list", HostOpenMode::Read, load2), HostStatus::Ok);
  ASSERT_EQ(NativeHostFiles().OpenFile(t / "list", HostOpenMode::Append, append), HostStatus::Ok);
  ASSERT_EQ(NativeHostFiles().LockWhole(load1, HostLock::Shared), HostStatus::Ok);
  EXPECT_EQ(NativeHostFiles().LockWhole(load2, HostLock::Shared), HostStatus::Ok) << "loads do not wait for each other";
  // The append waits for the loads (a Ctrl-C breaks its wait).
  SetEvent(InterruptWake());
  EXPECT_EQ(NativeHostFiles().LockWhole(append, HostLock::Exclusive), HostStatus::Interrupted);
  // Both loads have to close before the exclusive lock is free; one shared holder left would keep
  // the append waiting.
  NativeHostFiles().Close(load1);
  NativeHostFiles().Close(load2);
  EXPECT_EQ(NativeHostFiles().LockWhole(append, HostLock::Exclusive), HostStatus::Ok);
  NativeHostFiles().Close(append);
}

TEST(Win32Files, SymbolicLinksAreOtherAndNotFollowedAsFolders) {
  TempTree t;
  ASSERT_EQ(NativeHostFiles().MakeFolder(t / "real"), HostStatus::Ok);
  // The link is made by the Windows call directly. Without the needed right it fails even with the
  // unprivileged flag, and the test is skipped, not failed.
  if (!CreateSymbolicLinkW(LongPath(t / "link").c_str(), LongPath(t / "real").c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << ")";
  // Wine 8 says it made the link and makes none.
  if (GetFileAttributesW(LongPath(t / "link").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "the link was not made (wine makes no symbolic links)";
  HostHandle folder, sub;
  HostEntryInfo info;
  ASSERT_EQ(NativeHostFiles().OpenFolder(t.Root, folder, info), HostStatus::Ok);
  // Unfollowed, the link is reported as Other, so a walk over folders does not enter it and cannot
  // run in a circle. Only a caller that asks to follow gets the folder behind it.
  EXPECT_EQ(NativeHostFiles().InfoAt(folder, "link", FollowLinks::No, info), HostStatus::Ok);
  EXPECT_EQ(info.Kind, HostKind::Other);
  EXPECT_EQ(NativeHostFiles().OpenSubfolder(folder, "link", FollowLinks::No, sub, info), HostStatus::IsLink);
  ASSERT_EQ(NativeHostFiles().OpenSubfolder(folder, "link", FollowLinks::Yes, sub, info), HostStatus::Ok);
  EXPECT_EQ(info.Kind, HostKind::Folder);
  NativeHostFiles().Close(sub);
  NativeHostFiles().Close(folder);
}

// GetEnvironmentVariableW returns 0 for an empty value and for a missing one, so the difference
// between "" and null has to be kept on purpose. Callers must check for null before they use the
// result.
TEST(Win32Environment, ValuesAsUtf8AndUnsetAsNull) {
  SetEnvironmentVariableW(L"DISKLIST_WIN32_TEST", L"D=E:\\\x0414\x0438\x0441\x043a");
  SetEnvironmentVariableW(L"DISKLIST_WIN32_EMPTY", L"");
  ASSERT_NE(HostEnvironment("DISKLIST_WIN32_TEST"), nullptr);
  EXPECT_STREQ(HostEnvironment("DISKLIST_WIN32_TEST"), "D=E:\\\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA");
  EXPECT_EQ(HostEnvironment("DISKLIST_WIN32_UNSET"), nullptr);
  ASSERT_NE(HostEnvironment("DISKLIST_WIN32_EMPTY"), nullptr);
  EXPECT_STREQ(HostEnvironment("DISKLIST_WIN32_EMPTY"), "");
}

TEST(Win32Paths, ExecutableAndWorkingDirectoryInTheUserForm) {
  std::string exe = HostExecutablePath();
  ASSERT_GE(exe.size(), 3u);
  // Skips the drive letter at index 1, which depends on the machine: "/C:/x" gives "/" and ":/".
  EXPECT_EQ(exe.substr(0, 1) + exe.substr(2, 2), "/:/");
  EXPECT_NE(exe.find("host_test"), std::string::npos);
  std::string cwd = HostWorkingDirectory();
  ASSERT_GE(cwd.size(), 3u);
  EXPECT_EQ(HostRealPath(cwd).empty(), false);
  // A path that does not exist has no real path and gives an empty string, while a closing "/."
  // resolves to the folder itself.
  EXPECT_EQ(HostRealPath(cwd + "/no such folder"), "");
  EXPECT_EQ(HostRealPath(cwd), HostRealPath(cwd + "/."));
  EXPECT_NE(HostRemovable(cwd), -1);
}

// The first word, the program's name, is left out of the result. Backslashes matter only before a
// quote: two of them give one and leave the quote to open a group, so a\\"b c" is the word a\b c;
// a single one makes the quote a plain character, so a\"b is a"b. Empty quotes still count as a
// word.
TEST(Win32CommandLine, WordsAsTheCRunTimeSplitsThemInUtf8) {
  struct Row {
    const char* Name;
    const wchar_t* Line;
    std::vector<std::string> Words;
  };
  const Row rows[] = {
      {"name only", L"disklist.exe", {}},
      {"quoted name with blanks", L"\"C:\\Program Files\\disklist.exe\" C:\\ /S", {"C:\\", "/S"}},
      {"blanks and tabs between", L"d  a\t\tb ", {"a", "b"}},
      {"quotes group and go", L"d \"My Files\\x\" y", {"My Files\\x", "y"}},
      {"backslashes before a quote", L"d a\\\\\"b c\" a\\\"b", {"a\\b c", "a\"b"}},
      {"backslashes elsewhere stay", L"d C:\\a\\\\b\\", {"C:\\a\\\\b\\"}},
      {"doubled quote inside quotes", L"d \"a\"\"b\"", {"a\"b"}},
      {"empty quotes are a word", L"d \"\" x", {"", "x"}},
      {"cyrillic", L"d \x0414\x0438\x0441\x043a", {"\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(SplitCommandLine(r.Line), r.Words);
  }
}

using made_faults::DivideByZero;
using made_faults::Recurse;
using made_faults::StoreToNull;

// Runs as an exit procedure in the dying child. Its line shows both that exit procedures still run
// after a fault and that ExitCode is already set by then.
void SayCode() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "code %d\n", int(ExitCode));
  ConsoleOut(buf);
}

// The processor's faults and a failed allocation, as the vectored handler
// and the new handler turn them into run-time errors, the exit procedures run.
TEST(Win32Faults, EachEndsWithItsRunTimeError) {
  struct Row {
    const char* Name;
    // A plain function pointer, which the lambdas fit because they capture nothing. The volatile
    // variables in them keep the compiler from dropping a fault whose result is unused.
    void (*Fault)();
    int Code;
  } rows[] = {
      {"access violation", [] { StoreToNull(); }, 216},
      {"stack overflow", [] { Recurse(0); }, 202},
      {"integer divide by zero",
       [] {
         volatile int r = DivideByZero();
         static_cast<void>(r);
       },
       200},
      {"allocation failure",
       [] {
         void* volatile p = ::operator new(size_t(1) << 62);  // more than any address space
         static_cast<char*>(p)[0] = 1;
       },
       203},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Each fault ends its process, so every row runs in a child of its own, with the handlers
    // installed there and not in the test process. Both the exit code and the printed line must
    // carry the row's number, for example 216 and "code 216".
    EXPECT_EXIT(
        {
          InstallFaultHandlers();
          ExitProcSlot = SayCode;
          row.Fault();
        },
        testing::ExitedWithCode(row.Code), "code " + std::to_string(row.Code));
  }
}

// The names Windows cannot give a new entry, and the two questions the
// check before a run asks of the host.
TEST(Win32Host, NamesItCannotHoldAndWhatTheCheckAsks) {
  // The device names are refused in any case and with any extension, judged by the part before the
  // first dot: prn.a.b is PRN. The whole part has to match, so CONSOLE.TXT and LPT10.txt are
  // allowed. A name ending in a dot or blank is refused because ordinary Windows paths would drop
  // that character.
  struct NameRow {
    const char* Name;
    bool Holds;
  } names[] = {
      {"list.txt", true},      {"My Notes.txt", true}, {"my.list.txt", true}, {"CONSOLE.TXT", true},
      {"COM0", true},          {"LPT10.txt", true},    {"CON", false},        {"con.txt", false},
      {"NUL.TXT", false},      {"Aux", false},         {"prn.a.b", false},    {"COM1", false},
      {"lpt9.log", false},     {"a<b", false},         {"a>b", false},        {"a:b", false},
      {"a\"b", false},        {"a/b", false},         {"a\\b", false},     {"a|b", false},
      {"a?b", false},          {"a*b", false},         {"tab\there", false}, {"trailing.", false},
      {"trailing ", false},    {"", false},            {"conout$.txt", false},
  };
  for (const NameRow& r : names) EXPECT_EQ(HostMayHoldName(r.Name), r.Holds) << r.Name;

  TempTree t;
  WriteWhole(t / "file", "x");
  WriteWhole(t / "other", "y");
  ASSERT_EQ(NativeHostFiles().MakeFolder(t / "sub"), HostStatus::Ok);
  EXPECT_EQ(NativeHostFiles().MayCreateIn(t / "sub"), HostStatus::Ok);
  // A plain file cannot hold entries, so it is reported as a broken path and not as a refusal.
  EXPECT_EQ(NativeHostFiles().MayCreateIn(t / "file"), HostStatus::PathNotFound);
  EXPECT_NE(NativeHostFiles().MayCreateIn(t / "none"), HostStatus::Ok);
  HostEntryInfo a, b, c;
  ASSERT_EQ(NativeHostFiles().IdentityOf(t / "file", a), HostStatus::Ok);
  // Another spelling of the first path, which must lead to the same identity. Device and Node are
  // compared as a pair, since a node number means something only within its device.
  ASSERT_EQ(NativeHostFiles().IdentityOf(t / "sub\\..\\file", b), HostStatus::Ok);
  ASSERT_EQ(NativeHostFiles().IdentityOf(t / "other", c), HostStatus::Ok);
  EXPECT_EQ(a.Kind, HostKind::File);
  EXPECT_TRUE(a.Device == b.Device && a.Node == b.Node);
  EXPECT_FALSE(a.Device == c.Device && a.Node == c.Node);
  EXPECT_EQ(NativeHostFiles().IdentityOf(t / "none", c), HostStatus::NotFound);
}

}  // namespace

#else

// Gives builds for other systems one test that reports itself as skipped, so the missing coverage
// shows in the results.
TEST(Win32Host, OnlyOnWindows) { GTEST_SKIP() << "the Windows host is built and tested on Windows only"; }

#endif
