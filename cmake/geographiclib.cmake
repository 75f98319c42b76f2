# GeographicLib, for the tests and benchmarks that compare magstation with
# its MagneticModel: optional, and needed by nothing else.

include_guard(GLOBAL)

# Sets magstation_geographiclib to the target to link, or leaves it empty:
# GeographicLib's own CMake package when it was installed from its sources,
# else its header and library where the find rules look (Debian's
# libgeographiclib-dev ships no CMake package). Not pkg-config: in a cross
# build it would name the host's library, which the find rules of the
# toolchain (cmake/toolchains) keep out.
macro(magstation_find_geographiclib)
  set(magstation_geographiclib "")
  find_package(GeographicLib CONFIG QUIET)
  if(TARGET GeographicLib::GeographicLib)
    set(magstation_geographiclib GeographicLib::GeographicLib)
  else()
    if(NOT TARGET magstation_geographiclib_library)
      find_path(MAGSTATION_GEOGRAPHICLIB_INCLUDE_DIR GeographicLib/MagneticModel.hpp)
      find_library(MAGSTATION_GEOGRAPHICLIB_LIBRARY GeographicLib)
      if(MAGSTATION_GEOGRAPHICLIB_INCLUDE_DIR AND MAGSTATION_GEOGRAPHICLIB_LIBRARY)
        add_library(magstation_geographiclib_library UNKNOWN IMPORTED GLOBAL)
        set_target_properties(magstation_geographiclib_library PROPERTIES
          IMPORTED_LOCATION ${MAGSTATION_GEOGRAPHICLIB_LIBRARY}
          INTERFACE_INCLUDE_DIRECTORIES ${MAGSTATION_GEOGRAPHICLIB_INCLUDE_DIR})
      endif()
    endif()
    if(TARGET magstation_geographiclib_library)
      set(magstation_geographiclib magstation_geographiclib_library)
    endif()
  endif()
endmacro()

# magstation_geographiclib_models(<target>): <target> gets the dated models
# of data/ (igrf14 from IGRF14.shc, wmm2025 from WMM2025.COF) in
# GeographicLib's MagneticModel format, written into the build tree by
# tests/dated/geographiclib_model.py before <target> is built, and the
# folder that holds them as MAGSTATION_GEOGRAPHICLIB_MODEL_DIR. Without a
# python3 the folder is "", and the target says so when it runs.
function(magstation_geographiclib_models target)
  set(folder ${PROJECT_BINARY_DIR}/geographiclib)
  if(NOT TARGET magstation_geographiclib_models)
    if(Python3_EXECUTABLE)
      set(python ${Python3_EXECUTABLE})
    else()
      find_program(MAGSTATION_PYTHON3 python3)
      set(python ${MAGSTATION_PYTHON3})
    endif()
    if(NOT python)
      message(STATUS "magstation: no python3 to write the dated models in GeographicLib's format, "
                     "so the comparisons with GeographicLib's MagneticModel are skipped")
      add_custom_target(magstation_geographiclib_models)
      set_property(TARGET magstation_geographiclib_models PROPERTY MAGSTATION_MODEL_FOLDER "")
    else()
      set(script ${PROJECT_SOURCE_DIR}/tests/dated/geographiclib_model.py)
      set(outputs "")
      foreach(source IGRF14.shc WMM2025.COF)
        get_filename_component(stem ${source} NAME_WE)
        string(TOLOWER ${stem} name)
        add_custom_command(
          OUTPUT ${folder}/${name}.wmm ${folder}/${name}.wmm.cof
          COMMAND ${python} ${script} ${PROJECT_SOURCE_DIR}/data/${source} ${folder} ${name}
          DEPENDS ${script} ${PROJECT_SOURCE_DIR}/data/${source}
          COMMENT "Writing ${source} in GeographicLib's MagneticModel format"
          VERBATIM)
        list(APPEND outputs ${folder}/${name}.wmm ${folder}/${name}.wmm.cof)
      endforeach()
      add_custom_target(magstation_geographiclib_models DEPENDS ${outputs})
      set_property(TARGET magstation_geographiclib_models PROPERTY MAGSTATION_MODEL_FOLDER ${folder})
    endif()
  endif()
  add_dependencies(${target} magstation_geographiclib_models)
  get_property(built TARGET magstation_geographiclib_models PROPERTY MAGSTATION_MODEL_FOLDER)
  target_compile_definitions(${target} PRIVATE MAGSTATION_GEOGRAPHICLIB_MODEL_DIR="${built}")
endfunction()
