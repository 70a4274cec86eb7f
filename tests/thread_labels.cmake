# Read by ctest after the tests that gtest_discover_tests found
# (tests/CMakeLists.txt). Labels the tests of gm_overlap_tests db and
# overlap, and adds the label threads to those that the ThreadSanitizer
# build runs: the overlap tests, and the tests of the task threads, of
# failed passes and of lost connections. Nothing is found before the
# programs are built.
if(gm_overlap_tests_TESTS)
  set_tests_properties(${gm_overlap_tests_TESTS} PROPERTIES LABELS "db;overlap;threads")
endif()
# The labels a program's tests have already, which setting LABELS replaces.
set(gm_unit_tests_LABELS unit)
set(gm_db_tests_LABELS db)
foreach(program gm_unit_tests gm_db_tests)
  foreach(test IN LISTS ${program}_TESTS)
    if(test MATCHES "^(TaskThreadTest|FailuresTest|ReliabilityTest|ConnectionTest)\\.")
      set_tests_properties(${test} PROPERTIES LABELS "${${program}_LABELS};threads")
    endif()
  endforeach()
endforeach()
