# One test executable per area; every one runs under ctest.
function(crivana_add_test name)
  cmake_parse_arguments(ARG "QT;NETNS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT)
    # Qt tests run inside an application object with an event loop.
    target_link_libraries(${name} PRIVATE crivana_test_support)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(ARG_NETNS)
    # Network tests run in a namespace of their own, where they may cut the path.
    add_test(NAME ${name} COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/in_netns.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Qt builds of the project share these defines.
function(crivana_qt_defines target)
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS QT_NO_CONTEXTLESS_CONNECT)
endfunction()
