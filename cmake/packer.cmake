# The Windows build's packer (tools/packer/): `packer`, built for the host
# since the compressor runs during the build, and `packer_stub`, built here
# for Windows, whose code the packed program starts in.
# intro_pack(TARGET NAME) packs TARGET's program into NAME.exe beside it (the
# target NAME, built by default); the step prints the exact size and fails,
# writing nothing, when the packed file is above 64 KiB.
include(${PROJECT_SOURCE_DIR}/cmake/host_compiler.cmake)
include(${PROJECT_SOURCE_DIR}/tools/packer/sources.cmake)
# With the words every program answers (platform/command_line) and the
# commit, read again at every build.
set(packer_commit ${CMAKE_BINARY_DIR}/packer/build_commit.cpp)
add_custom_target(packer_commit
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packer
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT=${packer_commit}
          -P ${PROJECT_SOURCE_DIR}/cmake/build_commit.cmake
  BYPRODUCTS ${packer_commit} VERBATIM)
set(packer_sources ${PACKER_MAIN_SOURCES} ${PACKER_PE_SOURCES} ${PACKER_CODER_SOURCES}
    ${PROJECT_SOURCE_DIR}/platform/command_line/command_line.cpp)
set(INTRO_PACKER ${CMAKE_BINARY_DIR}/packer/packer)
add_custom_command(OUTPUT ${INTRO_PACKER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packer
  COMMAND ${INTRO_HOST_CXX} -std=c++20 -O2 -I${PROJECT_SOURCE_DIR} "-DPROJECT_VERSION=\"${PROJECT_VERSION}\""
          ${packer_sources} ${packer_commit} -o ${INTRO_PACKER}
  DEPENDS ${packer_sources} ${PACKER_HEADERS} ${PROJECT_SOURCE_DIR}/platform/command_line/command_line.h
          ${packer_commit}
  COMMENT "Building the packer for the host" VERBATIM)
add_custom_target(packer DEPENDS ${INTRO_PACKER})

# Position-free code in one section: no C runtime, no jump tables, no calls
# the compiler would add (memset, stack probes), no compiler identification
# in a section of its own. The functions in one section (-ffunction-sections
# would align each to 16 bytes) and the helpers called once kept as calls
# (smaller), data aligned only as the ABI asks (not arrays to 32 bytes): 240
# bytes less code. No SSE registers (the stub needs none), so the calls from
# its entry into the model's functions, which stub.c gives the System V
# convention, have no vector registers to keep.
enable_language(ASM)
add_executable(packer_stub ${PACKER_STUB_SOURCES})
intro_target_options(packer_stub)
target_compile_options(packer_stub PRIVATE -std=c11 -Oz -fno-ident -ffreestanding -fno-builtin -fno-jump-tables
                       -fno-tree-loop-distribute-patterns -mno-stack-arg-probe -mgeneral-regs-only
                       -fno-function-sections -fno-inline-functions-called-once -malign-data=abi)
target_link_options(packer_stub PRIVATE -nostdlib -nostartfiles -Wl,-e,stub_entry -Wl,--disable-dynamicbase
                    -Wl,--disable-reloc-section -Wl,--no-insert-timestamp)

function(intro_pack target name)
  set(packed ${CMAKE_CURRENT_BINARY_DIR}/${name}.exe)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${INTRO_PACKER} pack $<TARGET_FILE:${target}> $<TARGET_FILE:packer_stub> ${packed} --limit 65536
    DEPENDS ${target} packer_stub ${INTRO_PACKER}
    COMMENT "Packing ${name}.exe")
  add_custom_target(${name} ALL DEPENDS ${packed})
endfunction()
