// Host directories read once into sorted DOS-name listings, kept in a small
// cache and checked cheaply (identity and change times) when reused. Entries
// are looked at (links not followed) lazily, at most once per search round.
// Listings keep their folder open up to a budget of handles (a walk's
// path stays open, so a folder renamed above it loses nothing); past it one
// reopens its folder from the nearest folder above it still open, and a
// folder that is then gone or another one has lost its entries. Not for
// other modules.
#pragma once

#include "platform/compiler.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

struct AheadEntries;  // what the read-ahead still looks at of a listing's entries

// The StatRound of an entry a worker looked at ahead: the next search
// round that looks at the entry takes that info as its own.
inline constexpr uint32_t AheadRound = (1u << 23) - 1;

// One entry of a listing, in 28 bytes: a folder of 200,000 files holds as
// many. An entry the folder's read gave as a folder or as of no known kind
// keeps its size and identity in the listing's Identities (SizeOrSlot is
// the slot); a file of 4 GiB or more its size in BigSizes (SizeOrSlot its
// place there); any other its size in SizeOrSlot. Only slotted entries
// have an identity.
struct ListedEntry {
  uint32_t HostOff;        // the host name's record in Listing::Names (block << 16 | offset)
  uint32_t Time;           // packed local time, valid when StatRound is the listing's round
  uint32_t SizeOrSlot;
  HostKind Kind : 2;       // from the folder's read, or the entry's own info when that gave none
  bool Gone : 1;           // vanished since the directory was read
  bool Dotted : 1;         // the host name begins with a dot: hidden
  bool ReadOnly : 1;       // with its info, as the next two
  bool HostHidden : 1;     // the host's own hidden attribute (Windows)
  bool HostSystem : 1;     // the host's own system attribute (Windows)
  bool Slotted : 1;
  bool Big : 1;            // not slotted, its size in BigSizes
  uint32_t StatRound : 23;  // after the bits above: all in one word
  char Dos[12];            // the DOS name, zero-padded
};

// The size and identity of an entry that may be a folder (an identity
// tells that a folder opened later is the one listed).
struct EntryIdentity {
  int64_t Size;
  uint64_t Dev, Ino;
};

// Host names one after another, each a record of a head (its length and
// the kind read with it) and its bytes.
struct NameBlock {
  std::unique_ptr<char[]> Data;
  uint32_t Used;
};

struct Listing {
  std::string Host;
  HostHandle Folder = NoHostHandle;  // for the entries' info; none when closed or unreadable
  bool Readable = false;
  bool Lost = false;            // the folder is no longer the one read: its entries are gone
  bool NoHandleLeft = false;    // its folder could not be opened again for want of handles
  bool ViaLink = false;         // reached through a link: opened again the same way
  uint64_t FolderUse = 0;
  int16_t ReadError = 0;        // why the entries could not be read whole: 5, 100; 0 when they were
  uint64_t Dev = 0, Ino = 0;
  int64_t MtimeSec = 0, MtimeNsec = 0, CtimeSec = 0, CtimeNsec = 0;
  uint32_t SelfTime = 0;        // packed time of the directory itself
  bool Racy = false;            // changed too shortly before the read for its times to show the next change
  std::vector<ListedEntry> Entries;  // sorted by DOS name
  std::vector<EntryIdentity> Identities;
  // Sizes of 4 GiB and more (and any below 0) of entries with no slot;
  // workers looking at entries add to it, so it is read and written under the lock.
  std::vector<int64_t> BigSizes;
  std::mutex BigSizesLock;
  std::vector<NameBlock> Names;
  uint32_t Round = 1;
  int Refs = 0;
  bool Cached = false;
  uint64_t LastUse = 0;
  AheadEntries* Ahead = nullptr;  // set while workers look at the entries
  std::atomic<bool> AheadCursor{false};  // some of its folders wait to be queued for the read-ahead
};

