# Mbed TLS from Debian's source package (scripts/debian-sources.sh fetches
# it), built freestanding with our configuration (mbedtls/mbedtls_config.h)
# as `mbedtls_crypto`, the name of the host's imported library, so that
# product folders link it the same way on both targets. Included before the
# product folders, which test for the target.
set(SETUP_DEBIAN_SOURCES ${PROJECT_SOURCE_DIR}/build/debian-sources CACHE PATH "Unpacked Debian source packages")
file(GLOB mbedtls_source_dirs LIST_DIRECTORIES true ${SETUP_DEBIAN_SOURCES}/mbedtls-*)
if(mbedtls_source_dirs)
  list(GET mbedtls_source_dirs 0 mbedtls_dir)
  add_library(mbedtls_crypto STATIC ${mbedtls_dir}/library/sha256.c ${mbedtls_dir}/library/md.c
              ${mbedtls_dir}/library/pkcs5.c ${mbedtls_dir}/library/constant_time.c
              ${mbedtls_dir}/library/platform_util.c)
  target_compile_definitions(mbedtls_crypto PUBLIC MBEDTLS_CONFIG_FILE="mbedtls_config.h")
  target_include_directories(mbedtls_crypto SYSTEM PUBLIC ${CMAKE_CURRENT_LIST_DIR}/mbedtls ${mbedtls_dir}/include)
  # The library's MSVC branches carry "#pragma warning", which clang without
  # MS extensions does not know.
  target_compile_options(mbedtls_crypto PRIVATE -O2 -Wall -Werror -Wno-unknown-pragmas)
  target_link_libraries(mbedtls_crypto PUBLIC firmware_crt)
  message(STATUS "Mbed TLS from ${mbedtls_dir}: stored setup passwords are hashed")
else()
  message(STATUS "no mbedtls source under ${SETUP_DEBIAN_SOURCES} (scripts/debian-sources.sh): "
                 "the firmware target stores and accepts no setup password")
endif()
