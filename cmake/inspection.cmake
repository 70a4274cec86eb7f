# --check and --verify: the runs that read and never write, what they judge
# and report, and their tests.

target_sources(gm_core PRIVATE
  src/db/copy_columns.cc
  src/db/column_type.cc
  src/db/column_requirements.cc
  src/db/copy_verifier.cc
  src/db/table_facts.cc
  src/db/schema_check.cc
  src/db/privilege_check.cc
  src/db/preflight_check.cc
  src/db/verify_report.cc
  src/driver/inspection_driver.cc
)

# No server needed.
add_executable(gm_inspection_tests
  tests/db/column_requirements_test.cc
  tests/db/verify_report_test.cc
)
target_link_libraries(gm_inspection_tests PRIVATE gm_core GTest::gtest_main)
gtest_discover_tests(gm_inspection_tests DISCOVERY_TIMEOUT 60)

# The built tool against the real server that scripts/test starts.
add_executable(gm_inspection_db_tests
  tests/integration/check_test.cc
  tests/integration/verify_test.cc
)
target_link_libraries(gm_inspection_db_tests PRIVATE gm_fault_support)
gtest_discover_tests(gm_inspection_db_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS db)
