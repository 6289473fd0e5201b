# nm over the product libraries into one list (cmake -P: NM, OUT, LIBRARIES).
execute_process(COMMAND ${NM} -P -A --defined-only ${LIBRARIES} OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed over ${LIBRARIES}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
