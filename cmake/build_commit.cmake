# Writes OUT, a C++ file defining BUILD_COMMIT: the commit of the checkout at
# SOURCE_DIR (12 hex digits, "-dirty" when files differ from it), or "" when
# it is no git checkout. The file is rewritten only when the text changes.
execute_process(COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12 --exclude=*
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed)
  set(commit "")
endif()
set(text "// Written by cmake/build_commit.cmake at build time.\nextern const char* const BUILD_COMMIT;\nconst char* const BUILD_COMMIT = \"${commit}\";\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
