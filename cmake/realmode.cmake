# The real-mode build: the system's programs as MZ executables for a PC-98
# with an 80386 or later, from the same sources as the host build.
#
# pc98_realmode_program(<FILE> ENTRY <function> HEADER <header> LIBRARY <target>)
#   FILE      the DOS file name of the executable, e.g. INSTALL.EXE; it is
#             written to ${PC98_REALMODE_DIR}/<FILE>, beside <FILE>.elf (the
#             linked image with its sections and symbols)
#   ENTRY     the program's main, int(int, char **), as the host build
#             registers it with the DOS (e.g. instrv::main)
#   HEADER    the header that declares ENTRY, relative to the project root
#   LIBRARY   the host build's library target holding ENTRY; it and every
#             system library it links are compiled again in 16-bit code
#             mode, and `platform` is replaced by the real-mode platform
# pc98_realmode_library(<target>)
#   compiles a system library's real-mode twin (realmode_lib_<target>) with
#   no program around it, for a library no real-mode program links yet.
#
# The target is named realmode_<file stem> (realmode_INSTALL). The work is
# done at the end of the configuration, so the call may come before the
# libraries it names are defined.
#
# The compiler is the project's own g++: every real-mode target sets its
# own flags and link options, replacing whatever the host build adds
# (sanitizers among them). A compiler that cannot build 16-bit code (clang,
# for the fuzz build) leaves the real-mode build out.

set(PC98_REALMODE_DIR ${CMAKE_BINARY_DIR}/realmode)
set(PC98_REALMODE_SCRIPT ${PROJECT_SOURCE_DIR}/platform/realmode/realmode.ld)

set(PC98_REALMODE_FLAGS
  -m16 -march=i386 -Os
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-pic -fno-pie -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
  -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections
  -finput-charset=UTF-8 -fexec-charset=CP932
  -DPC98_REAL_MODE=1
  -Wall -Wextra)
if(PC98_WERROR)
  list(APPEND PC98_REALMODE_FLAGS -Werror)
endif()

# Optimisation, by measurement (tests/bench/timing, the routines' virtual
# time on the machine's 386; the executables' sizes beside). The programs
# are built for size (-Os): most of their code runs once or waits on the
# person or the disks, and -Os keeps INSTALL.EXE smallest. The files below
# hold the loops that run against the clock - the mouse tick and its
# cursor, the vertical-sync tick, the wipes, fades and star fades - and are
# built with -O2, where keeping the loop counters in registers, shifts for
# the divisions by 8 and unrolled plane loops pay. Measured against all
# files at -Os (the frames then read as DGROUP data): the wipe step
# 4.40 -> 3.59 ms, the class-2 mouse tick 5.50 -> 5.36 ms, the
# vertical-sync tick 118 -> 116 instructions, for
# MOUSE.EXE 39,040 -> 39,616 bytes and WIPE.EXE 34,336 -> 34,384; INSTALL.EXE,
# which links only the vertical-sync tick of them, 36,352 -> 36,336 (37,280
# before the primitives went inline).
set(PC98_REALMODE_SPEED_SOURCES
  rvlib/cursol.cpp rvlib/mousedrv.cpp rvlib/curmap.cpp rvlib/vsync.cpp
  rvlib/wipe.cpp rvlib/fade.cpp rvlib/hosi.cpp)
set(PC98_REALMODE_LINK_FLAGS
  -m16 -nostdlib -static -no-pie
  -Wl,-T,${PC98_REALMODE_SCRIPT} -Wl,--gc-sections -Wl,--build-id=none)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT PC98_FUZZ)
  set(PC98_REALMODE ON)
else()
  set(PC98_REALMODE OFF)
endif()

function(pc98_realmode_program file)
  if(NOT PC98_REALMODE)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ENTRY;HEADER;LIBRARY" "")
  if(NOT arg_ENTRY OR NOT arg_HEADER OR NOT arg_LIBRARY)
    message(FATAL_ERROR "pc98_realmode_program(${file}): ENTRY, HEADER and LIBRARY are needed")
  endif()
  # A deferred call reads its arguments when it runs: the values go in now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
    CALL _pc98_realmode_make_program [[${file}]] [[${arg_ENTRY}]] [[${arg_HEADER}]] [[${arg_LIBRARY}]])")
endfunction()

