# The song embedded in intro, intro.exe and capture: resources/song.xm, or
# the file that -DINTRO_SONG=path/to/song.xm names. Another song is loaded at
# configure time by the player's own loader, built for the host here, and the
# configure stops when the loader rejects it. The song file is a configure
# dependency, so a changed song is checked again before it is embedded.
set(INTRO_SONG "" CACHE FILEPATH "An XM file to embed in place of resources/song.xm")

if(INTRO_SONG STREQUAL "")
  set(INTRO_SONG_FILE ${PROJECT_SOURCE_DIR}/resources/song.xm)
  return()
endif()

get_filename_component(INTRO_SONG_FILE "${INTRO_SONG}" ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
if(NOT EXISTS "${INTRO_SONG_FILE}" OR IS_DIRECTORY "${INTRO_SONG_FILE}")
  message(FATAL_ERROR "INTRO_SONG: ${INTRO_SONG_FILE} is not a file")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${INTRO_SONG_FILE}")

include(${PROJECT_SOURCE_DIR}/cmake/host_compiler.cmake)

include(${PROJECT_SOURCE_DIR}/tools/packer/sources.cmake)
set(gate_dir ${CMAKE_BINARY_DIR}/song_gate)
set(gate ${gate_dir}/song_gate)
file(MAKE_DIRECTORY ${gate_dir})
set(gate_sources
  ${PROJECT_SOURCE_DIR}/tools/song_check/song_gate.cpp
  ${PROJECT_SOURCE_DIR}/tools/song_check/song_check.cpp
  ${PROJECT_SOURCE_DIR}/song/song.cpp
  ${PROJECT_SOURCE_DIR}/song/song_file.cpp
  ${PROJECT_SOURCE_DIR}/song/memory_stream.cpp
  ${PROJECT_SOURCE_DIR}/song/memory_source.cpp
  ${PROJECT_SOURCE_DIR}/song/xm_loader.cpp
  ${PACKER_CODER_SOURCES})
execute_process(
  COMMAND ${INTRO_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR} ${gate_sources} -o ${gate}
  RESULT_VARIABLE built OUTPUT_VARIABLE build_log ERROR_VARIABLE build_log)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "INTRO_SONG: the song check did not build with ${INTRO_HOST_CXX}:\n${build_log}")
endif()
execute_process(COMMAND ${gate} ${INTRO_SONG_FILE}
  RESULT_VARIABLE verdict OUTPUT_VARIABLE report ERROR_VARIABLE report)
string(REGEX REPLACE "\n+$" "" report "${report}")
if(NOT verdict EQUAL 0)
  message(FATAL_ERROR "INTRO_SONG: the intro's player rejects this song:\n  ${INTRO_SONG_FILE}\n  ${report}")
endif()
message(STATUS "Song embedded: ${INTRO_SONG_FILE}\n${report}")
