# Toolchain of the firmware target: clang and lld-link build the product
# libraries and the drivers as PE32+ boot-service drivers for x86-64 UEFI,
# freestanding, against our own headers and C runtime (firmware/).
#
#   cmake -S . -B build/firmware -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/firmware.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SETUP_TARGET firmware CACHE STRING "host or firmware" FORCE)

find_program(SETUP_FIRMWARE_CLANG NAMES clang-14 clang REQUIRED)
find_program(SETUP_FIRMWARE_CLANGXX NAMES clang++-14 clang++ REQUIRED)
find_program(SETUP_FIRMWARE_LINKER NAMES lld-link-14 lld-link REQUIRED)
find_program(SETUP_FIRMWARE_AR NAMES llvm-ar-14 llvm-ar REQUIRED)

set(CMAKE_C_COMPILER ${SETUP_FIRMWARE_CLANG})
set(CMAKE_CXX_COMPILER ${SETUP_FIRMWARE_CLANGXX})
set(CMAKE_AR ${SETUP_FIRMWARE_AR} CACHE FILEPATH "" FORCE)
# Compiler checks would try to link a hosted program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# No host headers or libraries: clang's own freestanding headers (stdint.h,
# stddef.h, stdarg.h, intrinsics) and ours in firmware/include.
set(firmware_flags
    "-target x86_64-unknown-windows -ffreestanding -nostdlibinc -fno-stack-protector -mno-red-zone -mno-stack-arg-probe -fshort-wchar -fno-ms-compatibility -isystem ${CMAKE_CURRENT_LIST_DIR}/../firmware/include")
set(CMAKE_C_FLAGS_INIT "${firmware_flags}")
# The pool gives 8-byte alignment (as operator new does here): the compiler
# must not take new memory as 16-byte aligned and store to it so.
set(CMAKE_CXX_FLAGS_INIT "${firmware_flags} -nostdinc++ -fno-exceptions -fno-rtti -fno-threadsafe-statics -fnew-alignment=8")
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELEASE_INIT "-O2")
  set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO_INIT "-O2")
  set(CMAKE_${lang}_FLAGS_DEBUG_INIT "-O0 -g")
endforeach()

# Images are linked by lld-link directly (see firmware/CMakeLists.txt).
set(CMAKE_C_LINK_EXECUTABLE
    "${SETUP_FIRMWARE_LINKER} <LINK_FLAGS> <OBJECTS> /out:<TARGET> <LINK_LIBRARIES>")
set(CMAKE_CXX_LINK_EXECUTABLE "${CMAKE_C_LINK_EXECUTABLE}")
set(CMAKE_EXECUTABLE_SUFFIX .efi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
