# zlib, FreeType and libpng from Debian's source packages
# (scripts/debian-sources.sh fetches them), built freestanding against our
# C runtime, and the uthash header of Debian's uthash-dev: what gfx links
# on the host, under the host's target names (PkgConfig::ZLIB,
# PkgConfig::FREETYPE, PkgConfig::LIBPNG) so that gfx builds the same way
# on both targets. Included before the product folders, which test for the
# target.
set(SETUP_DEBIAN_SOURCES ${PROJECT_SOURCE_DIR}/build/debian-sources CACHE PATH "Unpacked Debian source packages")
set(dependency_flags -O2 -Wall -Werror)

# zlib with Z_SOLO: no files and no allocator of its own, the caller's
# pool functions instead.
file(GLOB zlib_source_dirs LIST_DIRECTORIES true ${SETUP_DEBIAN_SOURCES}/zlib-*)
if(zlib_source_dirs)
  list(GET zlib_source_dirs 0 zlib_dir)
  add_library(firmware_zlib STATIC ${zlib_dir}/adler32.c ${zlib_dir}/crc32.c ${zlib_dir}/deflate.c
              ${zlib_dir}/inffast.c ${zlib_dir}/inflate.c ${zlib_dir}/inftrees.c ${zlib_dir}/trees.c
              ${zlib_dir}/zutil.c)
  target_compile_definitions(firmware_zlib PUBLIC Z_SOLO)
  target_include_directories(firmware_zlib SYSTEM PUBLIC ${zlib_dir})
  target_compile_options(firmware_zlib PRIVATE ${dependency_flags})
  target_link_libraries(firmware_zlib PUBLIC firmware_crt)
  add_library(PkgConfig::ZLIB ALIAS firmware_zlib)
else()
  message(STATUS "no zlib source under ${SETUP_DEBIAN_SOURCES} (scripts/debian-sources.sh)")
endif()

# FreeType: TrueType faces, the auto-hinter, the anti-aliasing rasteriser
# and the stroker, with our standard library, options, modules and system
# interface (firmware/freetype).
file(GLOB freetype_source_dirs LIST_DIRECTORIES true ${SETUP_DEBIAN_SOURCES}/freetype-*)
if(freetype_source_dirs)
  list(GET freetype_source_dirs 0 ft)
  add_library(firmware_freetype STATIC
    ${ft}/src/base/ftbase.c ${ft}/src/base/ftinit.c ${ft}/src/base/ftdebug.c ${ft}/src/base/ftstroke.c
    ${ft}/src/base/ftglyph.c ${ft}/src/base/ftbitmap.c ${ft}/src/base/ftbbox.c
    ${ft}/src/truetype/truetype.c ${ft}/src/sfnt/sfnt.c ${ft}/src/smooth/smooth.c ${ft}/src/autofit/autofit.c
    ${ft}/src/psnames/psnames.c ${CMAKE_CURRENT_LIST_DIR}/freetype/ft_firmware_system.c)
  target_compile_definitions(firmware_freetype PRIVATE FT2_BUILD_LIBRARY)
  target_compile_definitions(firmware_freetype PUBLIC
    "FT_CONFIG_STANDARD_LIBRARY_H=<ft_firmware_stdlib.h>" "FT_CONFIG_OPTIONS_H=<ft_firmware_options.h>"
    "FT_CONFIG_MODULES_H=<ft_firmware_modules.h>")
  target_include_directories(firmware_freetype SYSTEM PUBLIC ${CMAKE_CURRENT_LIST_DIR}/freetype ${ft}/include)
  # Helpers of the SVG and colour-glyph support, which is not built.
  target_compile_options(firmware_freetype PRIVATE ${dependency_flags} -Wno-unused-variable -Wno-unused-function)
  target_link_libraries(firmware_freetype PUBLIC firmware_crt)
  add_library(PkgConfig::FREETYPE ALIAS firmware_freetype)
else()
  message(STATUS "no freetype source under ${SETUP_DEBIAN_SOURCES} (scripts/debian-sources.sh)")
endif()

# libpng, reading only, with libpng's prebuilt configuration less what
# needs files, the console, floating-point arithmetic or writing; its
# errors leave through our setjmp and longjmp.
file(GLOB libpng_source_dirs LIST_DIRECTORIES true ${SETUP_DEBIAN_SOURCES}/libpng1.6-*)
if(libpng_source_dirs AND TARGET firmware_zlib)
  list(GET libpng_source_dirs 0 png)
  set(png_config_dir ${CMAKE_BINARY_DIR}/firmware/libpng)
  file(READ ${png}/scripts/pnglibconf.h.prebuilt png_config)
  string(REGEX REPLACE
    "#define (PNG_(STDIO|CONSOLE_IO|SIMPLIFIED_[A-Z_]+|WRITE|WRITE_[A-Za-z0-9_]+|TIME_RFC1123|CONVERT_tIME|SAVE_INT_32|FLOATING_ARITHMETIC|FLOATING_POINT|PROGRESSIVE_READ|BENIGN_WRITE_ERRORS)_SUPPORTED)"
    "/* #undef \\1 */" png_config "${png_config}")
  file(WRITE ${png_config_dir}/pnglibconf.h.in "${png_config}")
  configure_file(${png_config_dir}/pnglibconf.h.in ${png_config_dir}/pnglibconf.h COPYONLY)
  add_library(firmware_png STATIC ${png}/png.c ${png}/pngerror.c ${png}/pngget.c ${png}/pngmem.c ${png}/pngread.c
              ${png}/pngrio.c ${png}/pngrtran.c ${png}/pngrutil.c ${png}/pngset.c ${png}/pngtrans.c)
  target_include_directories(firmware_png SYSTEM PUBLIC ${png_config_dir} ${png})
  target_compile_options(firmware_png PRIVATE ${dependency_flags})
  # The target names Windows, whose headers and calling conventions libpng
  # would take; UEFI has neither, for libpng and for what includes png.h.
  target_compile_options(firmware_png PUBLIC -U_WIN32)
  target_link_libraries(firmware_png PUBLIC firmware_zlib firmware_crt)
  add_library(PkgConfig::LIBPNG ALIAS firmware_png)
else()
  message(STATUS "no libpng1.6 source under ${SETUP_DEBIAN_SOURCES} (scripts/debian-sources.sh)")
endif()

# uthash is one header; Debian's uthash-dev has it. It is copied alone into
# an include folder, so that no other host header comes with it.
if(EXISTS /usr/include/uthash.h)
  configure_file(/usr/include/uthash.h ${CMAKE_BINARY_DIR}/firmware/uthash/uthash.h COPYONLY)
  set(SETUP_FIRMWARE_UTHASH_DIR ${CMAKE_BINARY_DIR}/firmware/uthash)
endif()

if(TARGET firmware_freetype AND TARGET firmware_png AND SETUP_FIRMWARE_UTHASH_DIR)
  set(SETUP_FIRMWARE_GFX ON)
else()
  set(SETUP_FIRMWARE_GFX OFF)
  message(STATUS "gfx is not built for the firmware target: its dependencies are missing")
endif()
