# src/db, by job: what every job needs to reach the server (session), the copy,
# what --check asks and judges (check), and --verify's audit (verify).
add_library(gm_db STATIC
  src/db/check/checkpoint_check.cc
  src/db/check/claim_check.cc
  src/db/check/column_requirements.cc
  src/db/check/column_type.cc
  src/db/check/connections_check.cc
  src/db/check/copy_columns.cc
  src/db/check/grants.cc
  src/db/check/odbc_ini_files.cc
  src/db/check/preflight_check.cc
  src/db/check/privilege_check.cc
  src/db/check/schema_check.cc
  src/db/check/table_facts.cc
  src/db/copy/agent_checkpoint.cc
  src/db/copy/copy_queries.cc
  src/db/copy/date_time_text.cc
  src/db/copy/batch_source.cc
  src/db/copy/batch_read.cc
  src/db/copy/copy_pipeline.cc
  src/db/copy/grade_record_writer.cc
  src/db/copy/grade_row_reader.cc
  src/db/copy/match_ranks.cc
  src/db/copy/pending_batch_reader.cc
  src/db/copy/pending_count.cc
  src/db/copy/pending_looks.cc
  src/db/copy/record_staging.cc
  src/db/copy/source_rows.cc
  src/db/session/agent_claim.cc
  src/db/session/claim_row.cc
  src/db/session/claim_table.cc
  src/db/session/database_connection.cc
  src/db/session/lane.cc
  src/db/session/server_load.cc
  src/db/session/session_setup.cc
  src/db/session/settings_reader.cc
  src/db/session/task_thread.cc
  src/db/verify/copy_comparison.cc
  src/db/verify/copy_verifier.cc
  src/db/verify/verify_batch_reader.cc
  src/db/verify/verify_report.cc
)
target_link_libraries(gm_db PUBLIC gm_platform gm_gameinfo)
