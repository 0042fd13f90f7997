#include "lists/item_list.h"

#include <cstring>

#include "platform/runtime/heap.h"

static_assert(sizeof(ItemNode) == 24, "a million-line list pays 24 bytes a node");

int16_t ListLastError = 0;
int32_t ItemSerialCounter = 0;

namespace {

// Nodes come from chunks so that a node costs its 24 bytes and no block
// header; released nodes wait on a free list for the next insertion.
constexpr size_t NodesPerChunk = 1024;
ItemNode* FreeNodes = nullptr;

ItemNode* NewNode() {
  if (!FreeNodes) {
    auto* chunk = static_cast<ItemNode*>(GetMem(NodesPerChunk * sizeof(ItemNode)));
    if (!chunk) return nullptr;
    for (size_t i = 0; i < NodesPerChunk; ++i) {
      chunk[i].Next = FreeNodes;
      FreeNodes = &chunk[i];
    }
  }
  ItemNode* n = FreeNodes;
  FreeNodes = n->Next;
  return n;
}

void ReleaseNode(ItemNode* n) {
  n->Data = nullptr;
  n->Next = FreeNodes;
  FreeNodes = n;
}

void ReleaseData(ItemNode* n) {
  if (n->DataSize > 0) FreeMem(n->Data, n->DataSize);
}

// Position p above the count n, folded back into 1..n.
int32_t WrapIndex(int32_t p, int32_t n) { return int32_t((int64_t(p) - 1) % n + 1); }

// An insertion position folded into 1..n (0 becomes n, n + 1 becomes 1).
int32_t WrapPosition(int64_t p, int32_t n) {
  if (n == 0) return 0;
  return int32_t((p - 1 + n) % n + 1);
}

// Whether a removed item's owned data goes with it or stays with the caller.
enum class ItemData : bool { Keep, Release };

// Shared by DeleteItem and DetachItem.
void RemoveItem(ItemList* l, int32_t p, ItemData data) {
  if (!l) {
    ListLastError = ListMissing;
    return;
  }
  if (p <= 0) {
    l->LastError = ListPositionNotPositive;
    return;
  }
  if (l->Count == 0) {
    l->LastError = ListEmpty;
    return;
  }
  if (p > l->Count) {
    l->LastError = ListPositionAboveCount;
    return;
  }
  ItemNode* node = GetNode(l, p);
  if (l->Count == 1) {
    l->First = nullptr;
    l->Cursor = nullptr;
    l->CursorIndex = 0;
  } else if (p == 1) {
    ItemNode* last = GetNode(l, l->Count);
    l->First = node->Next;
    last->Next = l->First;
    l->Cursor = last;
    l->CursorIndex = l->Count - 1;
  } else {
    ItemNode* before = GetNode(l, p - 1);
    before->Next = node->Next;
    l->Cursor = before;
    l->CursorIndex = p - 1;
  }
  l->Count -= 1;
  l->LastError = 0;
  if (data == ItemData::Release) ReleaseData(node);
  ReleaseNode(node);
}

// Returns a fresh block holding the text t as a length byte and its bytes.
uint8_t* NewTextBlock(std::string_view t, uint16_t& size) {
  size_t len = t.size() < 255 ? t.size() : 255;
  size = uint16_t(len + 1);
  auto* block = static_cast<uint8_t*>(GetMem(size));
  if (!block) return nullptr;
  block[0] = uint8_t(len);
  if (len) std::memcpy(block + 1, t.data(), len);
  return block;
}

}  // namespace

void CreateList(ItemList*& v) {
  v = static_cast<ItemList*>(GetMem(sizeof(ItemList)));
  if (!v) {
    ListLastError = ListMissing;
    return;
  }
  std::memset(v, 0, sizeof(ItemList));
}

namespace {

// Empties the list the way clear says, then releases its header.
void FreeListWith(ItemList*& v, void (*clear)(ItemList*)) {
  if (!v) {
    ListLastError = ListMissing;
    return;
  }
  clear(v);
  FreeMem(v, sizeof(ItemList));
  v = nullptr;
}

}  // namespace

void FreeList(ItemList*& v) { FreeListWith(v, ClearList); }

void FreeListKeepData(ItemList*& v) { FreeListWith(v, ClearListKeepData); }

void ClearList(ItemList* l) {
  if (!l) {
    ListLastError = ListMissing;
    return;
  }
  int16_t code = 0;
  ItemNode* node = GetNode(l, 1);
  for (int32_t i = 1; i <= l->Count; ++i) {
    if (!node) {
      code = ListRingShort;
      break;
    }
    ItemNode* next = node->Next;
    ReleaseData(node);
    ReleaseNode(node);
    node = next;
  }
  l->First = nullptr;
  l->Cursor = nullptr;
  l->CursorIndex = 0;
  l->Count = 0;
  l->LastError = code;
}

void ClearListKeepData(ItemList* l) {
  if (!l) {
    ListLastError = ListMissing;
    return;
  }
  // Releasing the nodes in one walk leaves the same empty list as detaching
  // them from the end, without a walk from First per item.
  ItemNode* node = l->First;
  for (int32_t i = 1; i <= l->Count && node; ++i) {
    ItemNode* next = node->Next;
    ReleaseNode(node);
    node = next;
  }
  l->First = nullptr;
  l->Cursor = nullptr;
  l->CursorIndex = 0;
  l->Count = 0;
  l->LastError = 0;
}

