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
        find_package(${package} QUIET)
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
