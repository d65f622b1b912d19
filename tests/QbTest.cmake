# The helpers every test program shares, compiled once.
add_library(qb_testsupport STATIC ${CMAKE_SOURCE_DIR}/tests/support/testsupport.cpp)
target_include_directories(qb_testsupport PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)

# Test programs are compiled without optimisation and with line tables only:
# the code under test is in the libraries, built as the build type says, and
# a test's own source compiles three times faster this way.
function(qb_test_program name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -O0 -g1)
  target_link_libraries(${name} PRIVATE qb_testsupport)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# qb_add_tests(<libraries...>): one test program per *_test.cpp of the
# calling folder, linked with GoogleTest and the given libraries.
function(qb_add_tests)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    qb_test_program(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QB_BIN_DIR=${QB_BIN_DIR}")
  endforeach()
endfunction()

# qb_add_x11_tests(<timeout> <libraries...>): one test program per
# *_x11test.cpp of the calling folder, linked with GoogleTest and the given
# libraries, each run as one test under Xvfb (one Xvfb at a time).
function(qb_add_x11_tests timeout)
  find_program(QB_XVFB_RUN xvfb-run)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_x11test.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    qb_test_program(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest_main)
    add_test(NAME ${name}
      COMMAND ${QB_XVFB_RUN} -a -s "-screen 0 1280x1024x24 -nolisten tcp" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QB_BIN_DIR=${QB_BIN_DIR}"
      TIMEOUT ${timeout} RESOURCE_LOCK xvfb)
  endforeach()
endfunction()
