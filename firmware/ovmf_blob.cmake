# cmake -DSETUP_BLOB=TOOL -DSOURCE=FILE -DOUTDIR=DIR -DFORMS_DIR=DIR -P ovmf_blob.cmake:
# setup-blob over every package list fv-extract took from the image, in
# name order (the folder's content is known only once it has run).
file(GLOB forms ${FORMS_DIR}/*.hpk)
list(SORT forms)
if(NOT forms)
  message(FATAL_ERROR "no package lists in ${FORMS_DIR}")
endif()
file(MAKE_DIRECTORY ${OUTDIR})
execute_process(COMMAND ${SETUP_BLOB} ${SOURCE} ${OUTDIR} ${forms} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "setup-blob failed (${result})")
endif()
