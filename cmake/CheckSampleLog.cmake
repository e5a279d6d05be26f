# Writes the sample world afresh into a scratch directory and fails when the
# writer logs a warning or an error: every name the sample's own data looks
# up (textures, sprite sets, templates) must be found in what it wrote.
file(REMOVE_RECURSE ${TMP})
execute_process(COMMAND ${MAKE_SAMPLE} ${TMP} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_sample failed: ${rc}\n${out}${err}")
endif()
set(log "${out}${err}")
string(REGEX MATCHALL "[^\n]*(warning|error|not found)[^\n]*" faults "${log}")
if(faults)
  message(FATAL_ERROR "make_sample logged:\n${faults}")
endif()
file(REMOVE_RECURSE ${TMP})
