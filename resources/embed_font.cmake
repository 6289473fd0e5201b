# cmake -DINPUT=FONT.ttf -DOUTPUT=OUT.cpp -DSIZE_HEADER=OUT.h -P embed_font.cmake:
# writes the font's bytes as the definition of gBuiltinFontData, and its size
# as a constant the built-in file table can hold.
include(${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake)
embed_bytes(${INPUT} bytes size)
file(WRITE ${OUTPUT}.tmp
  "// Generated from the program's built-in TrueType font; do not edit.\n"
  "#include \"builtin_font.h\"\n\n"
  "alignas(8) const UINT8 gBuiltinFontData[] = {\n  ${bytes}\n};\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
file(WRITE ${SIZE_HEADER}.tmp
  "// Generated with the built-in font's bytes; do not edit.\n"
  "#pragma once\n\n"
  "constexpr UINT32 kBuiltinFontSize = ${size};\n")
file(RENAME ${SIZE_HEADER}.tmp ${SIZE_HEADER})
