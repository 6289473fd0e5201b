// The built-in memory files of the GUI file layer.
#include "builtin_font.h"
#include "gui_file_stream.h"

const GUI_BUILTIN_FILE gBuiltinFileTable[] = {
    {"DroidSans.ttf", gBuiltinFontData, kBuiltinFontSize},
};
const UINTN gBuiltinFileCount = sizeof(gBuiltinFileTable) / sizeof(gBuiltinFileTable[0]);
