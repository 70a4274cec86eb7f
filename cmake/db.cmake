# src/db: the settings, the connection, the copy and the checks that read.
add_library(gm_db STATIC
  src/db/agent_claim.cc
  src/db/column_requirements.cc
  src/db/column_type.cc
  src/db/copy_columns.cc
  src/db/copy_queries.cc
  src/db/copy_verifier.cc
  src/db/database_connection.cc
  src/db/date_time_text.cc
  src/db/grade_record_copy.cc
  src/db/grade_record_writer.cc
  src/db/grade_row_reader.cc
  src/db/match_ranks.cc
  src/db/pending_count.cc
  src/db/preflight_check.cc
  src/db/privilege_check.cc
  src/db/schema_check.cc
  src/db/settings_reader.cc
  src/db/table_facts.cc
  src/db/task_thread.cc
  src/db/verify_report.cc
)
target_link_libraries(gm_db PUBLIC gm_platform gm_gameinfo)
