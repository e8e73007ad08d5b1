# A DLL as it ships: stripped, with its debug information in NAME.debug
# beside it, which gdb finds through the DLL's debug link.  Done at every
# link, so that what the tests run is what the zip holds.
function(ravidevi_split_debug_info target)
  find_program(RAVIDEVI_OBJCOPY NAMES i686-w64-mingw32-objcopy ${CMAKE_OBJCOPY} objcopy)
  if(NOT RAVIDEVI_OBJCOPY)
    message(FATAL_ERROR "no objcopy for PE files (Debian package binutils-mingw-w64-i686)")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${RAVIDEVI_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${RAVIDEVI_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
