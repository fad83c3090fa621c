# Helpers shared by every folder.
include(GoogleTest)

# tsl_library(NAME SOURCES... [DEPS libs...])
# One static library per folder; its headers are included by path from the repository root
# ("platform/rtl/String.h"), so the root is the include directory of every target.
function(tsl_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tsl_test(NAME SOURCES... [DEPS libs...] [LABELS labels...])
# A GoogleTest executable; its tests are registered one by one with CTest.
function(tsl_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set(props ENVIRONMENT "TSL_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/testdata")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tsl_fuzz_target(NAME SOURCE DEPS libs... CORPUS dir)
# With TSL_LIBFUZZER (clang) this is a libFuzzer binary for long runs by hand. Otherwise the same
# entry point is linked with a small driver that replays the seed corpus, and CTest runs it.
function(tsl_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(TSL_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME ${name}_corpus COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(${name}_corpus PROPERTIES LABELS fuzz)
  endif()
endfunction()

# tsl_add_subfolders(): a layer made of several libraries keeps one sub-folder per concern, each with
# its own CMakeLists.txt; this adds every such sub-folder (in name order; target names resolve later).
macro(tsl_add_subfolders)
  file(GLOB _tsl_subs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _tsl_subs)
  foreach(_tsl_sub IN LISTS _tsl_subs)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_tsl_sub} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_tsl_sub}/CMakeLists.txt)
      add_subdirectory(${_tsl_sub})
    endif()
  endforeach()
endmacro()
