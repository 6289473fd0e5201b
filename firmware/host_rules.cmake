# In the host build: the firmware target as a sub-build in
# <build>/firmware-target, rebuilt with every build (ninja makes that a no-op
# when nothing changed), so host tests can boot its drivers in QEMU.
find_program(SETUP_FIRMWARE_CLANGXX_PROGRAM NAMES clang++-14 clang++)
find_program(SETUP_FIRMWARE_LINKER_PROGRAM NAMES lld-link-14 lld-link)
find_program(SETUP_FIRMWARE_RC_PROGRAM NAMES llvm-rc-14 llvm-rc)
find_program(SETUP_NINJA_PROGRAM NAMES ninja)

set(firmware_build ${CMAKE_BINARY_DIR}/firmware-target)
if(SETUP_FIRMWARE_CLANGXX_PROGRAM AND SETUP_FIRMWARE_LINKER_PROGRAM AND SETUP_FIRMWARE_RC_PROGRAM AND SETUP_NINJA_PROGRAM)
  set(FORMS_PROBE_DRIVER ${firmware_build}/firmware/forms-probe.efi CACHE INTERNAL "The forms probe driver")
  set(SETUP_DRIVER_IMAGE ${firmware_build}/firmware/setup-driver.efi CACHE INTERNAL "The setup driver's image")
  set(OVMF_BOARD_IMAGES ${firmware_build}/platform/ovmf_board/ovmf-board.efi
      ${firmware_build}/platform/ovmf_board/boot-handover.efi CACHE INTERNAL "The OVMF board's driver and application")
  add_custom_target(firmware_drivers ALL
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${firmware_build} -G Ninja
            -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/firmware.cmake -DCMAKE_BUILD_TYPE=Release
            -DSETUP_HOST_STRINGS_DIR=${CMAKE_BINARY_DIR}/resources/generated > /dev/null
    COMMAND ${CMAKE_COMMAND} --build ${firmware_build}
    BYPRODUCTS ${FORMS_PROBE_DRIVER} ${SETUP_DRIVER_IMAGE} ${OVMF_BOARD_IMAGES}
    COMMENT "Building the firmware target (PE32+ drivers) in ${firmware_build}"
    VERBATIM)
  # The program's strings are compiled by the host build's string compiler.
  add_dependencies(firmware_drivers setup_strings)
else()
  set(FORMS_PROBE_DRIVER "" CACHE INTERNAL "The forms probe driver")
  set(SETUP_DRIVER_IMAGE "" CACHE INTERNAL "The setup driver's image")
  set(OVMF_BOARD_IMAGES "" CACHE INTERNAL "The OVMF board's driver and application")
  message(STATUS "clang++-14, lld-link-14 or llvm-rc-14 not found: the firmware target is not built (scripts/deps.sh installs them)")
  add_custom_target(firmware_drivers)
endif()
