# Writes the default world as `rsmhost export` writes it, made afresh in a
# scratch world, so that the tests and the fuzz seeds that read a default
# world read the one that this rsmhost makes:
#   cmake -DRSMHOST=PATH -DWORK=DIR -DOUT=FILE [-DBARE=FILE] -P DefaultWorld.cmake
# BARE also gets the stand-in's world alone (the file's "world"), the form
# that the stand-in's loader reads.  The scratch world's service ends on
# its own a second after the export.
foreach(variable RSMHOST WORK OUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "DefaultWorld.cmake needs -D${variable}=...")
  endif()
endforeach()

# The world's service listens on a Unix socket beside the database, and a
# socket's path holds at most 107 bytes: a build tree deep down (a package
# build's) makes its scratch world in the temporary directory instead.
string(LENGTH "${WORK}/world.db.sock" socket_length)
if(socket_length GREATER 107)
  if(DEFINED ENV{TMPDIR})
    set(temporary $ENV{TMPDIR})
  else()
    set(temporary /tmp)
  endif()
  string(RANDOM LENGTH 12 suffix)
  # Left there: its service ends on its own a second after the export.
  set(WORK ${temporary}/ravidevi-world-${suffix})
endif()
file(REMOVE_RECURSE ${WORK})
get_filename_component(out_directory ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${WORK} ${out_directory})
set(ENV{RSMSIM_IDLE_SECONDS} 1)
foreach(step "init-world" "export;${OUT}.part")
  execute_process(COMMAND ${RSMHOST} --world ${WORK}/world.db ${step}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "rsmhost ${step} exited with ${status}: ${errors}")
  endif()
endforeach()
file(RENAME ${OUT}.part ${OUT})

if(DEFINED BARE)
  file(READ ${OUT} document)
  string(JSON world GET "${document}" world)
  file(WRITE ${BARE}.part "${world}\n")
  file(RENAME ${BARE}.part ${BARE})
endif()
