# --check: the run that reads and never writes, what it judges, and its tests.

target_sources(gm_core PRIVATE
  src/db/column_requirements.cc
  src/db/preflight_check.cc
  src/driver/inspection_driver.cc
)

# No server needed.
add_executable(gm_inspection_tests
  tests/db/column_requirements_test.cc
)
target_link_libraries(gm_inspection_tests PRIVATE gm_core GTest::gtest_main)
gtest_discover_tests(gm_inspection_tests DISCOVERY_TIMEOUT 60)

# The built tool against the real server that scripts/test starts.
add_executable(gm_inspection_db_tests
  tests/integration/check_test.cc
)
target_link_libraries(gm_inspection_db_tests PRIVATE gm_fault_support)
gtest_discover_tests(gm_inspection_db_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS db)
