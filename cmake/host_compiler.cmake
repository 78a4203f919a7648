# INTRO_HOST_CXX: the C++ compiler for programs that run during the build
# (the song check, the packer): this one in a native build, the system's in
# a cross build.
if(DEFINED INTRO_HOST_CXX)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  find_program(INTRO_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH)
  if(NOT INTRO_HOST_CXX)
    message(FATAL_ERROR "no host C++ compiler (c++, g++ or clang++) for the build's own tools")
  endif()
else()
  set(INTRO_HOST_CXX ${CMAKE_CXX_COMPILER})
endif()
