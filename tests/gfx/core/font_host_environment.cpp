// The rasteriser shares the process-wide FreeType library, which lives in the
// pool until the font host shuts down. Create it before any test takes a leak
// baseline, so whichever test happens to run first is not blamed for it.
#include <gtest/gtest.h>

#include "font_host.h"
#include "gfx/gfx_test_pool.h"

namespace {

class FontHostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { gfx::FontHostLibrary(); }
};

::testing::Environment *const kFontHostEnvironment = ::testing::AddGlobalTestEnvironment(new FontHostEnvironment);

}  // namespace
