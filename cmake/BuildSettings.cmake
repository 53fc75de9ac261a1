# The build settings that bound an installer's run, each declared once, here.
# A setting named in several files had to be added to each of them by hand,
# and one forgotten in the reproducibility check went unnoticed: the check's
# second build then took the default and compared a different installer.
# From these declarations come the cache options (PACKAGER_<NAME>), their
# checks, each variant's override and generated accessor
# (cmake/PackagerVariant.cmake), and the list of names the reproducibility
# check copies from a build folder (tools/check-reproducible.sh).
#
# packager_build_setting(<NAME>
#   DEFAULT <value>
#   MATCHES <regex>            what a value must match ...
#   MUST <phrase>              ... said as "must be <phrase>"
#   [WORD <word> <C++ value>]  a word accepted besides, and what it stands for
#   HELP <text>                the cache option's help
#   ACCESSOR <C++ type> <function> <what>
#       per variant: the generated function returning the value (declared
#       in src/config/build_settings.h for the code that calls it),
#       overridden by the variant argument <NAME>; <what> names it in a
#       variant's fault ("<variant>: <what> must be ..."). A whole number
#       must fit the type (uint32_t, int32_t, uint64_t, int64_t, or
#       std::optional of one), and is written in decimal whatever zeros
#       lead it. This is the one way a setting reaches the code.
# )

set(PACKAGER_BUILD_SETTINGS)

# The names, one a line, for the reproducibility check to read from a build
# folder; written once the directory is configured, so it lists every
# setting declared, wherever in the directory.
function(_packager_list_build_settings)
  list(TRANSFORM PACKAGER_BUILD_SETTINGS PREPEND PACKAGER_ OUTPUT_VARIABLE names)
  list(JOIN names "\n" names)
  file(WRITE ${CMAKE_BINARY_DIR}/build-settings.txt "${names}\n")
endfunction()
cmake_language(DEFER CALL _packager_list_build_settings)

# The largest value of a C++ type, in digits: CMake's own numbers stop at
# the largest int64_t.
function(_packager_type_maximum out type)
  string(REGEX REPLACE "^std::optional<(.*)>$" "\\1" type "${type}")
  if(type STREQUAL "uint32_t")
    set(${out} 4294967295 PARENT_SCOPE)
  elseif(type STREQUAL "int32_t")
    set(${out} 2147483647 PARENT_SCOPE)
  elseif(type STREQUAL "uint64_t")
    set(${out} 18446744073709551615 PARENT_SCOPE)
  elseif(type STREQUAL "int64_t")
    set(${out} 9223372036854775807 PARENT_SCOPE)
  else()
    message(FATAL_ERROR "a build setting's accessor returns ${type}, whose range cmake/BuildSettings.cmake does not know")
  endif()
endfunction()

