# Run by CTest: cmake -DSOURCE=<these sources> -DWORK=<scratch folder>
#   -DGENERATOR=<generator> -P check.cmake
# Configures the project beside this file with the added setting at a value
# other than its default, and fails unless the reproducibility check would
# configure its clean build with that value.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/cmake/build-settings-test -B ${WORK} -G ${GENERATOR}
                        -DPACKAGER_ADDED_IN_ONE_PLACE=7
                RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed)
  message(FATAL_ERROR "the configure that adds a setting failed:\n${log}")
endif()
# The check compares with a built installer; none is built here.
file(TOUCH ${WORK}/packager)
execute_process(COMMAND ${SOURCE}/tools/check-reproducible.sh --against ${WORK} --settings
                RESULT_VARIABLE failed OUTPUT_VARIABLE settings ERROR_VARIABLE log)
if(failed)
  message(FATAL_ERROR "check-reproducible.sh --settings failed:\n${log}")
endif()
string(FIND "${settings}" "-DPACKAGER_ADDED_IN_ONE_PLACE=7\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the reproducibility check leaves out the added setting; it passes:\n${settings}")
endif()
