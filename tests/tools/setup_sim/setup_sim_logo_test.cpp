// setup-sim end to end with the board's logos: the scaled quiet-boot logo
// on three of the board's monitors (the display mode from each one's EDID),
// read back from the run's PNG shot.
#include <png.h>

#include "sim_runner.h"

namespace {

using SetupSimLogoTest = SimFolder;

// The bounds of the shot's non-black pixels.
struct Shot {
  uint32_t width = 0, height = 0, left = 0, top = 0, right = 0, bottom = 0;
};

bool ReadShot(const std::string &path, Shot *shot) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  shot->width = image.width;
  shot->height = image.height;
  shot->left = image.width;
  shot->top = image.height;
  for (uint32_t y = 0; y < image.height; y++)
    for (uint32_t x = 0; x < image.width; x++) {
      const uint8_t *p = &rgb[(size_t(y) * image.width + x) * 3];
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      shot->left = std::min(shot->left, x);
      shot->top = std::min(shot->top, y);
      shot->right = std::max(shot->right, x + 1);
      shot->bottom = std::max(shot->bottom, y + 1);
    }
  return true;
}

TEST_F(SetupSimLogoTest, ScaledLogoOnTheBoardsMonitors) {
  SimRun first = Sim({"setup", "set KELORBSetup 80 1 2", "save"});
  ASSERT_EQ(first.status, 0) << first.err;
  const struct {
    const char *monitor;
    uint32_t width, height, left, top, logoWidth, logoHeight;
  } cases[] = {
      {"xga-17", 1024, 768, 307, 140, 409, 307},
      {"fhd-24", 1920, 1080, 672, 196, 576, 432},
      // On 4K the large-screen logo follows at the bottom centre, and the
      // board's member then draws it again blanked, so only the main logo
      // is left.
      {"uhd-32", 3840, 2160, 1344, 393, 1152, 864},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.monitor);
    SimRun run = Sim({"shot logo"}, std::string("--no-forms --out ") + dir_ + " --monitor " + c.monitor);
    ASSERT_EQ(run.status, 0) << run.err;
    Shot shot;
    ASSERT_TRUE(ReadShot(dir_ + "/logo.png", &shot));
    EXPECT_EQ(shot.width, c.width);
    EXPECT_EQ(shot.height, c.height);
    EXPECT_EQ(shot.left, c.left);
    EXPECT_EQ(shot.top, c.top);
    EXPECT_EQ(shot.right - shot.left, c.logoWidth);
    EXPECT_EQ(shot.bottom - shot.top, c.logoHeight);
  }
  SimRun unknown = Sim({"shot logo"}, "--no-forms --monitor vga-15");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("unknown monitor vga-15"), std::string::npos) << unknown.err;
}

// Del during the scaled quiet-boot logo opens the text setup on a cleared
// screen: every lit pixel of the shot lies in the console's text area
// (80 x 25 cells of 8 x 19 pixels, centred), none of the logo is left.
TEST_F(SetupSimLogoTest, SetupEnteredFromTheScaledLogoShowsOnlyItsText) {
  SimRun first = Sim({"setup", "set KELORBSetup 80 1 2", "save"});
  ASSERT_EQ(first.status, 0) << first.err;
  const struct {
    const char *monitor;
    uint32_t width, height;
  } cases[] = {{"xga-17", 1024, 768}, {"uhd-32", 3840, 2160}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.monitor);
    SimRun run = Sim({"post", "key Del", "wait 1s", "expect Hardware Monitor", "shot entered", "key Esc", "key Enter"},
                     std::string("--out ") + dir_ + " --monitor " + c.monitor);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    Shot shot;
    ASSERT_TRUE(ReadShot(dir_ + "/entered.png", &shot));
    ASSERT_EQ(shot.width, c.width);
    const uint32_t left = (c.width - 80 * 8) / 2, top = (c.height - 25 * 19) / 2;
    EXPECT_GE(shot.left, left);
    EXPECT_GE(shot.top, top);
    EXPECT_LE(shot.right, left + 80 * 8);
    EXPECT_LE(shot.bottom, top + 25 * 19);
  }
}

}  // namespace
