# embed_bytes(INPUT VARIABLE SIZE_VARIABLE): reads a file and sets VARIABLE
# to its bytes as C initialiser text ("0x12," sixteen a line) and
# SIZE_VARIABLE to its size; included by the embedding scripts.
function(embed_bytes input variable size_variable)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes a line (CMake's regular expressions have no {n}).
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
  set(${variable} "${bytes}" PARENT_SCOPE)
  set(${size_variable} ${size} PARENT_SCOPE)
endfunction()
