# Shared build rules for every component: our own code gets strict warnings,
# optional sanitizers, and a test program built from tests/*.cpp.

option(QUORVELLE_UNITY_TESTS "Compile each test program's files in batches" ON)
option(QUORVELLE_UNITY_SOURCES "Compile each component's own files in batches" OFF)
set(QUORVELLE_UNITY_TESTS_BATCH 8 CACHE STRING "Test files per batch when QUORVELLE_UNITY_TESTS is on")
set(QUORVELLE_TEST_BATCH_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_batch.cmake)

# quorvelle_test_batches(<target> <files-var> <alone...>): replaces the test
# files in <files-var> with generated batch files of QUORVELLE_UNITY_TESTS_BATCH
# test files each (see test_batch.cmake: each file keeps a namespace of its
# own, so file-local names never collide). Files named in <alone> (relative
# to tests/) still compile on their own.
# Every test file parses GoogleTest, GoogleMock and most of our own headers
# and instantiates the same templates again; a batch does that once. Batches
# stay small enough that two cores still have work to share.
function(quorvelle_test_batches target files_var)
  set(sources "")
  set(batched "")
  foreach(f IN LISTS ${files_var})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR}/tests ${f})
    if(rel IN_LIST ARGN)
      list(APPEND sources ${f})
    else()
      list(APPEND batched ${f})
    endif()
  endforeach()
  list(LENGTH batched count)
  set(first 0)
  set(batch 0)
  while(first LESS count)
    list(SUBLIST batched ${first} ${QUORVELLE_UNITY_TESTS_BATCH} chunk)
    list(LENGTH chunk size)
    if(size EQUAL 1)
      list(APPEND sources ${chunk})
    else()
      set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${batch}.cpp)
      string(REPLACE ";" "|" chunk_arg "${chunk}")
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFILES=${chunk_arg} -P ${QUORVELLE_TEST_BATCH_SCRIPT}
        DEPENDS ${chunk} ${QUORVELLE_TEST_BATCH_SCRIPT}
        COMMENT "Batching ${size} test files of ${target}"
        VERBATIM)
      list(APPEND sources ${out})
    endif()
    math(EXPR first "${first} + ${QUORVELLE_UNITY_TESTS_BATCH}")
    math(EXPR batch "${batch} + 1")
  endwhile()
  set(${files_var} ${sources} PARENT_SCOPE)
endfunction()

set(QUORVELLE_TEST_FILES_PER_SHARD 2 CACHE STRING "Test files per CTest shard of a test program (see quorvelle_test_shards)")
set(QUORVELLE_TEST_MAX_SHARDS 32 CACHE STRING "The most CTest shards one test program is cut into")

# quorvelle_test_shards(<target> <test-files> [test properties...]): registers
# the GoogleTest program <target> with CTest as a few tests, each running one
# shard of its tests (GoogleTest's own GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX),
# instead of one process per test: a sanitizer program's start costs more
# than most of its tests. The shard count follows the program's size (one per
# QUORVELLE_TEST_FILES_PER_SHARD files, at most QUORVELLE_TEST_MAX_SHARDS), so
# two cores and eight both have shards to share. Each shard prints every
# test's name and result (a failure shows with CTest's output on failure) and
# writes its results to gtest/<target>.<shard>.json in the build folder, from
# which scripts/test counts tests rather than shards.
function(quorvelle_test_shards target file_count)
  math(EXPR shards "(${file_count} + ${QUORVELLE_TEST_FILES_PER_SHARD} - 1) / ${QUORVELLE_TEST_FILES_PER_SHARD}")
  if(shards LESS 1)
    set(shards 1)
  elseif(shards GREATER QUORVELLE_TEST_MAX_SHARDS)
    set(shards ${QUORVELLE_TEST_MAX_SHARDS})
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    math(EXPR n "${i} + 1")
    set(name ${target}.${n}of${shards})
    add_test(NAME ${name}
      COMMAND ${target} --gtest_output=json:${CMAKE_BINARY_DIR}/gtest/${target}.${n}of${shards}.json)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}"
      # A shard's time is the sum of its tests' times, which a loaded
      # machine stretches several-fold; a hung test still ends the shard.
      TIMEOUT 1500 ${ARGN})
  endforeach()
endfunction()

