// The graphics console: the text console's cells drawn into the frame
// buffer in the HII system font, centred, as a firmware's graphics console
// draws ConOut over Graphics Output. Only cells that changed since the last
// draw are drawn again, so pictures drawn through Blt stay where the text
// did not change.
#include <vector>

#include "console_state.h"
#include "uefi_host/hii/host_hii.h"

namespace {

// The console's sixteen colours.
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kPalette[16] = {
    {0x00, 0x00, 0x00, 0}, {0xAA, 0x00, 0x00, 0}, {0x00, 0xAA, 0x00, 0}, {0xAA, 0xAA, 0x00, 0},
    {0x00, 0x00, 0xAA, 0}, {0xAA, 0x00, 0xAA, 0}, {0x00, 0x55, 0xAA, 0}, {0xAA, 0xAA, 0xAA, 0},
    {0x55, 0x55, 0x55, 0}, {0xFF, 0x55, 0x55, 0}, {0x55, 0xFF, 0x55, 0}, {0xFF, 0xFF, 0x55, 0},
    {0x55, 0x55, 0xFF, 0}, {0xFF, 0x55, 0xFF, 0}, {0x55, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0},
};  // blue, green, red order of the Blt pixel

bool SameCell(const HostTextCell &a, const HostTextCell &b) {
  return a.ch == b.ch && a.attribute == b.attribute && a.continuation == b.continuation;
}

// One cell (two for a wide glyph) at pixel (x, y), clipped to the buffer.
void DrawCell(host_console::FrameBuffer &fb, uint32_t x, uint32_t y, const HostTextCell &cell, uint32_t cells) {
  EFI_WIDE_GLYPH glyph{};
  bool has = HostSystemGlyphRecord(cell.ch, &glyph);
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL fg = kPalette[cell.attribute & 0x0F];
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL bg = kPalette[(cell.attribute >> 4) & 0x07];
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels = fb.Pixels();
  for (uint32_t row = 0; row < kHostGlyphHeight && y + row < fb.Height(); row++) {
    for (uint32_t column = 0; column < cells * kHostGlyphWidth && x + column < fb.Width(); column++) {
      uint8_t bits = column < kHostGlyphWidth ? glyph.GlyphCol1[row] : glyph.GlyphCol2[row];
      bool on = has && (bits & (0x80 >> (column % kHostGlyphWidth))) != 0;
      pixels[static_cast<size_t>(y + row) * fb.Width() + x + column] = on ? fg : bg;
    }
  }
}

}  // namespace

bool HostGraphicsConsoleDraw() {
  host_console::ConsoleState *state = host_console::Current();
  if (state == nullptr || state->screenMode != EfiConsoleControlScreenText) return false;
  host_console::FrameBuffer &fb = state->frameBuffer;
  const uint32_t columns = state->grid.Columns(), rows = state->grid.Rows();
  if (state->drawnColumns != columns || state->drawnRows != rows || state->drawnWidth != fb.Width() ||
      state->drawnHeight != fb.Height()) {
    state->drawnCells.clear();
    state->drawnColumns = columns;
    state->drawnRows = rows;
    state->drawnWidth = fb.Width();
    state->drawnHeight = fb.Height();
  }
  std::vector<HostTextCell> &drawnCells = state->drawnCells;
  // The text area centred; a mode wider than the buffer keeps its top left.
  const uint64_t textWidth = static_cast<uint64_t>(columns) * kHostGlyphWidth;
  const uint64_t textHeight = static_cast<uint64_t>(rows) * kHostGlyphHeight;
  const uint32_t left = textWidth < fb.Width() ? static_cast<uint32_t>((fb.Width() - textWidth) / 2) : 0;
  const uint32_t top = textHeight < fb.Height() ? static_cast<uint32_t>((fb.Height() - textHeight) / 2) : 0;
  bool fresh = drawnCells.empty();
  if (fresh) drawnCells.assign(static_cast<size_t>(columns) * rows, HostTextCell{0, 0, false});
  bool changed = false;
  for (uint32_t row = 0; row < rows; row++) {
    uint64_t y = top + static_cast<uint64_t>(row) * kHostGlyphHeight;
    if (y >= fb.Height()) break;
    for (uint32_t column = 0; column < columns; column++) {
      uint64_t x = left + static_cast<uint64_t>(column) * kHostGlyphWidth;
      if (x >= fb.Width()) break;
      HostTextCell cell = state->grid.Cell(column, row);
      HostTextCell &drawn = drawnCells[static_cast<size_t>(row) * columns + column];
      if (!fresh && SameCell(cell, drawn)) continue;
      drawn = cell;
      changed = true;
      if (cell.continuation) continue;  // drawn with the wide glyph to its left
      uint32_t cells = column + 1 < columns && state->grid.Cell(column + 1, row).continuation ? 2 : 1;
      DrawCell(fb, static_cast<uint32_t>(x), static_cast<uint32_t>(y), cell, cells);
    }
  }
  if (changed) fb.Touch();
  return changed;
}

uint64_t HostGopChanges() {
  host_console::ConsoleState *state = host_console::Current();
  return state == nullptr ? 0 : state->frameBuffer.Changes();
}

const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *HostGopPixels() {
  host_console::ConsoleState *state = host_console::Current();
  return state == nullptr ? nullptr : state->frameBuffer.Pixels();
}
