# Run by CTest: cmake -DSOURCE=<these sources> -DWORK=<scratch folder>
#   -DGENERATOR=<generator> -P check.cmake
# Configures the project beside this file with the added setting at a value
# other than its default, and fails unless the reproducibility check would
# configure its clean build with that value; then fails unless a value the
# setting's type cannot hold is refused at configure time, naming it, and
# the largest it holds is taken.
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

# Each configure with its options, and the fault it must stop with (none:
# it must pass).
set(cases
  "-DPACKAGER_ADDED_IN_ONE_PLACE=4294967296|PACKAGER_ADDED_IN_ONE_PLACE must be at most 4294967295 (the installer reads a uint32_t), not '4294967296'"
  "-DPACKAGER_ADDED_IN_ONE_PLACE=99999999999999999999999|PACKAGER_ADDED_IN_ONE_PLACE must be at most 4294967295 (the installer reads a uint32_t), not '99999999999999999999999'"
  "-DVARIANT_VALUE=4294967296|given: the added setting must be at most 4294967295 (the installer reads a uint32_t), not '4294967296'"
  "-DVARIANT_VALUE=4294967295 -DVARIANT_RETURNS=4294967295|"
  "-DVARIANT_VALUE=0004294967295 -DVARIANT_RETURNS=4294967295|"
  "-DPACKAGER_ADDED_IN_ONE_PLACE=4294967295|")
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} option)
  separate_arguments(option UNIX_COMMAND "${option}")
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${case}" ${bar} -1 fault)
  file(REMOVE_RECURSE ${WORK}-range)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/cmake/build-settings-test -B ${WORK}-range -G ${GENERATOR}
                          ${option}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
  # CMake folds a message into indented lines.
  string(REGEX REPLACE "[ \n]+" " " folded "${log}")
  if(fault STREQUAL "" AND failed)
    message(FATAL_ERROR "the configure with ${option} failed:\n${log}")
  elseif(NOT fault STREQUAL "")
    string(FIND "${folded}" "${fault}" at)
    if(NOT failed OR at EQUAL -1)
      message(FATAL_ERROR "the configure with ${option} did not stop with \"${fault}\":\n${log}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK}-range)
