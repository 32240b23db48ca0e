# Runs README's first library program from the top of the source tree, as
# README runs it, and compares its output with zelkor-server's for the same
# battle. Run with -DEXAMPLE=... -DSERVER=... -DSOURCE_DIR=...
execute_process(COMMAND "${EXAMPLE}" WORKING_DIRECTORY "${SOURCE_DIR}"
  OUTPUT_VARIABLE got ERROR_VARIABLE complaint RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${EXAMPLE} failed (${failed}):\n${complaint}")
endif()
execute_process(COMMAND "${SERVER}" -b -k -f -r 100 -@ presets/94nop.opt
    warriors/dwarf.red warriors/paper.red
  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE expected RESULT_VARIABLE failed)
if(failed OR NOT got STREQUAL expected OR got STREQUAL "")
  message(FATAL_ERROR "${EXAMPLE} printed\n${got}\nzelkor-server printed\n${expected}")
endif()
