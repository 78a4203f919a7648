# The intro as a web page: intro.js and intro.wasm (the song and the font
# inside it) beside index.html, in INTRO_WEB_OUTPUT.
set(INTRO_WEB_OUTPUT ${CMAKE_BINARY_DIR}/page CACHE PATH "Folder of the web page")
set(INTRO_CLOSURE_COMPILER "" CACHE FILEPATH "The closure compiler emcc minifies the page's .js with (npm's google-closure-compiler)")
target_link_libraries(shell_view PUBLIC platform_web)
add_executable(intro web_main.cpp)
intro_target_options(intro)
target_link_libraries(intro PRIVATE shell_core scene output_engine shell_view audio_device_web platform_web)
set_target_properties(intro PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${INTRO_WEB_OUTPUT})
# Resource types below 65536 are integer ids, as on Windows, whose low 64 KiB
# are never mapped: the page's data starts above them too, so that no type
# name's address reads as an id.
# The calls that wait for the page (boxes, full screen, animation frames)
# unwind the stack and come back to it (Asyncify); only the paths that lead
# to them are rewritten for it.
# The page's .js is minified by the closure compiler (from npm, see
# tests/web/node_modules.sh; EM_CLOSURE_COMPILER names it) and the small
# allocator stands in for the default one: the whole page fits 64 KiB gzipped.
target_link_options(intro PRIVATE --closure 1 -sMALLOC=emmalloc
  -sENVIRONMENT=web -sFILESYSTEM=0 -sEXIT_RUNTIME=0 -sALLOW_MEMORY_GROWTH=0 -sINITIAL_MEMORY=16MB -sGLOBAL_BASE=65536
  -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1 -sASYNCIFY -sASYNCIFY_IGNORE_INDIRECT
  "SHELL:-sASYNCIFY_IMPORTS=['web_page_box','web_page_fullscreen_enter','web_page_frame_wait']"
  "-sEXPORTED_FUNCTIONS=['_main','_intro_heard_row','_web_audio_requested']")
if(INTRO_CLOSURE_COMPILER)
  set_property(TARGET intro PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env EM_CLOSURE_COMPILER=${INTRO_CLOSURE_COMPILER}")
endif()
# A failed link can leave a new .wasm beside an old .js: neither stays.
add_custom_command(TARGET intro PRE_LINK
  COMMAND ${CMAKE_COMMAND} -E rm -f ${INTRO_WEB_OUTPUT}/intro.js ${INTRO_WEB_OUTPUT}/intro.wasm)
# The page and its icon, the intro's own.
set(page_source ${PROJECT_SOURCE_DIR}/platform/web/index.html)
set(icon_source ${PROJECT_SOURCE_DIR}/resources/intro.ico)
add_custom_command(OUTPUT ${INTRO_WEB_OUTPUT}/index.html ${INTRO_WEB_OUTPUT}/favicon.ico
  COMMAND ${CMAKE_COMMAND} -E copy ${page_source} ${INTRO_WEB_OUTPUT}/index.html
  COMMAND ${CMAKE_COMMAND} -E copy ${icon_source} ${INTRO_WEB_OUTPUT}/favicon.ico
  DEPENDS ${page_source} ${icon_source} VERBATIM)
add_custom_target(intro_page ALL DEPENDS ${INTRO_WEB_OUTPUT}/index.html ${INTRO_WEB_OUTPUT}/favicon.ico)
