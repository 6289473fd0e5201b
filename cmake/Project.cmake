# Shared build rules: product libraries keep the driver's boundary (no
# exceptions, no RTTI, warnings are errors); host code only warns.

find_package(PkgConfig REQUIRED)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(LWIP REQUIRED IMPORTED_TARGET lwip)   # the host firmware's TCP/IP stack
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)   # test oracle only

# mbedTLS ships no pkg-config file: one imported target for its crypto and
# X.509 libraries.
find_path(MBEDTLS_INCLUDE_DIR mbedtls/sha256.h REQUIRED)
find_library(MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
find_library(MBEDX509_LIBRARY mbedx509 REQUIRED)
add_library(mbedtls_crypto INTERFACE IMPORTED)
set_target_properties(mbedtls_crypto PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${MBEDTLS_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${MBEDX509_LIBRARY};${MBEDCRYPTO_LIBRARY}")
find_package(GTest REQUIRED)
include(GoogleTest)

set(SETUP_WARNINGS -Wall -Wextra)
set(SETUP_PRODUCT_FLAGS -fno-exceptions -fno-rtti -Werror)

if(SETUP_FUZZ)
  # Coverage guidance for every library the fuzz targets link.
  # Undefined behaviour stops the run like a crash, so a fuzzer cannot pass
  # over it (printed only, it is lost in fork mode).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzz_targets)
endif()

if(SETUP_SANITIZE)
  # vptr checks need RTTI, which product libraries are built without.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# add_product_library(name source...): a static library of driver code.
function(add_product_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SETUP_WARNINGS} ${SETUP_PRODUCT_FLAGS})
endfunction()

# add_host_library(name source...): stand-ins and tool libraries.
function(add_host_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SETUP_WARNINGS})
endfunction()

# add_unit_test(name SOURCES file... [LIBS lib...]): a GoogleTest program whose
# cases ctest runs one by one.
function(add_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${SETUP_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES TIMEOUT 300)
endfunction()

# add_fuzz_target(name SOURCES file... [LIBS lib...]): a libFuzzer program,
# built only with SETUP_FUZZ (clang) and gathered under the target
# fuzz_targets; scripts/test.sh replays each over tests/fuzz-seeds/NAME and
# scripts/fuzz.sh runs each for a bounded time.
function(add_fuzz_target name)
  if(NOT SETUP_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tests)
  # Address and undefined-behaviour checks come from the fuzz build's global
  # options; repeating them here would turn the vptr check back on.
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_property(GLOBAL APPEND PROPERTY SETUP_FUZZ_TARGETS ${name})
  add_dependencies(fuzz_targets ${name})
endfunction()
