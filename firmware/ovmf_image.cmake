# The firmware image of the OVMF board, made at build time from Debian's
# OVMF image (nothing of it is committed): the blob built by setup-blob over
# OVMF's own form sets, the firmware files of the setup driver (its image
# and the blob as its free-form section), the board driver and the boot
# hand-over application, and fv-build adding them to a copy of the image.
# Included by tests/firmware once the tools and the fixtures are known.
set(OVMF_SETUP_DIR ${CMAKE_BINARY_DIR}/firmware/ovmf_setup)
set(OVMF_SETUP_CODE_IMAGE ${OVMF_SETUP_DIR}/OVMF_CODE_4M.setup.fd CACHE INTERNAL "OVMF with the setup driver")
if(NOT OVMF_CODE_IMAGE OR NOT SETUP_DRIVER_IMAGE)
  set(OVMF_SETUP_CODE_IMAGE "" CACHE INTERNAL "OVMF with the setup driver")
  set(OVMF_HANDOVER_FFS "" CACHE INTERNAL "The boot hand-over's firmware file")
  add_custom_target(ovmf_setup_image)
  return()
endif()

set(board_dir ${PROJECT_SOURCE_DIR}/platform/ovmf_board)
set(blob ${OVMF_SETUP_DIR}/blob/setup_data.bin)
add_custom_command(
  OUTPUT ${blob}
  COMMAND ${CMAKE_COMMAND} -DSETUP_BLOB=$<TARGET_FILE:setup-blob> -DSOURCE=${board_dir}/ovmf_blob.txt
          -DOUTDIR=${OVMF_SETUP_DIR}/blob -DFORMS_DIR=${OVMF_FIXTURE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/ovmf_blob.cmake
  DEPENDS setup-blob ${board_dir}/ovmf_blob.txt ${CMAKE_CURRENT_LIST_DIR}/ovmf_blob.cmake
          ${CMAKE_BINARY_DIR}/fixtures/ovmf.stamp
  COMMENT "The setup-data blob of the OVMF board from OVMF's form sets"
  VERBATIM)

# What the setup driver needs before it can start: the HII services and
# the variable services.
set(hii_database EF9FC172-A1B2-4693-B327-6D32FC416042)
set(hii_string 0FD96974-23AA-4CDC-B9CB-98D17750322A)
set(hii_font E9CA4775-8657-47FC-97E7-7ED65A084324)
set(hii_config_routing 587E72D7-CC50-4F79-8209-CA291FC1A10F)
set(variable_arch 1E5668E2-8481-11D4-BCF1-0080C73C8881)
set(variable_write_arch 6441F818-6362-4E44-B570-7DBA31DD2453)
set(setup_data_section FE612B72-203C-47B1-8560-A66D946EB371)

list(GET OVMF_BOARD_IMAGES 0 board_efi)
list(GET OVMF_BOARD_IMAGES 1 handover_efi)
set(setup_ffs ${OVMF_SETUP_DIR}/setup-driver.ffs)
set(board_ffs ${OVMF_SETUP_DIR}/ovmf-board.ffs)
set(handover_ffs ${OVMF_SETUP_DIR}/boot-handover.ffs)
set(OVMF_HANDOVER_FFS ${handover_ffs} CACHE INTERNAL "The boot hand-over's firmware file")
add_custom_command(
  OUTPUT ${setup_ffs} ${board_ffs} ${handover_ffs}
  COMMAND $<TARGET_FILE:fv-build> file ${setup_ffs} --guid 5923B746-F460-4777-9D43-D99EABA55EA3 --type driver
          --pe32 ${SETUP_DRIVER_IMAGE} --name SetupDriver --depex ${hii_database} --depex ${hii_string}
          --depex ${hii_font} --depex ${hii_config_routing} --depex ${variable_arch} --depex ${variable_write_arch}
          --freeform ${setup_data_section}:${blob}
  COMMAND $<TARGET_FILE:fv-build> file ${board_ffs} --guid 4692550B-76D5-4531-BAA9-F4D7630A8EB4 --type driver
          --pe32 ${board_efi} --name OvmfBoard --depex ${variable_arch} --depex ${variable_write_arch}
  COMMAND $<TARGET_FILE:fv-build> file ${handover_ffs} --guid EE26F90A-7A86-4497-B471-3FF3A5B9FDEC
          --type application --pe32 ${handover_efi} --name BootHandover
  DEPENDS fv-build firmware_drivers ${SETUP_DRIVER_IMAGE} ${OVMF_BOARD_IMAGES} ${blob}
  COMMENT "The firmware files of the setup driver and the OVMF board"
  VERBATIM)
add_custom_command(
  OUTPUT ${OVMF_SETUP_CODE_IMAGE}
  COMMAND $<TARGET_FILE:fv-build> add ${OVMF_CODE_IMAGE} ${OVMF_SETUP_CODE_IMAGE} ${setup_ffs} ${board_ffs}
          ${handover_ffs}
  DEPENDS fv-build ${OVMF_CODE_IMAGE} ${setup_ffs} ${board_ffs} ${handover_ffs}
  COMMENT "OVMF with the setup driver and the board's files"
  VERBATIM)
add_custom_target(ovmf_setup_image ALL DEPENDS ${OVMF_SETUP_CODE_IMAGE})
