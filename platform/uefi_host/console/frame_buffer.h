// The frame buffer behind the host's Graphics Output, and its block
// transfers with the bounds rules of the protocol.
#pragma once

#include <cstdint>
#include <vector>

#include "uefi/protocols/graphics_output.h"

namespace host_console {

class FrameBuffer {
 public:
  // Gives the buffer a new size, all pixels black.
  void Resize(uint32_t width, uint32_t height);
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels() { return pixels_.data(); }
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels() const { return pixels_.data(); }
  size_t SizeInBytes() const { return pixels_.size() * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL); }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel(uint32_t x, uint32_t y) const;
  // Counts the changes of the pixels (a resize, a Blt into video memory,
  // a drawing through Pixels() that says so with Touch).
  uint64_t Changes() const { return changes_; }
  void Touch() { ++changes_; }

  // One Blt call: EFI_INVALID_PARAMETER for an unknown operation, a null
  // buffer, an empty rectangle, a video rectangle outside the mode, or a
  // buffer rectangle wider than a non-zero Delta; EFI_SUCCESS otherwise.
  // Delta is the byte width of a buffer row (0: Width pixels).
  EFI_STATUS Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer, UINT32 operation, UINTN sourceX, UINTN sourceY,
                 UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta);

 private:
  bool FitsVideo(UINTN x, UINTN y, UINTN width, UINTN height) const;

  uint64_t changes_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels_;
};

}  // namespace host_console
