/*
 * Keeps loaded fonts in a growable array, each entry tying a byte buffer to a stream that borrows
 * it and a typeface read from that stream. Lookups go by file GUID and fall back to the first
 * entry, or to a built-in font made on first use while the table is empty. FreeGuiFonts resets all
 * of this state, so fonts can be added again afterwards.
 */
#include "font_table.h"

#include <cstring>

#include "builtin_font.h"

GUI_FONT_ENTRY *gGuiFontTable = nullptr;
UINT16 gGuiFontCount = 0;

namespace {

UINT16 gFontCapacity = 0;
constexpr UINT16 kFontTableStep = 3;
gfx::Typeface *gBuiltinTypeface = nullptr;
gfx::MemoryStream *gBuiltinStream = nullptr;

// Two GUIDs compared as their two 64-bit halves.
BOOLEAN SameFile(const EFI_GUID &a, const EFI_GUID &b) {
  UINT64 ha[2], hb[2];
  memcpy(ha, &a, sizeof(ha));
  memcpy(hb, &b, sizeof(hb));
  return ha[0] == hb[0] && ha[1] == hb[1];
}

// The table with room for one more entry; FALSE when it cannot grow.
BOOLEAN Reserve() {
  if (gGuiFontCount < gFontCapacity) return TRUE;
  // Keeps the 16-bit sum from wrapping: 65532 is the largest capacity that can still grow, to
  // 65535.
  if (gFontCapacity > 0xFFFF - kFontTableStep) return FALSE;
  UINT16 capacity = UINT16(gFontCapacity + kFontTableStep);
  auto *grown = static_cast<GUI_FONT_ENTRY *>(RuntimeAllocZeroed(sizeof(GUI_FONT_ENTRY) * capacity));
  if (grown == nullptr) return FALSE;
  // The entries move bitwise and take their references along, so the old array is freed without
  // any unref.
  if (gGuiFontTable != nullptr) memcpy(grown, gGuiFontTable, sizeof(GUI_FONT_ENTRY) * gGuiFontCount);
  RuntimeFree(gGuiFontTable);
  gGuiFontTable = grown;
  gFontCapacity = capacity;
  return TRUE;
}

}  // namespace

EFI_STATUS AddGuiFont(const EFI_GUID *file, VOID *data, UINTN size) {
  // On this return the caller still owns the buffer; the failures below free it.
  if (file == nullptr || data == nullptr || size == 0) return EFI_INVALID_PARAMETER;
  if (!Reserve()) {
    RuntimeFree(data);
    return EFI_OUT_OF_RESOURCES;
  }
  gfx::MemoryStream *stream = gfx::MemoryStream::Create(data, size, gfx::MemoryStream::kBorrow);
  gfx::Typeface *typeface = stream != nullptr ? gfx::Typeface::CreateFromStream(stream) : nullptr;
  if (typeface == nullptr) {
    // The stream borrows the bytes, so it is let go before they are freed. Afterwards the pointer
    // is just tested for null, to tell unreadable font data from lack of memory.
    if (stream != nullptr) stream->unref();
    RuntimeFree(data);
    return stream != nullptr ? EFI_UNSUPPORTED : EFI_OUT_OF_RESOURCES;
  }
  gGuiFontTable[gGuiFontCount++] = GUI_FONT_ENTRY{*file, data, typeface, stream};
  return EFI_SUCCESS;
}

gfx::Typeface *GuiFontTypeface(const EFI_GUID *file) {
  if (gGuiFontCount != 0) {
    if (file != nullptr) {
      for (UINT16 i = 0; i < gGuiFontCount; ++i) {
        if (SameFile(gGuiFontTable[i].file, *file)) return gGuiFontTable[i].typeface;
      }
    }
    return gGuiFontTable[0].typeface;
  }
  if (gBuiltinTypeface == nullptr) {
    // A stream left from an attempt whose typeface failed is reused here.
    if (gBuiltinStream == nullptr)
      gBuiltinStream = gfx::MemoryStream::Create(gBuiltinFontData, kBuiltinFontSize, gfx::MemoryStream::kBorrow);
    if (gBuiltinStream != nullptr) gBuiltinTypeface = gfx::Typeface::CreateFromStream(gBuiltinStream);
  }
  return gBuiltinTypeface;
}

VOID FreeGuiFonts() {
  for (UINT16 i = 0; i < gGuiFontCount; ++i) {
    // Released in reverse order of construction: typeface, stream, then the bytes the stream
    // borrows.
    gGuiFontTable[i].typeface->unref();
    gGuiFontTable[i].stream->unref();
    RuntimeFree(gGuiFontTable[i].data);
  }
  RuntimeFree(gGuiFontTable);
  gGuiFontTable = nullptr;
  gGuiFontCount = 0;
  gFontCapacity = 0;
  if (gBuiltinTypeface != nullptr) gBuiltinTypeface->unref();
  if (gBuiltinStream != nullptr) gBuiltinStream->unref();
  gBuiltinTypeface = nullptr;
  gBuiltinStream = nullptr;
}
