#include "lists/open_files.h"

#include "platform/names/dos_names.h"
#include "lists/paths.h"
#include "platform/runtime/dos_codes.h"
#include "platform/runtime/heap.h"
#include "text/strings.h"

ItemList* OpenFileTable = nullptr;

namespace {

// The most characters a file's DOS name may hold.
constexpr size_t kMostNameChars = kMostPathChars;

}  // namespace

void OpenFilesStart() { CreateList(OpenFileTable); }

int16_t OpenFile(DosFile& f, uint16_t size, std::string_view name, TextFileFlags flags) {
  Str79 n(name);
  IoResult();
  bool text = FlagSet(flags, TfText);
  DosAssign(f, n, text);
  // A name cut to fit would name another file.
  if (name.size() > kMostNameChars) return DosNameRefused;
  if (FlagSet(flags, TfMakePath)) {
    // A folder that cannot be made for want of permission, or under its
    // name, is named so; any other failure the open names.
    int16_t made = MakePathOf(n);
    if (made == DosAccessDenied || made == DosNameRefused) return made;
  }
  uint8_t keptMode = FileMode;
  if (flags == TfRead) FileMode = 0;
  void* buffer = nullptr;
  uint16_t bufferSize = 0;

  if (text && size > 0) {
    buffer = GetMem(size);
    bufferSize = size;
    DosSetTextBuf(f, buffer, size);
  }

  if (FlagSet(flags, TfRead) || flags == 0) {
    DosReset(f, size);
  } else if (FlagSet(flags, TfAppend)) {
    if (text)
      DosAppend(f);
    else
      DosReset(f, size);
    // Only a missing file is created: any other refusal (a file that may be
    // written but not read, say) must not cut an existing list to nothing.
    // A text file is created without cutting, as another run may have made
    // it and appended to it since.
    int16_t code = IoResult();
    if (code != DosFileNotFound)
      InOutRes = code;
    else if (text)
      DosAppendCreating(f);
    else
      DosRewrite(f, size);
  } else if (FlagSet(flags, TfCreate)) {
    DosRewrite(f, size);
  }

  int16_t status = IoResult();
  if (status == 0) {
    OpenFileRecord record{};
    record.Handle = uint16_t(f.Handle);
    record.OpenFlags = flags;
    record.OpenName = n;
    record.IoBuffer = buffer;
    record.IoBufferSize = bufferSize;
    AppendCopy(OpenFileTable, &record, sizeof(record));
  } else if (buffer) {
    // The file variable must not keep a buffer that is given back.
    DosAssign(f, n, text);
    FreeMem(buffer, bufferSize);
  }
  FileMode = keptMode;
  return status;
}

int16_t CloseFile(DosFile& f) {
  int16_t status = IoResult();
  if (status != 0) return status;
  if (!OpenFileTable) return 0;
  uint16_t handle = uint16_t(f.Handle);
  for (int32_t i = 1; i <= OpenFileTable->Count; ++i) {
    auto* record = static_cast<OpenFileRecord*>(GetItem(OpenFileTable, i));
    if (!record || record->Handle != handle) continue;
    // A text file's close first writes out its buffer, so the buffer goes after it.
    DosClose(f);
    if (record->IoBuffer) FreeMem(record->IoBuffer, record->IoBufferSize);
    DeleteItem(OpenFileTable, i);
    break;
  }
  return 0;
}