function(pc98_realmode_library lib)
  if(NOT PC98_REALMODE)
    return()
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
    CALL _pc98_realmode_twin [[${lib}]])")
endfunction()

# Real-mode flags on a target, in place of what it inherited.
# The platform headers' real-mode half (platform/realmode/inline/) comes
# first on the include path, so that their build header is this build's.
function(_pc98_realmode_flags target)
  target_include_directories(${target} BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/platform/realmode/inline)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${PC98_REALMODE_FLAGS})
  set_property(TARGET ${target} PROPERTY LINK_OPTIONS "")
  set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION OFF)
endfunction()

# The real-mode platform: platform/'s shared sources and platform/realmode/.
function(_pc98_realmode_platform)
  if(TARGET realmode_platform)
    return()
  endif()
  file(GLOB shared CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/*.cpp)
  file(GLOB own CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/realmode/*.cpp)
  add_library(realmode_platform OBJECT ${shared} ${own})
  target_include_directories(realmode_platform PRIVATE ${PROJECT_SOURCE_DIR})
  _pc98_realmode_flags(realmode_platform)
endfunction()

# The real-mode twin of a system library: its sources, include directories
# and definitions, compiled in 16-bit code mode; then the same for what it
# links. Appends the twins' names to the caller's `twins`.
function(_pc98_realmode_twin lib)
  set(twin realmode_lib_${lib})
  if(NOT TARGET ${twin})
    get_target_property(sources ${lib} SOURCES)
    get_target_property(dir ${lib} SOURCE_DIR)
    set(abs)
    foreach(s ${sources})
      if(IS_ABSOLUTE ${s})
        list(APPEND abs ${s})
      else()
        list(APPEND abs ${dir}/${s})
      endif()
    endforeach()
    add_library(${twin} OBJECT ${abs})
    # The speed sources' -O2 comes after the target's -Os and wins. Source
    # properties belong to the directory the twin is made in (the top one),
    # so the host build's targets, made in their own folders, keep theirs.
    foreach(s ${abs})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${s})
      if(rel IN_LIST PC98_REALMODE_SPEED_SOURCES)
        set_source_files_properties(${s} TARGET_DIRECTORY ${twin} PROPERTIES COMPILE_OPTIONS -O2)
      endif()
    endforeach()
    get_target_property(includes ${lib} INCLUDE_DIRECTORIES)
    target_include_directories(${twin} PRIVATE ${PROJECT_SOURCE_DIR} ${includes})
    get_target_property(defs ${lib} COMPILE_DEFINITIONS)
    if(defs)
      target_compile_definitions(${twin} PRIVATE ${defs})
    endif()
    _pc98_realmode_flags(${twin})
  endif()
  list(APPEND twins ${twin})
  get_target_property(links ${lib} LINK_LIBRARIES)
  foreach(dep ${links})
    if(dep STREQUAL "platform")
      continue()
    endif()
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "the real-mode build of ${lib}: ${dep} is not a system library")
    endif()
    _pc98_realmode_twin(${dep})
  endforeach()
  list(REMOVE_DUPLICATES twins)
  set(twins ${twins} PARENT_SCOPE)
endfunction()

function(_pc98_realmode_make_program file entry header lib)
  _pc98_realmode_platform()
  set(twins)
  _pc98_realmode_twin(${lib})
  get_filename_component(stem ${file} NAME_WE)
  set(target realmode_${stem})
  set(entry_source ${PC98_REALMODE_DIR}/${stem}_entry.cpp)
  file(GENERATE OUTPUT ${entry_source} CONTENT
"// Generated by pc98_realmode_program: ${file} starts at ${entry}.
#include \"${header}\"

extern \"C\" int rm_program_main(int argc, char **argv)
{
    return ${entry}(argc, argv);
}
")
  add_executable(${target} ${entry_source})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  _pc98_realmode_flags(${target})
  set_property(TARGET ${target} PROPERTY LINK_OPTIONS ${PC98_REALMODE_LINK_FLAGS})
  set_property(TARGET ${target} PROPERTY LINK_DEPENDS ${PC98_REALMODE_SCRIPT})
  target_link_libraries(${target} PRIVATE realmode_platform ${twins})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${file}.elf
    SUFFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${PC98_REALMODE_DIR})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${PC98_REALMODE_DIR}/${file}
    COMMENT "MZ executable ${file}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY PC98_REALMODE_PROGRAMS ${file})
endfunction()
