# Build rules of the firmware target (cmake/firmware.cmake): the product
# libraries as for the host, with the driver's boundary enforced by the
# freestanding toolchain, and the images linked as boot-service drivers.

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

# The Generic system gives clang no dependency-file flags, and without them
# Ninja would not rebuild an object when a header it includes changes.
foreach(lang C CXX)
  set(CMAKE_DEPFILE_FLAGS_${lang} "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
endforeach()

set(SETUP_WARNINGS -Wall -Wextra)
set(SETUP_PRODUCT_FLAGS -Werror)

# add_product_library(name source...): a static library of driver code.
function(add_product_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SETUP_WARNINGS} ${SETUP_PRODUCT_FLAGS})
endfunction()

# add_uefi_image(name SUBSYSTEM subsystem ENTRY symbol SOURCES file... LIBS
# lib...): a PE32+ image, name.efi, with a link map (name.map) beside it.
function(add_uefi_image name)
  cmake_parse_arguments(D "" "SUBSYSTEM;ENTRY" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${D_SOURCES})
  target_compile_options(${name} PRIVATE ${SETUP_WARNINGS} ${SETUP_PRODUCT_FLAGS})
  target_link_libraries(${name} PRIVATE ${D_LIBS})
  set_target_properties(${name} PROPERTIES SUFFIX .efi)
  target_link_options(${name} PRIVATE /subsystem:${D_SUBSYSTEM} /entry:${D_ENTRY} /nodefaultlib
                      /dynamicbase /machine:x64 /filealign:512 /debug:none
                      /map:${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
endfunction()

# add_boot_service_driver(name ENTRY symbol SOURCES file... LIBS lib...): a
# PE32+ boot-service driver, name.efi.
function(add_boot_service_driver name)
  add_uefi_image(${name} SUBSYSTEM efi_boot_service_driver ${ARGN})
endfunction()

# add_boot_application(name ENTRY symbol SOURCES file... LIBS lib...): a
# PE32+ application, name.efi.
function(add_boot_application name)
  add_uefi_image(${name} SUBSYSTEM efi_application ${ARGN})
endfunction()

# Mbed TLS, zlib, FreeType and libpng, when their sources are there,
# before the folders that link them.
include(${PROJECT_SOURCE_DIR}/firmware/mbedtls.cmake)
include(${PROJECT_SOURCE_DIR}/firmware/gfx_dependencies.cmake)
