# cmake -DINPUT=LIST.hpk -DOUTPUT=OUT.cpp -P embed_package_list.cmake:
# writes the package list's bytes as the definition of gSetupStringPackageList.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line (CMake's regular expressions have no {n}).
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from the program's string source; do not edit.\n"
  "#include \"setup_string_package.h\"\n\n"
  "alignas(8) const UINT8 gSetupStringPackageList[] = {\n  ${bytes}\n};\n"
  "const UINTN gSetupStringPackageListSize = ${size};\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
