# The simulated board's two known platform certificates, made with openssl
# when the build folder is configured (once; kept in the build folder).
# Sets BOARD_SIM_KEY_DIR and BOARD_SIM_KNOWN_CERT_SHA256 (their DER files'
# SHA-256 digests, hex, ;-separated).
set(BOARD_SIM_KEY_DIR ${CMAKE_BINARY_DIR}/board_sim_keys)
file(MAKE_DIRECTORY ${BOARD_SIM_KEY_DIR})
find_program(OPENSSL_COMMAND openssl REQUIRED)
set(BOARD_SIM_KNOWN_CERT_SHA256 "")
foreach(n 1 2)
  set(der ${BOARD_SIM_KEY_DIR}/known-${n}.der)
  if(NOT EXISTS ${der})
    execute_process(
      COMMAND ${OPENSSL_COMMAND} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
              -keyout ${BOARD_SIM_KEY_DIR}/known-${n}.key -outform DER -out ${der}
              -subj "/CN=Simulated board known key ${n}" -days 3650
      RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "openssl could not make ${der}")
    endif()
  endif()
  file(SHA256 ${der} digest)
  list(APPEND BOARD_SIM_KNOWN_CERT_SHA256 ${digest})
endforeach()
