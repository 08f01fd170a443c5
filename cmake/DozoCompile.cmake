# Warnings are errors everywhere; the sanitizer build instruments every target alike.
add_compile_options(-Wall -Wextra -Werror -Wno-unused-parameter)
# GCC 12's -Wrestrict misfires at -O3 (the Release configuration) inside libstdc++'s
# own string code: "x" + std::to_string(n), or assigning a one-character literal to a
# string member, is reported as a memcpy of 2^63 bytes that may overlap (GCC bug 105651,
# fixed in GCC 13). The other configurations keep the warning, and real overlapping
# copies are caught at run time by the sanitizer build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<CONFIG:Release>:-Wno-restrict>)
endif()
if(DOZO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # GCC 12's flow analysis reports phantom uninitialised reads in instrumented code
  # (std::optional<std::string> and friends); the plain build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(-fsanitize=address,undefined)
endif()
if(DOZO_BUILD_FUZZ)
  # Coverage for the fuzzer and the sanitizers it reports through reach every layer.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