void CopyList(const ItemList* s, ItemList*& v) {
  v = nullptr;
  if (!s) {
    ListLastError = ListMissing;
    return;
  }
  CreateList(v);
  if (!v) {
    ListLastError = ListMissing;
    return;
  }
  // The source's cursor moves as it is read; its items do not change.
  auto* src = const_cast<ItemList*>(s);
  for (int32_t i = 1; i <= src->Count; ++i) {
    ItemNode* node = GetNode(src, i);
    if (!node) continue;
    if (node->DataSize > 0)
      AppendCopy(v, node->Data, node->DataSize);
    else
      AppendItem(v, node->Data, 0);
  }
}

void InsertItem(ItemList* l, void* data, uint16_t size, int32_t p) {
  if (!l) {
    ListLastError = ListMissing;
    return;
  }
  // The position is checked before a node is taken, so a refused insertion
  // costs nothing.
  if (p <= 0) {
    l->LastError = ListPositionNotPositive;
    return;
  }
  ItemNode* node = NewNode();
  if (!node) {
    l->LastError = ListNoNode;
    return;
  }
  node->Data = static_cast<uint8_t*>(data);
  node->DataSize = size;
  ItemSerialCounter = int32_t(uint32_t(ItemSerialCounter) + 1);
  node->Serial = ItemSerialCounter;
  int32_t at;
  if (l->Count == 0) {
    node->Next = node;
    l->First = node;
    at = 1;
  } else {
    int64_t before = int64_t(p) - 1;
    int32_t beforePos = (before >= 1 && before <= l->Count) ? int32_t(before) : WrapPosition(before, l->Count);
    ItemNode* pred = GetNode(l, beforePos);
    // In the ring the successor is always the predecessor's next node.
    node->Next = pred->Next;
    pred->Next = node;
    if (p == 1) {
      l->First = node;
      at = 1;
    } else {
      at = beforePos + 1;
    }
  }
  l->LastError = 0;
  l->Count += 1;
  l->Cursor = node;
  l->CursorIndex = at;
}

void AppendItem(ItemList* l, void* data, uint16_t size) {
  if (!l) {
    ListLastError = ListMissing;
    return;
  }
  InsertItem(l, data, size, int32_t(uint32_t(l->Count) + 1));
}

void AppendCopy(ItemList* l, const void* data, uint16_t size) {
  if (!l) {
    ListLastError = ListMissing;
    return;
  }
  void* block = GetMem(size);
  if (size) std::memcpy(block, data, size);
  int32_t p = int32_t(uint32_t(l->Count) + 1);
  if (p <= 0) FreeMem(block, size);
  InsertItem(l, block, size, p);
}

void InsertString(ItemList* l, std::string_view t, int32_t p) {
  if (!l) {
    ListLastError = ListMissing;
    return;
  }
  uint16_t size;
  uint8_t* block = NewTextBlock(t, size);
  // A refused position stores nothing, so the block goes back at once.
  if (p <= 0) FreeMem(block, size);
  InsertItem(l, block, size, p);
}

void AppendString(ItemList* l, std::string_view t) {
  if (!l) return;
  InsertString(l, t, int32_t(uint32_t(l->Count) + 1));
}

void DeleteItem(ItemList* l, int32_t p) { RemoveItem(l, p, ItemData::Release); }

void DetachItem(ItemList* l, int32_t p) { RemoveItem(l, p, ItemData::Keep); }

ItemNode* GetNode(ItemList* l, int32_t p) {
  if (!l) {
    ListLastError = ListMissing;
    return nullptr;
  }
  if (l->Count == 0) {
    l->LastError = ListEmpty;
    return nullptr;
  }
  ItemNode* node;
  if (p >= 1 && p == l->CursorIndex) {
    node = l->Cursor;
  } else if (p < 1) {
    node = l->First;
    l->CursorIndex = 0;
  } else {
    if (p > l->Count) p = WrapIndex(p, l->Count);
    int32_t steps;
    if (l->CursorIndex >= 1 && p >= l->CursorIndex) {
      node = l->Cursor;
      steps = p - l->CursorIndex;
    } else {
      node = l->First;
      steps = p - 1;
    }
    while (steps-- > 0) node = node->Next;
    l->Cursor = node;
    l->CursorIndex = p;
  }
  l->LastError = 0;
  return node;
}

void* GetItem(ItemList* l, int32_t p) {
  if (!l) {
    ListLastError = ListMissing;
    return nullptr;
  }
  ItemNode* node = GetNode(l, p);
  return node ? node->Data : nullptr;
}

Str255 GetString(ItemList* l, int32_t p) {
  if (!l) {
    ListLastError = ListMissing;
    return Str255();
  }
  return Str255(ItemText(static_cast<const uint8_t*>(GetItem(l, p))));
}

bool FindString(ItemList* l, std::string_view t, int32_t& k) {
  k = 0;
  if (!l) {
    ListLastError = ListMissing;
    return false;
  }
  for (int32_t i = 1; i <= l->Count; ++i) {
    if (ItemText(static_cast<const uint8_t*>(GetItem(l, i))) == t) {
      k = i;
      return true;
    }
  }
  return false;
}
