# One folder under src/ is one library; its sources are found by glob so a new
# file needs no edit here.
# The target is <name>_lib (the executable owns the name "game").
function(game_add_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(lib ${name}_lib)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  # Only outside libraries are linked here: the modules themselves are linked
  # once, whole, through all_modules.
  target_link_libraries(${lib} PUBLIC ${ARG_DEPS})
endfunction()

# One test program per folder under tests/, each case registered with CTest.
function(game_add_test_dir name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE all_modules GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name}_tests PRIVATE
    GAME_SAMPLE_DIR="${CMAKE_BINARY_DIR}/sample"
    GAME_TEST_TMP="${CMAKE_BINARY_DIR}/test-tmp")
  if(TARGET sample)
    add_dependencies(${name}_tests sample)
  endif()
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
endfunction()
