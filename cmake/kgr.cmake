# Helpers shared by every directory of the build.
#
# Each library names the libraries it uses (devices -> shells -> kit ->
# platform), so a program or a test lists only what it calls itself.

# kgr_library(name [DIRS dir...] [USES lib...]) - static library from every
# .cpp of the current directory and of the subdirectories named, using the
# libraries named.
function(kgr_library name)
  cmake_parse_arguments(L "" "" "DIRS;USES" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir ${L_DIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  if(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  if(L_USES)
    target_link_libraries(${name} PUBLIC ${L_USES})
  endif()
endfunction()

# kgr_link(target lib...) - links the libraries (and with them what they use).
function(kgr_link target)
  target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()

# kgr_program(name DIR subdir SOURCES ... LIBS ...) - a program of the product
# tree, built into dist/<subdir>.
function(kgr_program name)
  cmake_parse_arguments(P "" "DIR" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KGR_DIST}/${P_DIR})
  kgr_link(${name} ${P_LIBS})
endfunction()

# kgr_test(name SOURCES ... LIBS ... [PLAIN]) - a GoogleTest program run by ctest.
# The test runs in the build directory with KGR_DIST set to the product tree,
# and requires the fixture source_tree (tests/sourcetree): it must not write
# into the source tree.
function(kgr_test name)
  cmake_parse_arguments(T "PLAIN" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KGR_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  kgr_link(${name} ${T_LIBS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KGR_DIST="${KGR_DIST}"
                             KGR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(${name} kgr_data)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "KGR_DIST=${KGR_DIST}" TIMEOUT 600
                       FIXTURES_REQUIRED source_tree)
endfunction()

# kgr_fuzz(name SOURCES ... LIBS ...) - a libFuzzer target (only with KGR_FUZZ).
function(kgr_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KGR_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  kgr_link(${name} ${F_LIBS})
endfunction()

# kgr_bench(name SOURCES ... LIBS ...) - a Google Benchmark program in bench/.
function(kgr_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KGR_BENCH)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  kgr_link(${name} ${B_LIBS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark)
endfunction()

# kgr_add_subdirs() - adds every subdirectory of the current one that has a
# CMakeLists.txt (tools/<tool>, tests/<area>, bench/<area>, data/<set>).
function(kgr_add_subdirs)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# kgr_data(OUTPUT file COMMAND ... DEPENDS ...) - a data file of the product
# tree, generated at build time. A custom command's output can only be built by
# a target of its own directory, so each file gets a small target there, and
# the kgr_data target (made after all directories) depends on them all.
function(kgr_data)
  cmake_parse_arguments(D "" "OUTPUT" "COMMAND;DEPENDS" ${ARGN})
  add_custom_command(OUTPUT ${D_OUTPUT} COMMAND ${D_COMMAND} DEPENDS ${D_DEPENDS} VERBATIM)
  get_filename_component(fname ${D_OUTPUT} NAME)
  string(MAKE_C_IDENTIFIER "data_${fname}" tname)
  if(NOT TARGET ${tname})
    add_custom_target(${tname} DEPENDS ${D_OUTPUT})
  endif()
  get_property(targets GLOBAL PROPERTY KGR_DATA_TARGETS)
  list(APPEND targets ${tname})
  set_property(GLOBAL PROPERTY KGR_DATA_TARGETS "${targets}")
endfunction()
