# Unit tests: no server needed.
add_executable(gm_unit_tests
  tests/platform/ado_connection_test.cc
  tests/platform/ado_query_test.cc
  tests/platform/console_test.cc
  tests/platform/date_time_test.cc
  tests/platform/date_time_parse_test.cc
  tests/platform/format_settings_test.cc
  tests/platform/odbc_check_test.cc
  tests/platform/result_set_test.cc
  tests/platform/utf16_test.cc
  tests/db/database_connection_test.cc
  tests/db/date_time_text_test.cc
  tests/db/match_ranks_test.cc
  tests/db/settings_reader_test.cc
)
target_include_directories(gm_unit_tests PRIVATE tests)
find_package(Threads REQUIRED)
target_link_libraries(gm_unit_tests PRIVATE gm_core GTest::gtest_main util Threads::Threads)
gtest_discover_tests(gm_unit_tests DISCOVERY_TIMEOUT 60)

# What the integration tests share: a database of their own on the test
# server, and runs of the built tool against it.
add_library(gm_test_support STATIC
  tests/support/subprocess.cc
  tests/support/test_database.cc
)
target_include_directories(gm_test_support PUBLIC tests)
target_compile_definitions(gm_test_support PUBLIC
  GM_TOOL_PATH="$<TARGET_FILE:grade-migrate>"
  GM_SCHEMA_PATH="${CMAKE_SOURCE_DIR}/sql/schema.sql")
target_link_libraries(gm_test_support PUBLIC GTest::gtest_main)
add_dependencies(gm_test_support grade-migrate)

# The built tool against the real server that scripts/test starts.
add_executable(gm_db_tests
  tests/integration/copy_test.cc
  tests/integration/ranking_test.cc
  tests/integration/readings_test.cc
  tests/integration/failures_test.cc
  tests/integration/connection_test.cc
  tests/integration/game_info_test.cc
  tests/integration/bulk_write_test.cc
)
target_link_libraries(gm_db_tests PRIVATE gm_test_support)
gtest_discover_tests(gm_db_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS db)
