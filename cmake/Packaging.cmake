# cpack in the build tree.  Natively: ravidevi-<version>-linux-<arch>.tar.gz,
# what a plain `cmake --install` installs (the Debian packages are built
# from debian/ by dpkg-buildpackage).  From the win32 build
# ravidevi-<version>-win32.zip: the DLL and what a host is built with, and
# in rsm-stand-in/ the stand-in NTMSAPI.dll for machines without RSM.
set(CPACK_PACKAGE_NAME ravidevi)
set(CPACK_PACKAGE_VENDOR "ravidevi developers")
set(CPACK_PACKAGE_CONTACT "ravidevi developers <developers@ravidevi.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Keeps a host application's removable volumes in the libraries of the Removable Storage Manager")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ravidevi-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER ${CMAKE_SYSTEM_PROCESSOR} arch)
  set(CPACK_PACKAGE_FILE_NAME ravidevi-${PROJECT_VERSION}-linux-${arch})
endif()
include(CPack)