# A whole number as C++ reads it: without the zeros that lead it, which
# would make it octal.
function(_packager_decimal out value)
  string(REGEX REPLACE "^0+([0-9])" "\\1" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# "PACKAGER_<name> must be ..., not '<value>'" unless VALUE is a value of
# the setting NAME, a whole number within its type; WHERE, when not empty,
# is the variant the value came to and the fault names the setting by its
# words.
function(_packager_check_setting setting value where)
  set(s PACKAGER_SETTING_${setting})
  if(DEFINED ${s}_WORD AND "${value}" STREQUAL "${${s}_WORD}")
    return()
  endif()
  if(where)
    set(named "${where}: ${${s}_WHAT}")
  else()
    set(named "PACKAGER_${setting}")
  endif()
  if(NOT "${value}" MATCHES "${${s}_MATCHES}")
    set(must "${${s}_MUST}")
    if(DEFINED ${s}_WORD AND NOT where)
      string(APPEND must " or ${${s}_WORD}")
    endif()
    message(FATAL_ERROR "${named} must be ${must}, not '${value}'")
  endif()
  if("${value}" MATCHES "^[0-9]+$")
    _packager_decimal(digits "${value}")
    _packager_type_maximum(max "${${s}_TYPE}")
    string(LENGTH "${digits}" length)
    string(LENGTH "${max}" max_length)
    if(length GREATER max_length OR (length EQUAL max_length AND digits STRGREATER max))
      string(REGEX REPLACE "^std::optional<(.*)>$" "\\1" type "${${s}_TYPE}")
      message(FATAL_ERROR "${named} must be at most ${max} (the installer reads a ${type}), not '${value}'")
    endif()
  endif()
endfunction()

macro(packager_build_setting setting)
  cmake_parse_arguments(_S "" "DEFAULT;MATCHES;MUST;HELP" "WORD;ACCESSOR" ${ARGN})
  list(LENGTH _S_ACCESSOR _S_ACCESSOR_LENGTH)
  if(NOT _S_ACCESSOR_LENGTH EQUAL 3)
    message(FATAL_ERROR "build setting ${setting}: ACCESSOR <C++ type> <function> <what> is needed")
  endif()
  set(PACKAGER_SETTING_${setting}_MATCHES "${_S_MATCHES}")
  set(PACKAGER_SETTING_${setting}_MUST "${_S_MUST}")
  if(_S_WORD)
    list(GET _S_WORD 0 PACKAGER_SETTING_${setting}_WORD)
    list(GET _S_WORD 1 PACKAGER_SETTING_${setting}_WORD_CXX)
  endif()
  list(GET _S_ACCESSOR 0 PACKAGER_SETTING_${setting}_TYPE)
  list(GET _S_ACCESSOR 1 PACKAGER_SETTING_${setting}_FUNCTION)
  list(GET _S_ACCESSOR 2 PACKAGER_SETTING_${setting}_WHAT)
  _packager_type_maximum(_S_MAXIMUM "${PACKAGER_SETTING_${setting}_TYPE}")
  set(PACKAGER_${setting} "${_S_DEFAULT}" CACHE STRING "${_S_HELP}")
  _packager_check_setting(${setting} "${PACKAGER_${setting}}" "")
  list(APPEND PACKAGER_BUILD_SETTINGS ${setting})
endmacro()

# The C++ text defining a variant's accessors into OUT: each value the
# variant call gave (in the variable V_<NAME>), or the build's, checked.
function(packager_variant_settings out name)
  set(cc "")
  foreach(setting IN LISTS PACKAGER_BUILD_SETTINGS)
    set(s PACKAGER_SETTING_${setting})
    if(DEFINED V_${setting})
      set(value "${V_${setting}}")
    else()
      set(value "${PACKAGER_${setting}}")
    endif()
    _packager_check_setting(${setting} "${value}" ${name})
    if(DEFINED ${s}_WORD AND "${value}" STREQUAL "${${s}_WORD}")
      set(value ${${s}_WORD_CXX})
    elseif("${value}" MATCHES "^[0-9]+$")
      _packager_decimal(value "${value}")
    endif()
    string(APPEND cc "${${s}_TYPE} ${${s}_FUNCTION}() { return ${value}; }\n")
  endforeach()
  set(${out} "${cc}" PARENT_SCOPE)
endfunction()

# ---- The settings. ----

packager_build_setting(STALL_REPORT_SECONDS
  DEFAULT 30
  MATCHES "^[1-9][0-9]*$" MUST "a whole number of seconds"
  HELP "Seconds without a finished remote call before an installation names the nodes it waits for"
  ACCESSOR uint32_t StallReportSeconds "the stall report interval")
# For benchmarks only: how many young children each processor admits at the
# least (the pacing's floor); 0 lifts the pacing, so a run can be measured
# with and without it.
packager_build_setting(CHILDREN_PER_PROCESSOR
  DEFAULT 8
  MATCHES "^[0-9]+$" MUST "a whole number"
  HELP "Young ssh and rsync children admitted per processor at the least; 0 lifts the pacing (benchmarks only)"
  ACCESSOR uint32_t ChildrenPerProcessor "the children per processor")
# For benchmarks only: how long a child counts as young; a large value
# counts every running child against the bound. The children's layer reads
# no build settings: the entry point hands the value to the pacing.
packager_build_setting(CHILD_SETTLE_SECONDS
  DEFAULT 10
  MATCHES "^[1-9][0-9]*$" MUST "a positive whole number"
  HELP "Seconds a started ssh or rsync child counts against the pacing bound (benchmarks only)"
  ACCESSOR uint32_t ChildSettleSeconds "the settle time")
# How many peers copy their files over the link at once: "follow" moves the
# number by what the copies show (src/install/link_share.h), a number fixes
# it, 0 lets every peer copy at once.
packager_build_setting(PEERS_COPYING_AT_ONCE
  DEFAULT follow
  MATCHES "^[0-9]+$" MUST "a whole number" WORD follow std::nullopt
  HELP "Peers whose copies share the network link at once: follow (the link), a fixed number, or 0 for no bound"
  ACCESSOR std::optional<uint32_t> PeersCopyingAtOnce "the peers copying at once (or follow)")
