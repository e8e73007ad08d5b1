# What `cmake --install` puts into a prefix:
#   include/ravidevi.h                   the public interface
#   native:  lib/libravidevi.so.1.0.0 (.so.1, .so), lib/librsmsim.so.1.0.0
#            (.so.1, .so), the stand-in it imports RSM and the kernel
#            services from, and include/rsmsim/{platform,wintypes,ntmsapi}.h,
#            which the header takes its Windows types from
#   win32:   bin/ravidevi.dll, lib/libravidevi.dll.a, lib/ravidevi.lib,
#            lib/ravidevi.def, README.txt (the stand-in NTMSAPI.dll is a
#            test aid and stays in the build tree)
#   lib/cmake/ravidevi/                  the package config: ravidevi::ravidevi
#   lib/pkgconfig/ravidevi.pc
include(CMakePackageConfigHelpers)

set(RAVIDEVI_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ravidevi)

install(FILES ${PROJECT_SOURCE_DIR}/include/ravidevi.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  install(TARGETS ravidevi EXPORT ravideviTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/src/ravidevi.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(RAVIDEVI_MSVC_IMPORT_LIBRARY)
    install(FILES ${RAVIDEVI_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/README.txt DESTINATION .)
else()
  install(TARGETS ravidevi rsmsim EXPORT ravideviTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES
    ${PROJECT_SOURCE_DIR}/sim/include/rsmsim/platform.h
    ${PROJECT_SOURCE_DIR}/sim/include/rsmsim/wintypes.h
    ${PROJECT_SOURCE_DIR}/sim/include/rsmsim/ntmsapi.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rsmsim)
endif()

install(EXPORT ravideviTargets NAMESPACE ravidevi:: DESTINATION ${RAVIDEVI_CONFIG_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ravideviConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ravideviConfig.cmake INSTALL_DESTINATION ${RAVIDEVI_CONFIG_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ravideviConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ravideviConfig.cmake ${PROJECT_BINARY_DIR}/ravideviConfigVersion.cmake
  DESTINATION ${RAVIDEVI_CONFIG_DIR})

# The .pc file finds the prefix from its own place, so that an unpacked
# archive works wherever it lies.
file(RELATIVE_PATH RAVIDEVI_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ravidevi.pc.in ${PROJECT_BINARY_DIR}/ravidevi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ravidevi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
