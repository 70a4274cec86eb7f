# Tests against a throwaway three-node Galera cluster of their own
# (tests/support/own_cluster.sh): one run per agent across the nodes, writes
# that the cluster aborts, a lagging node, a node that dies under a run. They
# carry the label cluster, which scripts/test runs in a step of its own after
# the tests on the shared server; the long forms also carry soak.

add_library(gm_cluster_support STATIC
  tests/support/cluster_nodes.cc
  tests/cluster/cluster_fixtures.cc
)
target_compile_definitions(gm_cluster_support PUBLIC
  GM_SCRIPTS_LIB_PATH="${CMAKE_SOURCE_DIR}/scripts/lib")
target_link_libraries(gm_cluster_support PUBLIC gm_fault_support)

add_executable(gm_cluster_tests
  tests/cluster/claim_test.cc
  tests/cluster/cluster_write_test.cc
  tests/cluster/failover_test.cc
  tests/cluster/cluster_soak_test.cc
)
target_link_libraries(gm_cluster_tests PRIVATE gm_cluster_support)

# One cluster for all tests of a run: each test keeps to a database of its own
# and brings back the nodes it took away.
add_test(NAME ClusterTests
  COMMAND ${CMAKE_SOURCE_DIR}/tests/support/own_cluster.sh $<TARGET_FILE:gm_cluster_tests>
    --gtest_filter=-ClusterSoakTest.*)
set_tests_properties(ClusterTests PROPERTIES LABELS cluster TIMEOUT 1200)
add_test(NAME ClusterSoakTests
  COMMAND ${CMAKE_SOURCE_DIR}/tests/support/own_cluster.sh $<TARGET_FILE:gm_cluster_tests>
    --gtest_filter=ClusterSoakTest.*)
set_tests_properties(ClusterSoakTests PROPERTIES LABELS "cluster;soak" TIMEOUT 3600)
