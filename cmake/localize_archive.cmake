# Turns a static archive into one object in which the definitions compiled
# with hidden visibility are local, so that the library's internal names
# cannot clash with those of a program that links it. Weak hidden symbols
# (inline functions and templates in COMDAT groups, the personality
# reference of exception tables) stay as they are: the linker must still be
# able to merge and discard their groups.
# Run with -DARCHIVE=... -DLINKER=... -DOBJCOPY=... -DREADELF=... -DAR=...
set(combined "${ARCHIVE}.localized.o")
set(names "${ARCHIVE}.hidden-names")
execute_process(COMMAND "${LINKER}" -r --whole-archive "${ARCHIVE}" -o "${combined}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "partial link of ${ARCHIVE} failed")
endif()
execute_process(COMMAND "${READELF}" -sW "${combined}" OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "reading the symbols of ${combined} failed")
endif()
string(REPLACE "\n" ";" rows "${table}")
set(hidden "")
foreach(row IN LISTS rows)
  # Num: Value Size Type Bind Vis Ndx Name
  if(row MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +[A-Z_]+ +GLOBAL +HIDDEN +([0-9]+) +([^ ]+)$")
    string(APPEND hidden "${CMAKE_MATCH_2}\n")
  endif()
endforeach()
file(WRITE "${names}" "${hidden}")
execute_process(COMMAND "${OBJCOPY}" "--localize-symbols=${names}" "${combined}"
  RESULT_VARIABLE failed)
file(REMOVE "${names}")
if(failed)
  message(FATAL_ERROR "localizing the hidden symbols of ${ARCHIVE} failed")
endif()
file(REMOVE "${ARCHIVE}")
execute_process(COMMAND "${AR}" rcs "${ARCHIVE}" "${combined}" RESULT_VARIABLE failed)
file(REMOVE "${combined}")
if(failed)
  message(FATAL_ERROR "rebuilding ${ARCHIVE} failed")
endif()