add_library(quorvelle_flags INTERFACE)
target_compile_options(quorvelle_flags INTERFACE -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # gcc 12 at -O3 reports overlapping copies inside std::string's own
  # concatenation ("." + name) that cannot happen; the check stays on elsewhere.
  target_compile_options(quorvelle_flags INTERFACE $<$<CONFIG:Release>:-Wno-restrict>)
endif()
if(QUORVELLE_SANITIZE)
  # No vptr check: the window's JavaScriptCore (built without RTTI) binds to
  # the shared_ptr helpers our instrumented binary exports, and the check then
  # aborts the program on JavaScriptCore's own objects during garbage collection.
  # Every report is fatal, so a test or a fuzz run that meets one fails
  # instead of printing it and going on.
  target_compile_options(quorvelle_flags INTERFACE -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=all)
  target_link_options(quorvelle_flags INTERFACE -fsanitize=address,undefined)
endif()
if(QUORVELLE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT QUORVELLE_SANITIZE)
    message(FATAL_ERROR "The fuzz targets need clang and QUORVELLE_SANITIZE")
  endif()
  # Every fuzz program and its seed inputs, so scripts can build just these.
  add_custom_target(fuzzers)
endif()

# quorvelle_component(<target> [DEPS public-deps...] [PRIVATE_DEPS deps...]
#                     [TEST_DEPS deps...] [TESTS_ALONE test-files...])
# Sources: src/**/*.cpp; public headers: include/; tests: tests/**/*.cpp
# (one GoogleTest program per component); fuzz targets: fuzz/*.cpp, one
# program each, built beside the tests when QUORVELLE_FUZZ is on.
function(quorvelle_component name)
  cmake_parse_arguments(C "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;TESTS_ALONE;SOURCES_ALONE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS} quorvelle_flags)
  if(QUORVELLE_FUZZ)
    # Which components carry the fuzzer's coverage counters is settled once
    # every fuzz target is known (quorvelle_fuzz_coverage).
    set_property(GLOBAL APPEND PROPERTY QUORVELLE_COMPONENTS ${name})
  endif()
  if(QUORVELLE_UNITY_SOURCES)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORVELLE_UNITY_TESTS_BATCH})
    foreach(f IN LISTS C_SOURCES_ALONE)
      set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()

  if(QUORVELLE_TESTS)
    # Tests under tests/serial/ measure timing-sensitive behaviour (locks
    # between connections, races): they get a program of their own that CTest
    # runs alone, so a loaded machine does not turn waits into failures.
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    file(GLOB_RECURSE serial_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/serial/*.cpp)
    if(serial_tests)
      list(REMOVE_ITEM tests ${serial_tests})
      # Shared fixtures (tests/**/fixtures*.cpp) serve both programs.
      foreach(f ${tests})
        get_filename_component(fname ${f} NAME)
        if(fname MATCHES "^fixtures.*\\.cpp$")
          list(APPEND serial_tests ${f})
        endif()
      endforeach()
    endif()
    foreach(kind "" "_serial")
      if(kind STREQUAL "")
        set(files ${tests})
      else()
        set(files ${serial_tests})
      endif()
      if(NOT files)
        continue()
      endif()
      set(t ${name}${kind}_tests)
      list(LENGTH files file_count)
      if(QUORVELLE_UNITY_TESTS)
        # TESTS_ALONE: test files (relative to tests/) that cannot join a batch.
        quorvelle_test_batches(${t} files ${C_TESTS_ALONE})
      endif()
      add_executable(${t} ${files})
      # The tests' own code is thin: it calls the components, which keep
      # their optimisation. Compiling it unoptimised costs its run almost
      # nothing and saves a fifth to two fifths of its compile time.
      target_compile_options(${t} PRIVATE $<$<CONFIG:Debug>:-O0>)
      if(QUORVELLE_UNITY_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # A test file's fixture in its anonymous namespace is the base of the
        # test classes that TEST_F declares outside it. g++ accepts that in
        # the file it compiles but reports it in an included one, as in a
        # header, and a batch includes its test files.
        target_compile_options(${t} PRIVATE -Wno-subobject-linkage)
      endif()
      target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${t} PRIVATE ${name} ${C_PRIVATE_DEPS} ${C_TEST_DEPS} quorvelle_testing GTest::gmock_main quorvelle_flags)
      target_compile_definitions(${t} PRIVATE QUORVELLE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      # CTest starts the program once per test. A position-independent
      # sanitizer build carries millions of relative relocations that the
      # loader applies at every start; a fixed-address program has none.
      # Qt's programs stay position-independent: Qt compares function
      # addresses across libraries and needs them.
      if(QUORVELLE_SANITIZE AND NOT "${C_DEPS}" MATCHES "Qt6::")
        target_link_options(${t} PRIVATE -no-pie)
      endif()
      # g++ 12 at -O2 and above sees through the tests' fixture tables into
      # the standard library and reports what cannot happen there: overlaps
      # in std::string concatenation (-Wrestrict in <bits/char_traits.h>) and
      # an unset std::optional<std::string> in aggregate case tables
      # (-Wmaybe-uninitialized in <optional>), both known false positives of
      # that compiler. Only the test programs meet them; our own code keeps
      # both warnings.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${t} PRIVATE -Wno-restrict -Wno-maybe-uninitialized)
      endif()
      if(kind STREQUAL "")
        quorvelle_test_shards(${t} ${file_count})
      else()
        # The serial program runs whole, alone: its tests run one after
        # another in it and nothing else runs beside them.
        quorvelle_test_shards(${t} 1 RUN_SERIAL TRUE)
      endif()
    endforeach()
  endif()

  if(QUORVELLE_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
    foreach(f ${fuzzers})
      get_filename_component(stem ${f} NAME_WE)
      add_executable(fuzz_${stem} ${f})
      target_link_libraries(fuzz_${stem} PRIVATE ${name} ${C_PRIVATE_DEPS} quorvelle_flags)
      target_compile_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
      target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
      add_dependencies(fuzzers fuzz_${stem})
      set_property(GLOBAL APPEND PROPERTY QUORVELLE_FUZZ_TARGETS fuzz_${stem})
    endforeach()

    # fuzz/seeds/*.cpp: one program that writes starting inputs for this
    # component's targets into build/<preset>/fuzz-seeds/fuzz_<target>/, run
    # at build time so every fuzz run starts from realistic documents.
    file(GLOB seed_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/*.cpp)
    if(seed_srcs)
      set(seeder ${name}_fuzz_seeds)
      add_executable(${seeder} ${seed_srcs})
      target_link_libraries(${seeder} PRIVATE ${name} ${C_PRIVATE_DEPS} ${C_TEST_DEPS} quorvelle_testing quorvelle_flags)
      # Seeds are built with the tests' own fixture builders.
      target_include_directories(${seeder} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      set(stamp ${CMAKE_CURRENT_BINARY_DIR}/fuzz_seeds.stamp)
      add_custom_command(OUTPUT ${stamp}
        COMMAND ${seeder} ${CMAKE_BINARY_DIR}/fuzz-seeds
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${seeder}
        COMMENT "Writing fuzz seeds of ${name}")
      add_custom_target(${name}_fuzz_seed_files DEPENDS ${stamp})
      add_dependencies(fuzzers ${name}_fuzz_seed_files)
    endif()
  endif()
endfunction()

# quorvelle_fuzz_coverage(): called once every component is added. The
# libraries a fuzz target links, directly or through others, carry the
# fuzzer's coverage counters, so the tests and the fuzz targets link the same
# objects (in a program without the fuzzer the sanitizer runtime's empty
# callbacks take them). A library no fuzz target reaches (the main program's
# and the wheel program's) is compiled without them: the counters and the
# comparison tracing cost a third of its compile time and buy nothing there.
function(quorvelle_fuzz_coverage)
  get_property(components GLOBAL PROPERTY QUORVELLE_COMPONENTS)
  get_property(targets GLOBAL PROPERTY QUORVELLE_FUZZ_TARGETS)
  set(reached "")
  set(pending ${targets})
  while(pending)
    list(POP_FRONT pending t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(public ${t} INTERFACE_LINK_LIBRARIES)
    if(public)
      list(APPEND links ${public})
    endif()
    foreach(l IN LISTS links)
      if(TARGET ${l} AND NOT l IN_LIST reached)
        list(APPEND reached ${l})
        list(APPEND pending ${l})
      endif()
    endforeach()
  endwhile()
  foreach(c IN LISTS components)
    if(c IN_LIST reached)
      target_compile_options(${c} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
endfunction()
