# Writes OUT: the version file IN with its build line set to now, in local
# time (SOURCE_DATE_EPOCH, when set, stands for now).
file(READ "${IN}" content)
string(TIMESTAMP now "%Y-%m-%d %H:%M:%S")
set(pattern "build[ \t]+[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9][ \t]+[0-9][0-9]:[0-9][0-9]:[0-9][0-9]")
if(content MATCHES "${pattern}")
  string(REGEX REPLACE "${pattern}" "build ${now}" content "${content}")
else()
  if(NOT content STREQUAL "" AND NOT content MATCHES "\n$")
    string(APPEND content "\n")
  endif()
  string(APPEND content "build ${now}\n")
endif()
file(WRITE "${OUT}" "${content}")
