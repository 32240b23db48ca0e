# Chooses the Python interpreter the module is built for.
#
# ZELKOR_PYTHON names it outright. Otherwise every python3 on PATH and the
# system's own interpreters are asked, each through its sys.executable (so
# that version-manager shims resolve to the interpreter they run), and the
# first one with development headers wins, preferring one that also has the
# packages the tests and zelkor.distributed use: an interpreter that can
# build the module but not run its tests is the last resort.
#
# Sets ZELKOR_PYTHON_EXECUTABLE (empty when none fits) and, when one does,
# ZELKOR_PYTHON_REASON (what it has).

set(ZELKOR_PYTHON "" CACHE FILEPATH
  "Python interpreter to build the zelkor module for (empty: search, preferring one with pytest, numpy and distributed)")

# Prints "<sys.executable>;<has headers>;<packages found>" for a candidate.
set(_zelkor_python_probe [=[
import importlib.util, os, sys, sysconfig
include = sysconfig.get_paths().get("include") or ""
headers = int(os.path.exists(os.path.join(include, "Python.h")))
found = [name for name in ("pytest", "numpy", "distributed") if importlib.util.find_spec(name)]
print(sys.executable + ";" + str(headers) + ";" + ",".join(found), end="")
]=])

function(_zelkor_probe_python candidate out_executable out_headers out_packages)
  execute_process(COMMAND "${candidate}" -c "${_zelkor_python_probe}"
    OUTPUT_VARIABLE probe ERROR_QUIET RESULT_VARIABLE status TIMEOUT 30)
  if(status EQUAL 0 AND probe MATCHES "^(.+);([01]);(.*)$")
    set(${out_executable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    set(${out_headers} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    set(${out_packages} "${CMAKE_MATCH_3}" PARENT_SCOPE)
  else()
    set(${out_executable} "" PARENT_SCOPE)
  endif()
endfunction()

set(ZELKOR_PYTHON_EXECUTABLE "")
set(ZELKOR_PYTHON_REASON "")
if(ZELKOR_PYTHON)
  _zelkor_probe_python("${ZELKOR_PYTHON}" executable headers packages)
  if(NOT executable)
    message(STATUS "Python module: ZELKOR_PYTHON=${ZELKOR_PYTHON} does not run")
  elseif(NOT headers)
    message(STATUS "Python module: ${executable} has no development headers (Python.h)")
  else()
    set(ZELKOR_PYTHON_EXECUTABLE "${executable}")
    set(ZELKOR_PYTHON_REASON "chosen with ZELKOR_PYTHON; has: ${packages}")
  endif()
else()
  set(candidates "")
  string(REPLACE ":" ";" path_dirs "$ENV{PATH}")
  foreach(dir IN LISTS path_dirs)
    if(dir AND EXISTS "${dir}/python3" AND NOT IS_DIRECTORY "${dir}/python3")
      list(APPEND candidates "${dir}/python3")
    endif()
  endforeach()
  list(APPEND candidates /usr/bin/python3 /usr/local/bin/python3)
  list(REMOVE_DUPLICATES candidates)

  set(best_score -1)
  set(seen "")
  foreach(candidate IN LISTS candidates)
    _zelkor_probe_python("${candidate}" executable headers packages)
    if(NOT executable OR NOT headers OR executable IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${executable}")
    string(REPLACE "," ";" package_list "${packages}")
    list(LENGTH package_list score)
    if(score GREATER best_score)
      set(best_score ${score})
      set(ZELKOR_PYTHON_EXECUTABLE "${executable}")
      set(ZELKOR_PYTHON_REASON "has: ${packages}")
    endif()
  endforeach()
endif()
