# Fault tests against the real server: kills, lost connections and servers,
# held statements, poison rows, failing output, hostile values, the agent's
# lock. The long forms carry the label soak, which `scripts/test` leaves out
# unless given --soak. scripts/test also builds everything a second time with
# the sanitizers into build-asan/ and runs these there too.

add_library(gm_fault_support STATIC
  tests/support/child_process.cc
  tests/support/server_control.cc
  tests/support/sql_session.cc
  tests/integration/kill_runs.cc
)
target_link_libraries(gm_fault_support PUBLIC gm_test_support)

# On the shared test server; every test keeps to a database of its own.
add_executable(gm_reliability_tests
  tests/integration/exactly_once_test.cc
  tests/integration/hostile_values_test.cc
  tests/integration/kill_test.cc
  tests/integration/lock_test.cc
  tests/integration/reliability_test.cc
)
target_link_libraries(gm_reliability_tests PRIVATE gm_fault_support)
gtest_discover_tests(gm_reliability_tests DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS db TIMEOUT 300)

# Stops, crashes and restarts its server: run on a throwaway server of its own.
add_executable(gm_outage_tests tests/integration/outage_test.cc)
target_link_libraries(gm_outage_tests PRIVATE gm_fault_support)
add_test(NAME OutageTests
  COMMAND ${CMAKE_SOURCE_DIR}/tests/support/own_server.sh $<TARGET_FILE:gm_outage_tests>)
set_tests_properties(OutageTests PROPERTIES LABELS db TIMEOUT 300)

# The long forms.
add_executable(gm_soak_tests tests/integration/kill_soak_test.cc)
target_link_libraries(gm_soak_tests PRIVATE gm_fault_support)
gtest_discover_tests(gm_soak_tests DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS soak TIMEOUT 3600)
