# ravidevi.lib: the import library in the format of MSVC-style linkers,
# beside the GNU one (libravidevi.dll.a) that the mingw linker writes.  The
# GNU one's members carry no safe-exception-handler marking, so lld-link and
# link.exe refuse it under their default /safeseh; llvm-dlltool writes the
# short import members that such linkers make themselves.
function(ravidevi_msvc_import_library target def)
  find_program(RAVIDEVI_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
  if(NOT RAVIDEVI_DLLTOOL)
    if(RAVIDEVI_LIBRARY_ONLY)
      message(STATUS "llvm-dlltool not found: ravidevi.lib is not built")
      return()
    endif()
    message(FATAL_ERROR "llvm-dlltool not found (Debian package llvm): it makes ravidevi.lib")
  endif()
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/ravidevi.lib)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${RAVIDEVI_DLLTOOL} -m i386 -d ${def} -D $<TARGET_FILE_NAME:${target}> -l ${lib}
    DEPENDS ${def}
    COMMENT "Making the MSVC-style import library ravidevi.lib"
    VERBATIM)
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${lib})
  set(RAVIDEVI_MSVC_IMPORT_LIBRARY ${lib} CACHE INTERNAL "")
endfunction()
