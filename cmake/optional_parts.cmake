# The optional parts (the grid tool, the Python module, the tests, the
# benchmarks): whether to build each, and the packages they need.

# magstation_decide(<option> <result> <package>...): whether to build the
# part of <option>, which is ON, OFF or AUTO. AUTO builds it when magstation
# is the top-level project and every package it needs is found; ON builds it
# and leaves a missing package to fail there, by name. A package is looked for
# by its own finder, magstation_find_<package>, where there is one, else by
# find_package(<package> QUIET); either sets <package>_FOUND. Why the part is
# built or not goes in <result>_reason ("netCDF found", "MAGSTATION_GRID=OFF"),
# for the summary that magstation_summary prints.
function(magstation_decide option result)
  set(choice ${${option}})
  string(JOIN ", " packages ${ARGN})
  if(choice STREQUAL "AUTO")
    set(found ${PROJECT_IS_TOP_LEVEL})
    if(found)
      set(reason "${packages} found")
    else()
      set(reason "AUTO in a project that includes magstation")
    endif()
    foreach(package ${ARGN})
      if(found)
        if(COMMAND magstation_find_${package})
          cmake_language(CALL magstation_find_${package})
        else()
          find_package(${package} QUIET)
        endif()
        if(NOT ${package}_FOUND)
          set(found FALSE)
          set(reason "${package} not found")
          message(STATUS "${option}: ${package} not found, so that part is not built")
        endif()
      endif()
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
  elseif(choice)
    set(${result} TRUE PARENT_SCOPE)
    set(reason "${option}=ON")
  else()
    set(${result} FALSE PARENT_SCOPE)
    set(reason "${option}=OFF")
  endif()
  set(${result}_reason "${reason}" PARENT_SCOPE)
endfunction()

# magstation_summary(<label> <result> ...): a line a part at the end of the
# configuration, whether it is built and why, as magstation_decide (or the
# caller) left it in <result> and <result>_reason:
#   magstation: grid tool      ON   (netCDF found)
function(magstation_summary)
  set(parts ${ARGN})
  list(LENGTH parts count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET parts ${i} label)
    list(GET parts ${j} result)
    if(${result})
      set(state "ON ")
    else()
      set(state "OFF")
    endif()
    string(LENGTH "${label}" length)
    math(EXPR padding "14 - ${length}")
    string(REPEAT " " ${padding} pad)
    message(STATUS "magstation: ${label}${pad} ${state}  (${${result}_reason})")
  endforeach()
endfunction()

# The Python for the module and for the tests that run Python (tests/python,
# the grid's map recipes): one with its headers and numpy. The one the user
# names with -DPython3_EXECUTABLE=..., else the first that FindPython3 finds
# (a virtual environment's, say), else, when that one lacks numpy or the
# headers, Debian's /usr/bin/python3, which is then kept in the cache.
# Python3_FOUND is true only with all three.
macro(magstation_find_python)
  find_package(Python3 QUIET COMPONENTS Interpreter Development.Module NumPy)
  if(NOT (Python3_FOUND AND Python3_NumPy_FOUND) AND NOT DEFINED CACHE{Python3_EXECUTABLE}
     AND EXISTS /usr/bin/python3 AND NOT Python3_EXECUTABLE STREQUAL "/usr/bin/python3")
    message(STATUS "magstation: ${Python3_EXECUTABLE} lacks numpy or its headers; trying /usr/bin/python3")
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python for the module and the tests that run Python")
    # FindPython3's own results for the first one go: its interpreter, which
    # would shadow the cache entry, and what it found or missed with it.
    unset(Python3_EXECUTABLE)
    foreach(entry _Python3_EXECUTABLE _Python3_INCLUDE_DIR _Python3_NumPy_INCLUDE_DIR)
      unset(${entry} CACHE)
    endforeach()
    find_package(Python3 QUIET COMPONENTS Interpreter Development.Module NumPy)
  endif()
  if(NOT Python3_NumPy_FOUND)
    set(Python3_FOUND FALSE)
  endif()
endmacro()
macro(magstation_find_Python3)
  magstation_find_python()
endmacro()
macro(magstation_find_pybind11)
  find_package(pybind11 CONFIG QUIET)
endmacro()

# Finds a package the tests or benchmarks need, or stops naming the Debian
# packages to install.
macro(magstation_require package debian_packages)
  find_package(${package} QUIET)
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR "${package} is missing: install the Debian package(s) ${debian_packages}, "
                        "or configure with MAGSTATION_TESTS=OFF and MAGSTATION_BENCH=OFF")
  endif()
endmacro()

# The Python, its headers and numpy, for the module, or stop naming the
# Debian packages.
macro(magstation_require_python)
  magstation_find_python()
  if(NOT Python3_FOUND)
    message(FATAL_ERROR "The Python module needs a Python with its headers and numpy: install the Debian packages "
                        "python3-dev and python3-numpy, or name a Python that has them with "
                        "-DPython3_EXECUTABLE=..., or configure with MAGSTATION_PYTHON=OFF")
  endif()
  find_package(pybind11 CONFIG QUIET)
  if(NOT pybind11_FOUND)
    message(FATAL_ERROR "The Python module needs pybind11: install the Debian package pybind11-dev, "
                        "or configure with MAGSTATION_PYTHON=OFF")
  endif()
endmacro()
