# Warnings are errors everywhere; the sanitizer build instruments every target alike.
add_compile_options(-Wall -Wextra -Werror -Wno-unused-parameter)
if(DOZO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(DOZO_BUILD_FUZZ)
  # Coverage for the fuzzer and the sanitizers it reports through reach every layer.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
