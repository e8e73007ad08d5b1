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

# The world's socket sits beside it, and a Unix socket's path holds at most
# 107 bytes: a scratch world deep in a build tree (a package built in a
# copy of the tree) goes to the temporary directory instead, under a name
# of this output's own.
string(LENGTH "${WORK}/world.db.sock" socket_length)
if(socket_length GREATER 100)
  string(MD5 digest "${OUT}")
  string(SUBSTRING "${digest}" 0 16 digest)
  if(DEFINED ENV{TMPDIR})
    set(WORK "$ENV{TMPDIR}/rsmhost-default-world-${digest}")
  else()
    set(WORK "/tmp/rsmhost-default-world-${digest}")
  endif()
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
