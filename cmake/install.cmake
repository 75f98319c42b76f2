# Installation: the programs, the library with its headers, a CMake package
# (find_package(magstation) gives magstation::magstation), pkg-config files
# (magstation, and magstation-cxx for C++), the manual pages, the licence
# and the examples.
include(CMakePackageConfigHelpers)

install(TARGETS magstation magstation-table RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS magstation_library EXPORT magstationTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/include/magstation/version.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/magstation)

set(magstation_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/magstation)
install(EXPORT magstationTargets NAMESPACE magstation:: DESTINATION ${magstation_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/magstationConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/magstationConfig.cmake
                              INSTALL_DESTINATION ${magstation_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/magstationConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/magstationConfig.cmake ${PROJECT_BINARY_DIR}/magstationConfigVersion.cmake
        DESTINATION ${magstation_cmake_dir})

# pkg-config, relocatable: the prefix is found from the file's own place,
# the way from its folder up to the prefix (../..).
set(magstation_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(magstation_prefix ${CMAKE_INSTALL_PREFIX})
cmake_path(RELATIVE_PATH magstation_prefix BASE_DIRECTORY ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
           OUTPUT_VARIABLE MAGSTATION_PC_PREFIX)
configure_file(${PROJECT_SOURCE_DIR}/cmake/magstation.pc.in ${PROJECT_BINARY_DIR}/magstation.pc @ONLY)
# The C++ headers need C++20, a flag for C++ alone: magstation-cxx gives it,
# with magstation's own flags and libraries, and leaves magstation for C.
configure_file(${PROJECT_SOURCE_DIR}/cmake/magstation-cxx.pc.in ${PROJECT_BINARY_DIR}/magstation-cxx.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/magstation.pc ${PROJECT_BINARY_DIR}/magstation-cxx.pc
        DESTINATION ${magstation_pc_dir})

install(FILES ${PROJECT_BINARY_DIR}/man/magstation.1 ${PROJECT_BINARY_DIR}/man/magstation-table.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET magstation-grid)
  install(TARGETS magstation-grid RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/man/magstation-grid.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The examples, with a CMakeLists.txt that builds the programs against this
# package: share/doc/magstation/examples.
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/station.cpp
              ${PROJECT_SOURCE_DIR}/examples/station.c ${PROJECT_SOURCE_DIR}/examples/modip_stations.py
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/modip-map.sh ${PROJECT_SOURCE_DIR}/examples/modip_map.py
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
