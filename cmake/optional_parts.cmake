# Whether to build an optional part (tests, benchmarks): its option is ON,
# OFF or AUTO. AUTO builds it when magstation is the top-level project and
# every package it needs is found; ON builds it and leaves the missing
# package to fail there, by name.
function(magstation_decide option result)
  set(choice ${${option}})
  if(choice STREQUAL "AUTO")
    set(found ${PROJECT_IS_TOP_LEVEL})
    foreach(package ${ARGN})
      if(found)
        if(package STREQUAL "Python3")
          find_package(Python3 QUIET COMPONENTS Interpreter Development.Module NumPy)
        elseif(package STREQUAL "pybind11")
          find_package(pybind11 CONFIG QUIET)
        else()
          find_package(${package} QUIET)
        endif()
        if(NOT ${package}_FOUND)
          set(found FALSE)
          message(STATUS "${option}: ${package} not found, so that part is not built")
        endif()
      endif()
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
  elseif(choice)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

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
  find_package(Python3 QUIET COMPONENTS Interpreter Development.Module NumPy)
  if(NOT Python3_FOUND OR NOT Python3_NumPy_FOUND)
    message(FATAL_ERROR "The Python module needs a Python with its headers and numpy: install the Debian packages "
                        "python3-dev and python3-numpy (and set Python3_EXECUTABLE to that Python, /usr/bin/python3), "
                        "or configure with MAGSTATION_PYTHON=OFF")
  endif()
  find_package(pybind11 CONFIG QUIET)
  if(NOT pybind11_FOUND)
    message(FATAL_ERROR "The Python module needs pybind11: install the Debian package pybind11-dev, "
                        "or configure with MAGSTATION_PYTHON=OFF")
  endif()
endmacro()
