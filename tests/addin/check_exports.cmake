# Compares the dynamic symbols a library defines with the list of its exports.
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z0-9_@.]* [A-Za-z]" entries "${listing}")
set(names)
foreach(entry IN LISTS entries)
  string(STRIP "${entry}" entry)
  string(REGEX REPLACE " [A-Za-z]$" "" name "${entry}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected DDECALLBACK ENTERCOMMENT ENTERCOMMENTPROC FILLIN INSTALL INSTALLPROC MERGECREATE MERGEUPDATE
  SELECTCARD SELECTCARDPROC SELECTCARDS SELECTCARDSPROC UPDATECARD WEP WINFAX WINFAXPROC)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports differ:\n  got      ${names}\n  expected ${expected}")
endif()
