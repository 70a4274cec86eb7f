# Read by ctest after the tests that gtest_discover_tests found in
# gm_overlap_tests (tests/CMakeLists.txt): labels them db and overlap.
# Nothing is found before the program is built.
if(gm_overlap_tests_TESTS)
  set_tests_properties(${gm_overlap_tests_TESTS} PROPERTIES LABELS "db;overlap")
endif()
