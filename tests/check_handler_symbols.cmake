# Checks that the object files of the execution engine's handlers define no
# external name other than the handlers themselves: those files are compiled
# to use the callee-saved registers freely, so any other function defined
# there (an inline function not inlined, say) could be picked by the linker
# for callers that expect those registers kept.
#
# cmake -DNM=<nm> -DOBJECTS=<object files, ;-separated> -P check_handler_symbols.cmake
set(checked 0)
foreach(object IN LISTS OBJECTS)
  get_filename_component(name "${object}" NAME)
  if(NOT name MATCHES "handlers_[0-9]+\\.cpp\\.o(bj)?$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${NM}" --defined-only --extern-only --format=posix "${object}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE " .*" "" symbol "${line}")
    if(NOT symbol MATCHES "^_ZN10sim_engine7handlerI")
      message(FATAL_ERROR "${name} defines ${symbol}, which is not a handler")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no handler object files among: ${OBJECTS}")
endif()
message(STATUS "${checked} handler object files define only handlers")
