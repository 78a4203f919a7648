# The intro as a web page in INTRO_WEB_OUTPUT: index.html and intro.js, which
# carries the program (intro.wasm, with the song and the font inside it)
# packed by zopfli as base64 text, so that the page fetches nothing and runs
# from a file: address too (tools/web_page/embed_wasm.js); the page's icon and
# a README.txt for whoever unpacks it.
set(INTRO_WEB_OUTPUT ${CMAKE_BINARY_DIR}/page CACHE PATH "Folder of the web page")
set(INTRO_CLOSURE_COMPILER "" CACHE FILEPATH "The closure compiler emcc minifies the page's .js with (npm's google-closure-compiler)")
target_link_libraries(shell_view PUBLIC platform_web)
add_executable(intro web_main.cpp)
intro_target_options(intro)
target_link_libraries(intro PRIVATE shell_core scene output_engine shell_view audio_device_web platform_web)
set(link_dir ${CMAKE_CURRENT_BINARY_DIR}/page_link)
set_target_properties(intro PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${link_dir})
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
  COMMAND ${CMAKE_COMMAND} -E rm -f ${link_dir}/intro.js ${link_dir}/intro.wasm ${INTRO_WEB_OUTPUT}/intro.js)
find_program(INTRO_ZOPFLI zopfli REQUIRED)
find_program(INTRO_NODE node REQUIRED)
set(embed_script ${PROJECT_SOURCE_DIR}/tools/web_page/embed_wasm.js)
add_custom_command(OUTPUT ${INTRO_WEB_OUTPUT}/intro.js
  COMMAND ${CMAKE_COMMAND} -E rm -f ${link_dir}/intro.wasm.gz ${INTRO_WEB_OUTPUT}/intro.wasm
  COMMAND ${INTRO_ZOPFLI} --gzip ${link_dir}/intro.wasm
  COMMAND ${INTRO_NODE} ${embed_script} ${link_dir}/intro.js ${link_dir}/intro.wasm.gz ${INTRO_WEB_OUTPUT}/intro.js
  DEPENDS intro ${embed_script} VERBATIM)
# The page (without its comments and indents), its icon (the intro's own) and
# the README of the web zip.
set(strip_script ${PROJECT_SOURCE_DIR}/tools/web_page/strip_html.js)
set(page_source ${PROJECT_SOURCE_DIR}/platform/web/index.html)
set(icon_source ${PROJECT_SOURCE_DIR}/resources/intro.ico)
set(readme_source ${PROJECT_SOURCE_DIR}/platform/web/README.txt)
add_custom_command(OUTPUT ${INTRO_WEB_OUTPUT}/index.html ${INTRO_WEB_OUTPUT}/favicon.ico ${INTRO_WEB_OUTPUT}/README.txt
  COMMAND ${INTRO_NODE} ${strip_script} ${page_source} ${INTRO_WEB_OUTPUT}/index.html
  COMMAND ${CMAKE_COMMAND} -E copy ${icon_source} ${INTRO_WEB_OUTPUT}/favicon.ico
  COMMAND ${CMAKE_COMMAND} -E copy ${readme_source} ${INTRO_WEB_OUTPUT}/README.txt
  DEPENDS ${page_source} ${strip_script} ${icon_source} ${readme_source} VERBATIM)
add_custom_target(intro_page ALL DEPENDS ${INTRO_WEB_OUTPUT}/index.html ${INTRO_WEB_OUTPUT}/favicon.ico
  ${INTRO_WEB_OUTPUT}/README.txt ${INTRO_WEB_OUTPUT}/intro.js)
