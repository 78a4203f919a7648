# Build options and the compile settings shared by every target of ours.
option(INTRO_BUILD_TESTS "Build the tests (native builds only)" ON)
option(INTRO_BUILD_BENCHMARKS "Build the benchmarks" ON)
option(INTRO_FUZZ "Build only the fuzz targets (clang, libFuzzer)" OFF)
option(INTRO_WERROR "Treat warnings in the project's own code as errors (the project's scripts turn it on)" OFF)
set(INTRO_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined")

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

if(INTRO_FUZZ)
  # Coverage for libFuzzer in every library; the fuzz programs link -fsanitize=fuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(INTRO_SANITIZE)
  add_compile_options(-fsanitize=${INTRO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${INTRO_SANITIZE})
endif()

if(WIN32)
  # The intro is built for size: no exceptions or RTTI, unused code dropped,
  # a static runtime so that only the system's DLLs are imported. No
  # -fdata-sections: with it mingw's GCC stores zero-filled tables (the voice
  # table, 24 KiB) as file data instead of leaving them to .bss.
  add_compile_options(-Os -fno-exceptions $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti> -fno-asynchronous-unwind-tables
                      -ffunction-sections -fno-stack-protector -flto)
  add_link_options(-static -s -Wl,--gc-sections -Wl,--as-needed -Os -flto)
endif()

if(EMSCRIPTEN)
  # The web page is built for size too (its whole page fits 64 KiB gzipped):
  # the smallest code, optimised again across files at link time; but the
  # code run for every sample and every frame (the mixer, the sequencer, the
  # output engine, the scene and the GL subset) at -O2, which costs under a
  # kilobyte gzipped and keeps them as fast as before (at -Oz they took about
  # 1.5 times as long).
  add_compile_options(-Oz -flto)
  add_link_options(-Oz -flto)
  set(INTRO_WEB_FAST_TARGETS mixer voices sequencer output_engine scene platform_web)
endif()

# Warnings for the project's own code; errors with INTRO_WERROR.
function(intro_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(INTRO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(target IN_LIST INTRO_WEB_FAST_TARGETS)
    target_compile_options(${target} PRIVATE -O2)
  endif()
endfunction()

# Adds every folder below the current one that has a CMakeLists.txt of its own.
function(intro_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS entries)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
