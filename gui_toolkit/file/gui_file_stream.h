// The stream level of the GUI file layer, on which the graphics kit's file
// streams stand: "file://" names are looked up on the file-system volumes,
// any other name in the built-in table of memory files.
#pragma once

#include "gui_file_handle.h"

enum GUI_FILE_STREAM_KIND : UINT32 {
  GUI_FILE_STREAM_MEMORY = 0,
  GUI_FILE_STREAM_HANDLE = 1,
};

// Owned by whoever opened it; freed by FileClose.
struct GUI_FILE_STREAM {
  const UINT8 *Data;        // memory kind: the file's bytes
  UINT32 Position;          // memory kind: offset of the next read
  UINT16 Mode;              // the FileOpen flags (bit 0 read, bit 1 write)
  UINT32 Size;              // total bytes; callers read it directly
  UINT32 Kind;              // GUI_FILE_STREAM_KIND
  GUI_FILE_HANDLE *Handle;  // handle kind
};

struct GUI_BUILTIN_FILE {
  const CHAR8 *Name;
  const UINT8 *Data;
  UINT32 Size;
};

// The built-in memory files: the program's TrueType font "DroidSans.ttf".
extern const GUI_BUILTIN_FILE gBuiltinFileTable[];
extern const UINTN gBuiltinFileCount;

// Opens a stream; flags bit 0 read, bit 1 write. Null when nothing opens,
// and for a volume file too large for the 32-bit size.
GUI_FILE_STREAM *FileOpen(const CHAR8 *name, UINT16 flags);
GUI_FILE_STREAM *FileOpenRead(const CHAR8 *name);
// Reads up to count bytes at the position; returns the bytes read (fewer
// at the end, 0 at the end or on failure, the position then unchanged).
UINT32 FileRead(GUI_FILE_STREAM *stream, VOID *buffer, UINT32 count);
// Origin 0 start, 1 current, 2 end; EFI_INVALID_PARAMETER for a position
// past the end or another origin (memory kind), the handle's result otherwise.
EFI_STATUS FileSeek(GUI_FILE_STREAM *stream, UINT32 offset, UINTN origin);
// Closes the handle (handle kind) and frees the stream.
VOID FileClose(GUI_FILE_STREAM *stream);
