// Graphics Output over the host frame buffer, and the EDID of its display.
#include <algorithm>

#include "console_state.h"
#include "driver_runtime.h"
#include "edid_block.h"

namespace host_console {

namespace {

// The state behind `This`, or null when it is not our interface.
ConsoleState *Owner(EFI_GRAPHICS_OUTPUT_PROTOCOL *This) {
  // The interface is recognised by its address inside the current state, so a caller passing a
  // copy of the protocol structure gets null as well.
  ConsoleState *state = Current();
  return state != nullptr && This == &state->gop ? state : nullptr;
}

// Mode information of one video mode: 32-bit BGRx pixels, no padding.
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION ModeInfo(const HostVideoMode &mode) {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info{};
  info.Version = 0;
  info.HorizontalResolution = mode.width;
  info.VerticalResolution = mode.height;
  info.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  // Rows follow each other without a gap, so pixel (x, y) sits at index y * width + x.
  info.PixelsPerScanLine = mode.width;
  return info;
}

// Makes `mode` current: a black frame buffer of its size.
void EnterMode(ConsoleState &state, uint32_t mode) {
  // The index is not checked here. GopSetMode checks it against MaxMode and GraphicsOutputSetUp
  // against the mode table before they call.
  const HostVideoMode &size = state.options.videoModes[mode];
  // Resize comes before the base address and size are read below, so both describe the new mode's
  // buffer and not the previous one.
  state.frameBuffer.Resize(size.width, size.height);
  // Overwritten in place: gopMode.Info points at gopInfo since set-up and so shows the new mode
  // without being set again.
  state.gopInfo = ModeInfo(size);
  state.gopMode.Mode = mode;
  state.gopMode.FrameBufferBase = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(state.frameBuffer.Pixels());
  state.gopMode.FrameBufferSize = state.frameBuffer.SizeInBytes();
}

// The caller frees *Info with FreePool.
EFI_STATUS EFIAPI GopQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                               EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  ConsoleState *state = Owner(This);
  // MaxMode is the size of the mode table, so this check also guards the index below: with four
  // modes, 0 to 3 pass and 4 is refused.
  if (state == nullptr || SizeOfInfo == nullptr || Info == nullptr || ModeNumber >= state->gopMode.MaxMode)
    return EFI_INVALID_PARAMETER;
  VOID *buffer = nullptr;
  // The caller gets a pool copy of its own, so freeing or changing it leaves the state's gopInfo
  // alone. The outputs are written only once the allocation succeeded.
  EFI_STATUS status = gBS->AllocatePool(EfiBootServicesData, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION), &buffer);
  if (EFI_ERROR(status)) return status;
  *static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(buffer) = ModeInfo(state->options.videoModes[ModeNumber]);
  *Info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(buffer);
  *SizeOfInfo = sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION);
  return EFI_SUCCESS;
}

// Setting a mode, the current one too, clears the screen to black.
EFI_STATUS EFIAPI GopSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber) {
  ConsoleState *state = Owner(This);
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  // Must come before EnterMode, which indexes the mode table unchecked. A refused mode leaves the
  // screen as it was.
  if (ModeNumber >= state->gopMode.MaxMode) return EFI_UNSUPPORTED;
  EnterMode(*state, ModeNumber);
  return EFI_SUCCESS;
}

// Block transfer on the current mode; the rules are FrameBuffer::Blt's.
EFI_STATUS EFIAPI GopBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                         EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                         UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta) {
  ConsoleState *state = Owner(This);
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  return state->frameBuffer.Blt(BltBuffer, BltOperation, SourceX, SourceY, DestinationX, DestinationY, Width,
                                Height, Delta);
}

// PciRoot(0)/Pci(0x2,0x0): ACPI node, PCI node, end node, as raw bytes.
std::vector<uint8_t> DisplayDevicePath() {
  return {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,
          0x01, 0x01, 0x06, 0x00, 0x00, 0x02, 0x7F, 0xFF, 0x04, 0x00};
}

}  // namespace

// Fills the interface, enters the initial mode and builds the EDID.
EFI_STATUS GraphicsOutputSetUp(ConsoleState &state) {
  const HostConsoleOptions &o = state.options;
  // All options are checked before the first write to the state, so a refused set-up leaves it
  // unchanged.
  if (o.videoModes.empty() || o.initialVideoMode >= o.videoModes.size()) return EFI_INVALID_PARAMETER;
  // The limit keeps the largest frame buffer at 8192 x 8192 pixels of 4 bytes, which is 256 MiB.
  for (const HostVideoMode &mode : o.videoModes)
    if (mode.width == 0 || mode.height == 0 || mode.width > 8192 || mode.height > 8192) return EFI_INVALID_PARAMETER;
  // The size is cast to signed so that -1 stays below it; in an unsigned comparison -1 would
  // become a huge number and be refused.
  if (o.edidPreferredMode >= static_cast<int32_t>(o.videoModes.size())) return EFI_INVALID_PARAMETER;
  if (!o.edidBlock.empty() && o.edidBlock.size() != 128) return EFI_INVALID_PARAMETER;
  state.gop = EFI_GRAPHICS_OUTPUT_PROTOCOL{GopQueryMode, GopSetMode, GopBlt, &state.gopMode};
  state.gopMode.MaxMode = static_cast<UINT32>(o.videoModes.size());
  // The protocol points into `state` itself, so the state must not move while the interface is in
  // use.
  state.gopMode.Info = &state.gopInfo;
  state.gopMode.SizeOfInfo = sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION);
  EnterMode(state, o.initialVideoMode);
  // Either source is enough: a supplied block gives the display an EDID even when
  // edidPreferredMode is -1.
  state.hasEdid = o.edidPreferredMode >= 0 || !o.edidBlock.empty();
  if (state.hasEdid) {
    if (!o.edidBlock.empty()) {
      std::copy(o.edidBlock.begin(), o.edidBlock.end(), state.edid.begin());
    } else {
      // The index cannot be negative here: with an empty block, hasEdid is true only when
      // edidPreferredMode is 0 or more.
      const HostVideoMode &preferred = o.videoModes[o.edidPreferredMode];
      state.edid = BuildEdid(preferred.width, preferred.height);
    }
    // Both EDID protocols share the bytes of state.edid, so they report the same block.
    state.edidDiscovered = EFI_EDID_DISCOVERED_PROTOCOL{128, state.edid.data()};
    state.edidActive = EFI_EDID_ACTIVE_PROTOCOL{128, state.edid.data()};
  }
  state.displayPath = DisplayDevicePath();
  return EFI_SUCCESS;
}

}  // namespace host_console

uint32_t HostGopWidth() { return host_console::Current() ? host_console::Current()->frameBuffer.Width() : 0; }

uint32_t HostGopHeight() { return host_console::Current() ? host_console::Current()->frameBuffer.Height() : 0; }

EFI_GRAPHICS_OUTPUT_BLT_PIXEL HostGopPixel(uint32_t x, uint32_t y) {
  return host_console::Current() ? host_console::Current()->frameBuffer.Pixel(x, y)
                                 : EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, 0};
}

std::vector<uint8_t> HostDisplayEdid() {
  host_console::ConsoleState *state = host_console::Current();
  if (state == nullptr || !state->hasEdid) return {};
  // A copy, which stays valid after the consoles are gone.
  return std::vector<uint8_t>(state->edid.begin(), state->edid.end());
}
