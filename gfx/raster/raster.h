// Coverage of device-space paths from FreeType's outline rasteriser, and
// the outlines of strokes. Coverage arrives as spans, one row at a time,
// already clipped to an integer clip rectangle.
#pragma once

#include <cstdint>

#include "driver_runtime.h"
#include "gfx_geometry.h"
#include "paint.h"
#include "path.h"

namespace gfx {

struct CoverageSpan {
  int32_t x;
  int32_t len;
  uint8_t coverage;  // 0..255
};

// Receives the coverage of one fill.
class CoverageSink {
 public:
  virtual void blitSpans(int32_t y, const CoverageSpan *spans, int32_t count) = 0;

 protected:
  ~CoverageSink() = default;
};

// Device paths whose points reach beyond this many pixels from the origin
// are clamped to it.
constexpr float kRasterCoordinateLimit = 1 << 20;
// FreeType outlines hold at most this many points; larger paths draw nothing.
constexpr size_t kRasterMaxPoints = 32767;

// Fills devicePath with its fill rule inside clip. Anti-aliased coverage is
// FreeType's exact area coverage; without anti-aliasing a pixel is covered
// (255) when at least half of it is. EFI_SUCCESS also when nothing is
// covered; EFI_INVALID_PARAMETER for a failed path, EFI_BAD_BUFFER_SIZE for
// one with too many points, EFI_OUT_OF_RESOURCES when memory runs out.
EFI_STATUS RasterFillPath(const Path &devicePath, const IRect &clip, bool antiAlias, CoverageSink *sink);

// The stroke of localPath under matrix as a device-space path to fill with
// the winding rule: width, joins, caps and miter limit from paint. A width of
// 0 is a one-pixel hairline in device space. Open contours get caps, closed
// ones joins all round. *out is replaced.
EFI_STATUS RasterStrokePath(const Path &localPath, const Matrix &matrix, const Paint &paint, Path *out);

}  // namespace gfx
