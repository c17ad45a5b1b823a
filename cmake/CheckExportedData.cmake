# Fails when LIBRARY exports data that zelk_direct_binding would wrongly bind
# inside it (see DirectBinding.cmake): anything but functions, typeinfo
# (_ZTI), typeinfo names (_ZTS), vtables (_ZTV, _ZTT, _ZTC) and unique
# objects.
execute_process(
  COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} cannot list the symbols of ${LIBRARY}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
set(bad "")
foreach(line ${symbols})
  if(line MATCHES "^[0-9a-f]* ([A-Za-z]) (.*)$")
    set(kind ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(kind MATCHES "^[DBRGSVdbrgsv]$" AND NOT name MATCHES "^_ZT[ISVTC]")
      list(APPEND bad "${name}")
    endif()
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " bad)
  message(FATAL_ERROR "${LIBRARY} exports data that its direct binding would give a "
                      "copy of its own:\n  ${bad}")
endif()
