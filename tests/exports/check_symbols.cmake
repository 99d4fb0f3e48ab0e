# The plain library exports exactly the routines declared in the headers
# (routines.hpp, the exported table, and extensions.hpp, the varkel_ routines
# of our own): nothing missing, nothing besides. Run by CTest with -DLIBRARY
# and -DHEADERS, a list separated by "|".
string(REPLACE "|" ";" headers "${HEADERS}")
set(declared "")
foreach(header IN LISTS headers)
  file(STRINGS "${header}" declarations REGEX "^VARKEL_EXPORT void [a-z0-9_]+\\(")
  foreach(line IN LISTS declarations)
    string(REGEX REPLACE "^VARKEL_EXPORT void ([a-z0-9_]+)\\(.*" "\\1" name "${line}")
    list(APPEND declared ${name})
  endforeach()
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
