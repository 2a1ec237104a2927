# Shared build rules for every component: our own code gets strict warnings,
# optional sanitizers, and a test program built from tests/*.cpp.

add_library(quorvelle_flags INTERFACE)
target_compile_options(quorvelle_flags INTERFACE -Wall -Wextra -Werror)
if(QUORVELLE_SANITIZE)
  target_compile_options(quorvelle_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvelle_flags INTERFACE -fsanitize=address,undefined)
endif()
if(QUORVELLE_FUZZ)
  # Every fuzz program, so scripts can build just these.
  add_custom_target(fuzzers)
  target_compile_options(quorvelle_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(quorvelle_flags INTERFACE -fsanitize=address,undefined)
endif()

# quorvelle_component(<target> [DEPS public-deps...] [PRIVATE_DEPS deps...])
# Sources: src/**/*.cpp; public headers: include/; tests: tests/**/*.cpp
# (one GoogleTest program per component); fuzz targets: fuzz/*.cpp, one
# program each, built only in the fuzz configuration.
function(quorvelle_component name)
  cmake_parse_arguments(C "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS} quorvelle_flags)

  if(QUORVELLE_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${name}_tests PRIVATE ${name} ${C_PRIVATE_DEPS} ${C_TEST_DEPS} quorvelle_testing GTest::gmock_main quorvelle_flags)
      target_compile_definitions(${name}_tests PRIVATE QUORVELLE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    endif()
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
  endif()
endfunction()
