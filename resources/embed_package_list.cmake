# cmake -DINPUT=LIST.hpk -DOUTPUT=OUT.cpp -P embed_package_list.cmake:
# writes the package list's bytes as the definition of gSetupStringPackageList.
include(${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake)
embed_bytes(${INPUT} bytes size)
file(WRITE ${OUTPUT}.tmp
  "// Generated from the program's string source; do not edit.\n"
  "#include \"setup_string_package.h\"\n\n"
  "alignas(8) const UINT8 gSetupStringPackageList[] = {\n  ${bytes}\n};\n"
  "const UINTN gSetupStringPackageListSize = ${size};\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
