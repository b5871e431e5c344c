# add_wine_prefix_fixture(NAME DIR): the CTest fixture NAME creates a
# throw-away wine prefix in DIR before the tests that require it and removes
# it after them (cmake/wine-prefix.sh).
function(add_wine_prefix_fixture name dir)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine-prefix.sh)
  add_test(NAME ${name}_create COMMAND ${script} create ${dir})
  add_test(NAME ${name}_remove COMMAND ${script} remove ${dir})
  set_tests_properties(${name}_create PROPERTIES FIXTURES_SETUP ${name})
  set_tests_properties(${name}_remove PROPERTIES FIXTURES_CLEANUP ${name})
endfunction()
