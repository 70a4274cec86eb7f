# src/driver: the command line, the runs and what they print; the tool.
add_library(gm_driver STATIC
  src/driver/command_line.cc
  src/driver/check_verify_driver.cc
  src/driver/metrics_file_path.cc
  src/driver/migration_driver.cc
  src/driver/pass_throttle.cc
  src/driver/progress_line.cc
  src/driver/run_end.cc
  src/driver/run_metrics.cc
  src/driver/stop_request.cc
  src/driver/usage.cc
)
target_link_libraries(gm_driver PUBLIC gm_db)
# Only the one source that prints it is rebuilt when the version changes.
set_property(SOURCE src/driver/usage.cc APPEND PROPERTY
  COMPILE_DEFINITIONS GM_VERSION="${PROJECT_VERSION}")

add_executable(grade-migrate src/driver/main.cc)
target_link_libraries(grade-migrate PRIVATE gm_driver)
