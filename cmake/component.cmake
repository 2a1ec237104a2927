# Shared build rules for every component: our own code gets strict warnings,
# optional sanitizers, and a test program built from tests/*.cpp.

option(QUORVELLE_UNITY_TESTS "Compile test files in batches where a component asks for it (UNITY_TESTS)" ON)
set(QUORVELLE_UNITY_TESTS_BATCH 8 CACHE STRING "Test files per batch when QUORVELLE_UNITY_TESTS is on")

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
  target_compile_options(quorvelle_flags INTERFACE -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvelle_flags INTERFACE -fsanitize=address,undefined)
endif()
if(QUORVELLE_FUZZ)
  # Every fuzz program, so scripts can build just these.
  add_custom_target(fuzzers)
  # Every sanitizer report stops the fuzzer, so a finding fails the run
  # instead of scrolling past while fuzzing goes on.
  target_compile_options(quorvelle_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=all)
  target_link_options(quorvelle_flags INTERFACE -fsanitize=address,undefined)
endif()

# quorvelle_component(<target> [DEPS public-deps...] [PRIVATE_DEPS deps...]
#                     [TEST_DEPS deps...] [UNITY_TESTS] [TESTS_ALONE test-files...])
# Sources: src/**/*.cpp; public headers: include/; tests: tests/**/*.cpp
# (one GoogleTest program per component); fuzz targets: fuzz/*.cpp, one
# program each, built only in the fuzz configuration.
function(quorvelle_component name)
  cmake_parse_arguments(C "UNITY_TESTS" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;TESTS_ALONE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS} quorvelle_flags)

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
      add_executable(${t} ${files})
      target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${t} PRIVATE ${name} ${C_PRIVATE_DEPS} ${C_TEST_DEPS} quorvelle_testing GTest::gmock_main quorvelle_flags)
      target_compile_definitions(${t} PRIVATE QUORVELLE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      # Every test file parses GoogleTest, GoogleMock and most of our own
      # headers again; compiling them in batches parses those once per batch.
      # Batches stay small enough that two cores still have work to share.
      if(QUORVELLE_UNITY_TESTS AND C_UNITY_TESTS)
        set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORVELLE_UNITY_TESTS_BATCH})
        # TESTS_ALONE: test files (relative to tests/) whose file-local
        # helpers would collide with another file's in one batch.
        foreach(alone ${C_TESTS_ALONE})
          set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/tests/${alone}
                                      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endforeach()
      endif()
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
        gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
      else()
        gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES RUN_SERIAL TRUE)
      endif()
    endforeach()
  endif()

  if(QUORVELLE_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
    foreach(f ${fuzzers})
      get_filename_component(stem ${f} NAME_WE)
      add_executable(fuzz_${stem} ${f})
      target_link_libraries(fuzz_${stem} PRIVATE ${name} ${C_PRIVATE_DEPS} quorvelle_flags)
      target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
      add_dependencies(fuzzers fuzz_${stem})
    endforeach()

    # fuzz/seeds/*.cpp: one program that writes starting inputs for this
    # component's targets into build/<preset>/fuzz-seeds/fuzz_<target>/, run
    # at build time so every fuzz run starts from realistic documents.
    file(GLOB seed_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/*.cpp)
    if(seed_srcs)
      set(seeder ${name}_fuzz_seeds)
      add_executable(${seeder} ${seed_srcs})
      target_link_libraries(${seeder} PRIVATE ${name} ${C_PRIVATE_DEPS} ${C_TEST_DEPS} quorvelle_testing quorvelle_flags)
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
