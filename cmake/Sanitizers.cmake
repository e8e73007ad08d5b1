# -DRAVIDEVI_SANITIZE=address adds AddressSanitizer and UndefinedBehaviorSanitizer,
# halting at the first error; =thread adds ThreadSanitizer.
if(RAVIDEVI_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(RAVIDEVI_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT RAVIDEVI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "RAVIDEVI_SANITIZE must be address, thread or empty")
endif()
