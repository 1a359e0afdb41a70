# One test executable per area; every one runs under ctest.
function(crivana_add_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT)
    # Qt tests run inside an application object with an event loop.
    target_link_libraries(${name} PRIVATE crivana_test_support)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Qt builds of the project share these defines.
function(crivana_qt_defines target)
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS QT_NO_CONTEXTLESS_CONNECT)
endfunction()
