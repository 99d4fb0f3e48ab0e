# The one list of routines, exports/table.hpp, against what reads or declares
# them: the plain library exports exactly the routines of the list (nothing
# missing, nothing of ours besides), the headers declare exactly those, and
# the README's table of routines names exactly the list's exported table.
# Run by CTest with -DLIBRARY, -DSOURCE_DIR.
function(names_matching file regex out)
  file(STRINGS "${file}" lines REGEX "${regex}")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${regex}.*" "\\1" name "${line}")
    list(APPEND found ${name})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(require_same what expected actual)
  list(SORT expected)
  list(SORT actual)
  if(NOT expected STREQUAL actual)
    message(FATAL_ERROR
            "${what} differ from the list of routines\nlisted: ${expected}\n${what}: ${actual}")
  endif()
endfunction()

set(exports "${SOURCE_DIR}/src/exports")
names_matching("${exports}/table.hpp" "^ *VARKEL_ROUTINE\\(([a-z0-9_]+)\\)" listed)
list(LENGTH listed count)
list(REMOVE_DUPLICATES listed)
list(LENGTH listed distinct)
if(NOT count EQUAL distinct)
  message(FATAL_ERROR "the list of routines names a routine twice")
endif()

names_matching("${exports}/routines.hpp" "^VARKEL_EXPORT void ([a-z0-9_]+)\\(" table_routines)
names_matching("${exports}/extensions.hpp" "^VARKEL_EXPORT void ([a-z0-9_]+)\\(" own_routines)
require_same("the declarations" "${listed}" "${table_routines};${own_routines}")
foreach(name IN LISTS own_routines)
  if(NOT name MATCHES "^varkel_")
    message(FATAL_ERROR "${name}: a routine of our own must be prefixed varkel_")
  endif()
endforeach()

execute_process(COMMAND nm -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" entries "${symbols}")
set(exported "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${entry}")
  list(APPEND exported ${name})
endforeach()
require_same("the exported symbols" "${listed}" "${exported}")

# The README's table: one row per family, the routines in backticks.
file(READ "${SOURCE_DIR}/README.md" readme)
string(REGEX MATCH "\n## Routines\n[^#]*" section "${readme}")
string(REGEX MATCHALL "\n\\|[^\n]*" rows "${section}")
set(documented "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\n\\|[^|]*\\|" "" routines_cell "${row}")
  string(REGEX MATCHALL "`[a-z0-9_]+`" quoted "${routines_cell}")
  foreach(name IN LISTS quoted)
    string(REPLACE "`" "" name "${name}")
    list(APPEND documented ${name})
  endforeach()
endforeach()
require_same("the README's routines" "${listed}" "${documented}")

list(LENGTH table_routines table_count)
list(LENGTH own_routines own_count)
message(STATUS
        "${table_count} routines of the table and ${own_count} of our own exported, nothing else")
