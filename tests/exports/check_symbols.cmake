# The plain library exports exactly the routines declared in routines.hpp:
# nothing missing, nothing of ours besides. Run by CTest with -DLIBRARY and -DHEADER.
file(STRINGS "${HEADER}" declarations REGEX "^VARKEL_EXPORT void [a-z0-9]+\\(")
set(declared "")
foreach(line IN LISTS declarations)
  string(REGEX REPLACE "^VARKEL_EXPORT void ([a-z0-9]+)\\(.*" "\\1" name "${line}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)

execute_process(COMMAND nm -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE table
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" entries "${table}")
set(exported "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${entry}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)

if(NOT declared STREQUAL exported)
  message(FATAL_ERROR "declared: ${declared}\nexported: ${exported}")
endif()
list(LENGTH exported count)
message(STATUS "${count} routines exported, nothing else")
