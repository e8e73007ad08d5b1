# What `cmake --install` puts into a prefix, in three components.  Each one
# holds what its user needs, so that any of them installed alone works:
#   runtime  lib/libravidevi.so.1.0.0 (.so.1), lib/librsmsim.so.1.0.0
#            (.so.1), the stand-in it imports RSM and the kernel services
#            from, and lib/ravidevi/rsmsimd, the world's service, which the
#            stand-in finds from its own directory
#   dev      the runtime, include/ravidevi.h, include/rsmsim/{platform,
#            wintypes,ntmsapi}.h (the header takes its Windows types from
#            them), the .so links, lib/cmake/ravidevi/ (ravidevi::ravidevi),
#            lib/pkgconfig/ravidevi.pc and the library's man pages
#   tools    the runtime, bin/rsmhost, its man page and its completion;
#            installed on request only (tools/rsmhost)
# A plain `cmake --install` installs runtime and dev.  On Windows there is
# the zip's component, dev: bin/ravidevi.dll with bin/ravidevi.dll.debug,
# lib/libravidevi.dll.a, lib/ravidevi.lib, lib/ravidevi.def, the header, the
# CMake and pkg-config files, examples/, README.txt and LICENSE.txt; the
# stand-in NTMSAPI.dll with its README.txt and debug file is a component of
# its own, standin, in rsm-stand-in/.
include(CMakePackageConfigHelpers)

set(RAVIDEVI_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ravidevi)

install(FILES ${PROJECT_SOURCE_DIR}/include/ravidevi.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
if(WIN32)
  install(TARGETS ravidevi EXPORT ravideviTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  # The DLL ships stripped; its debug information lies beside it, found by
  # the debuggers through the DLL's debug link.
  install(FILES $<TARGET_FILE:ravidevi>.debug DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/src/ravidevi.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  if(RAVIDEVI_MSVC_IMPORT_LIBRARY)
    install(FILES ${RAVIDEVI_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  endif()
  # The texts with Windows' line ends; the example host with what each of
  # the README's recipes needs beside it.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION . COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/host.c
                ${PROJECT_SOURCE_DIR}/cmake/toolchain-i686-w64-mingw32.cmake
          DESTINATION examples COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/consumer/CMakeLists.txt DESTINATION examples/consumer COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/lld-link/crt_entry.c ${PROJECT_SOURCE_DIR}/examples/lld-link/msvcrt.def
          DESTINATION examples/lld-link COMPONENT dev)

  # The stand-in, for machines without RSM: in a folder whose name and
  # README say what it is, away from bin/ and the library.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/STAND-IN.txt ${PROJECT_BINARY_DIR}/STAND-IN.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES $<TARGET_FILE:rsmsim> $<TARGET_FILE:rsmsim>.debug DESTINATION rsm-stand-in COMPONENT standin)
  install(FILES ${PROJECT_BINARY_DIR}/STAND-IN.txt DESTINATION rsm-stand-in RENAME README.txt COMPONENT standin)
else()
  install(TARGETS ravidevi rsmsim EXPORT ravideviTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
  # The shared objects again for the components that run on them.
  function(ravidevi_install_runtime component)
    install(TARGETS ravidevi rsmsim LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component} NAMELINK_SKIP)
    if(TARGET rsmsimd)
      install(TARGETS rsmsimd RUNTIME DESTINATION ${RAVIDEVI_SERVICE_DIR} COMPONENT ${component})
    endif()
  endfunction()
  ravidevi_install_runtime(runtime)
  ravidevi_install_runtime(dev)
  install(FILES
    ${PROJECT_SOURCE_DIR}/sim/include/rsmsim/platform.h
    ${PROJECT_SOURCE_DIR}/sim/include/rsmsim/wintypes.h
    ${PROJECT_SOURCE_DIR}/sim/include/rsmsim/ntmsapi.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rsmsim COMPONENT dev)
endif()

install(EXPORT ravideviTargets NAMESPACE ravidevi:: DESTINATION ${RAVIDEVI_CONFIG_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ravideviConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ravideviConfig.cmake INSTALL_DESTINATION ${RAVIDEVI_CONFIG_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ravideviConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ravideviConfig.cmake ${PROJECT_BINARY_DIR}/ravideviConfigVersion.cmake
  DESTINATION ${RAVIDEVI_CONFIG_DIR} COMPONENT dev)

# The .pc file finds the prefix from its own place, so that an unpacked
# archive works wherever it lies.
file(RELATIVE_PATH RAVIDEVI_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ravidevi.pc.in ${PROJECT_BINARY_DIR}/ravidevi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ravidevi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
