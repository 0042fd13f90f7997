// The item list: an ordered ring of items addressed by position from 1,
// with a one-entry cursor so that ascending access and appends cost one
// link per step. Positions, counts and appends are 32-bit. Failures are
// codes in LastError (900-904) and, for a missing list, in ListLastError (906).
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_str.h"

struct ItemNode {
  uint8_t* Data;
  ItemNode* Next;
  uint16_t DataSize;  // > 0: the list owns Data
  int32_t Serial;
};

struct ItemList {
  ItemNode* First;
  ItemNode* Cursor;
  int32_t Count;
  int32_t CursorIndex;
  int16_t LastError;
  uint8_t IndexSlot;
  uint8_t StoreMode;
};

enum : int16_t {
  ListRingShort = 900,
  ListPositionAboveCount = 901,
  ListEmpty = 902,
  ListNoNode = 903,
  ListPositionNotPositive = 904,
  ListMissing = 906,
};

// 906 after an operation given no list; never reset by the module.
extern int16_t ListLastError;
// Rises by 1 for every node inserted into any list.
extern int32_t ItemSerialCounter;

// Makes v hold a new empty list.
void CreateList(ItemList*& v);
// Removes every item with its owned data, releases the list, sets v to none; 906 when none.
void FreeList(ItemList*& v);
// Like FreeList but releases no item data.
void FreeListKeepData(ItemList*& v);
// Removes every item with its owned data; 900 when the ring is shorter than Count.
void ClearList(ItemList* l);
// Removes every item, releasing no data.
void ClearListKeepData(ItemList* l);
// Makes v hold a copy of s: owned items copied, size-0 items shared; 906 when s is none.
void CopyList(const ItemList* s, ItemList*& v);
// Inserts data at position p (wrapping beyond Count + 1); 904 for p <= 0.
void InsertItem(ItemList* l, void* data, uint16_t size, int32_t p);
// Appends data at Count + 1.
void AppendItem(ItemList* l, void* data, uint16_t size);
// Appends a copy of size bytes from data.
void AppendCopy(ItemList* l, const void* data, uint16_t size);
// Inserts the text t (length byte and bytes) at position p.
void InsertString(ItemList* l, std::string_view t, int32_t p);
// Appends the text t; does nothing and records nothing when l is none.
void AppendString(ItemList* l, std::string_view t);
// Removes item p and releases its owned data; 904, 902 or 901 on a bad position.
void DeleteItem(ItemList* l, int32_t p);
// Removes item p, leaving its data to the caller.
void DetachItem(ItemList* l, int32_t p);
// Returns the node at p (wrapping above Count, first below 1), or nullptr (902 when empty).
ItemNode* GetNode(ItemList* l, int32_t p);
// Returns the data of item p, or nullptr.
void* GetItem(ItemList* l, int32_t p);
// Returns the text of item p, or "" when there is none.
Str255 GetString(ItemList* l, int32_t p);
// Returns true and the first position k of an item equal to t; false and k = 0 otherwise.
bool FindString(ItemList* l, std::string_view t, int32_t& k);
// Returns the view of a text item's bytes (Data holds a length byte and the bytes).
inline std::string_view ItemText(const uint8_t* data) {
  return data ? std::string_view(reinterpret_cast<const char*>(data) + 1, data[0]) : std::string_view();
}
