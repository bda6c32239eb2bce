# Compiler settings shared by every target.
add_compile_options(
  -Wall -Wextra -Wno-unused-parameter
  -fvisibility=hidden -fvisibility-inlines-hidden
  # Float results are defined exactly in several places (blend modes, volume law):
  # never contract a*b+c into an FMA, never relax IEEE rules.
  -ffp-contract=off -fno-fast-math
  $<$<COMPILE_LANGUAGE:CXX>:-fno-strict-aliasing>
)
add_compile_definitions(_FILE_OFFSET_BITS=64)

option(KIV_FUZZ "Build the fuzz targets as libFuzzer programs (clang)" OFF)
if(KIV_FUZZ)
  # Coverage instrumentation for everything the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(KIV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KIV_TSAN)
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

# Collect the sources of a folder tree (the layout is fixed; every .cpp/.c in it belongs to the target).
function(kiv_collect_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
