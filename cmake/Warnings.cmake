# High warning levels for everything this project compiles.
function(ravidevi_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wformat=2 -Wno-format-nonliteral
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
  if(RAVIDEVI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
