# The host packer's parts, described once: tools/packer/CMakeLists.txt builds
# them as libraries in a native tree, cmake/packer.cmake compiles them for the
# host in the Windows tree, and the song check (cmake/intro_song.cmake) and
# the fuzz targets take the coder from here.
set(PACKER_CODER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/cm_encode.cpp)
set(PACKER_PE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/pe_pack.cpp)
set(PACKER_MAIN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/packer_main.cpp)
set(PACKER_HEADERS ${CMAKE_CURRENT_LIST_DIR}/cm_decode.h ${CMAKE_CURRENT_LIST_DIR}/cm_encode.h
    ${CMAKE_CURRENT_LIST_DIR}/pe_pack.h ${CMAKE_CURRENT_LIST_DIR}/stub_check.h
    ${CMAKE_CURRENT_LIST_DIR}/stub_record.h ${CMAKE_CURRENT_LIST_DIR}/cm_layout.h)
set(PACKER_STUB_SOURCES ${CMAKE_CURRENT_LIST_DIR}/stub.c ${CMAKE_CURRENT_LIST_DIR}/stub_model.S)
# The stub's decoder (its hand-written code with the C around it) for the
# host, which the tests compare with the C decoder (x86-64 hosts).
set(PACKER_STUB_DECODE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/stub_decode.c ${CMAKE_CURRENT_LIST_DIR}/stub_model.S)
