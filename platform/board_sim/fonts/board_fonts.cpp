/*
 * Pairs each font GUID with a font file from the build and wraps the files' bytes as freeform
 * firmware-volume files. BoardSimFontFiles walks the list that BoardSimFonts returns, so that
 * list's order decides both the volume order and the UI names. An unreadable or empty font stops
 * the walk.
 */
#include "board_fonts.h"

#include <fstream>
#include <iterator>

std::vector<BoardFont> BoardSimFonts() {
  const std::string dir = BOARD_SIM_FONT_DIR;
  return {{BOARD_FONT_UI_GUID, dir + "/ui.ttf"},
          {BOARD_FONT_SANS_GUID, dir + "/sans.ttf"},
          {BOARD_FONT_LIST_GUID, dir + "/sans.ttf"}};
}

bool BoardSimFontFiles(std::vector<HostFvFile> *files, std::string *error) {
  // Matched by position: index 2, "ListFont", goes with BOARD_FONT_LIST_GUID.
  static const char16_t *const kNames[] = {u"UiFont", u"SansFont", u"ListFont"};
  size_t index = 0;
  for (const BoardFont &font : BoardSimFonts()) {
    std::ifstream in(font.path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) data.clear();
    if (data.empty()) {
      if (error != nullptr) *error = font.path + ": cannot read the interface font";
      return false;
    }
    HostFvFile file;
    file.name = font.file;
    file.type = EFI_FV_FILETYPE_FREEFORM;
    file.sections.push_back(HostFvUiSection(kNames[index++]));
    file.sections.push_back(HostFvRawSection(data));
    files->push_back(file);
  }
  return true;
}
