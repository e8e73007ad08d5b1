# cpack in the build tree: ravidevi-<version>-win32.zip from the win32
# build; ravidevi-<version>-linux-<arch>.tar.gz and a .deb natively.  They
# hold what `cmake --install` installs.
set(CPACK_PACKAGE_NAME ravidevi)
set(CPACK_PACKAGE_VENDOR "ravidevi")
set(CPACK_PACKAGE_CONTACT "ravidevi developers <ravidevi@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Keeps a host application's removable volumes in the libraries of the Removable Storage Manager")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/packaging/README.txt)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ravidevi-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR TGZ DEB)
  string(TOLOWER ${CMAKE_SYSTEM_PROCESSOR} arch)
  set(CPACK_PACKAGE_FILE_NAME ravidevi-${PROJECT_VERSION}-linux-${arch})
  # The archive holds the prefix's tree itself, the .deb installs into /usr.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackGenerators.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