// Returns the listing of hostDir with one reference taken. A listing a search
// holds is returned as it is, so that every pass over a folder sees one
// reading; another is read anew when the directory changed or was racy.
// Returns nullptr with status 3 (missing or no directory) or 4 (no
// handle left); an unreadable directory gives an empty listing.
Listing* AcquireListing(const std::string& hostDir, int16_t& status);
// Like AcquireListing for the folder of entry e of parent (childHost its
// host path), opened relative to the parent without following a link unless
// e itself is one. A folder that is not the one e listed (a link or another
// folder put in its place) gives an empty listing with ReadError 5.
Listing* AcquireChildListing(Listing& parent, ListedEntry& e, const std::string& childHost, int16_t& status);
// Returns why l's entries can no longer be looked at: 3 its folder is gone
// or another one, 4 no handle is left for it; 0 when they can.
int16_t ListingLoss(const Listing& l);
// Returns true when some entry of l is or may be a folder: a walk goes
// into it, so it needs l's folder open.
bool MayHoldFolders(const Listing& l);
// Returns how many folders the listings keep open at most: a quarter of the
// process's handles, at least 4. The read-ahead keeps as many. Never fails.
size_t FolderHandleBudget();
// Returns the bytes l takes: its record, entries, identities and names.
size_t ListingBytes(const Listing& l);
// Returns true when a search holds the listing of hostDir.
bool ListingHeld(const std::string& hostDir);
// Returns l with one more reference taken (l is held already).
Listing* RetainListing(Listing* l);
// Returns true and the packed time of hostDir's own reading when a search
// holds its listing; false otherwise.
bool HeldListingTime(const std::string& hostDir, uint32_t& time);
// Gives back a reference from AcquireListing.
void ReleaseListing(Listing* l);
// Returns true while some listing is held, that is while a search runs.
bool AnyListingHeld();
// Starts a search with attribute mask on l: stat results of earlier searches
// are refreshed, except for a directory search (mask with 10h) right after a
// file search of l, as the walker's passes 2 and 3 come.
void StartSearchRound(Listing* l, uint16_t mask);
// Returns the entry whose DOS name is dos, or nullptr.
ListedEntry* FindDosEntry(Listing& l, std::string_view dos);
// Returns the host name of e.
std::string_view HostNameOf(const Listing& l, const ListedEntry& e);
// Asks for e's host name to be fetched soon, some entries before it is
// looked at (a folder's names lie in the host's order, its entries not).
// Returns nothing, changes nothing.
inline void PrefetchHostName(const Listing& l, const ListedEntry& e) {
  PrefetchRead(l.Names[e.HostOff >> 16].Data.get() + (e.HostOff & 0xFFFF));
}
// Entries this many ahead have their names asked for.
inline constexpr size_t HostNamesAhead = 8;
// Returns the DOS name of e.
inline std::string_view DosNameOf(const ListedEntry& e) {
  const void* end = std::memchr(e.Dos, 0, sizeof e.Dos);
  return std::string_view(e.Dos, end ? size_t(static_cast<const char*>(end) - e.Dos) : sizeof e.Dos);
}
// Returns e's attributes (valid with its info).
uint8_t EntryAttr(const ListedEntry& e);
// Returns e's own size (valid with its info).
int64_t EntrySize(const Listing& l, const ListedEntry& e);
// Returns true with e's identity from its info; false when it has none.
bool EntryIdentityOf(const Listing& l, const ListedEntry& e, uint64_t& dev, uint64_t& ino);
// Returns the hidden, system and directory bits of e (its info only when the
// host did not give the entry's type).
uint8_t FilterBits(Listing& l, ListedEntry& e);
// Fills e's attributes, time and size for this round; false when it vanished.
bool FillEntryStat(Listing& l, ListedEntry& e);
// Returns true when e is a directory or a symbolic link to one.
bool EntryIsDirectory(Listing& l, ListedEntry& e);
// Returns the packed local time of host seconds, clamped to 1980-2107.
uint32_t PackHostTime(int64_t sec);
// Reads the folder at hostDir on a worker thread, touching nothing another
// thread uses: its entries named and sorted, none looked at yet, and folder
// its open handle for looking at them (the caller closes it). Returns
// nullptr when the folder cannot be opened or read whole, or is the mount
// point (on another device than parentDev) of a file system holding no
// files of a disk; the walker then reads it itself or leaves it.
Listing* ReadListingAhead(const std::string& hostDir, uint64_t parentDev, HostHandle& folder);
// Returns the name of the file system mounted at e, a folder of l, when
// that holds no files of a disk ("proc"); nullptr for any other, and when
// it cannot be told.
const char* PseudoMountAt(Listing& l, ListedEntry& e);
// Looks at entry e of l through folder (l's, open) on a worker thread, touching nothing another uses.
void StatEntryAhead(Listing& l, ListedEntry& e, HostHandle folder);
// Opens l's folder anew for workers to look at its entries (from the
// folder above it, as ListingFolder would); NoHostHandle when it cannot or
// it is no longer the folder read.
HostHandle OpenListingFolderAgain(Listing& l);
// Drops hostDir's listing from the cache (open searches keep theirs).
void ForgetListing(const std::string& hostDir);
// Drops every cached listing.
void ForgetAllListings();
