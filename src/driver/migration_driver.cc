#include "driver/migration_driver.h"

#include <string>

#include "db/database_connection.h"
#include "db/date_time_text.h"
#include "db/grade_record_copy.h"
#include "pass_counters.h"
#include "platform/component_runtime.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/format_settings.h"

namespace grade_migrate {
namespace {

void WriteFailureLine(Console& console, const Exception& failure) {
  console.WriteLine(std::string(failure.ClassName()) + ": " + failure.what());
}

// Releases the database objects and the component runtime however the run
// ends, in the order they must go.
class RunResources {
 public:
  RunResources() { CoInitialize(nullptr); }
  ~RunResources() { Release(); }
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;

  DatabaseObjects& objects() { return objects_; }
  void Release() noexcept {
    ReleaseDatabaseObjects(objects_);
    CoUninitialize();
  }

 private:
  DatabaseObjects objects_;
};

class PassLoop {
 public:
  PassLoop(Console& console, DatabaseObjects& objects, const MigrationSettings& settings,
           const FormatSettings& format)
      : console_(console),
        statements_{*objects.source, *objects.boundary, *objects.target},
        settings_(settings),
        format_(format) {}

  ExitStatus Run() {
    int32_t failed_in_a_row = 0;
    while (true) {
      int32_t success_before = counters_.success;
      try {
        if (RunPass()) return kExitSuccess;
        failed_in_a_row = 0;
      } catch (const Exception& failure) {
        WriteFailureLine(console_, failure);
        ++counters_.failed;
        failed_in_a_row = counters_.success > success_before ? 0 : failed_in_a_row + 1;
        if (failed_in_a_row >= settings_.max_failed_passes) {
          console_.WriteLine("stopped: " + std::to_string(failed_in_a_row) +
                             " passes in a row failed without copying a row");
          return kExitFailure;
        }
      }
    }
  }

 private:
  // One pass; true when the source had nothing left.
  bool RunPass() {
    TADOQuery& source = statements_.source;
    if (OpenSourceBatch(statements_, settings_)) {
      console_.WriteLine("the data source is empty!");
      return true;
    }
    while (!source.Eof()) {
      CopyGradeRow(statements_, format_);
      source.Next();
      ++counters_.success;
    }
    console_.WriteLine(FormatDateTimeText(TDateTime::Now(), format_) +
                       "---->success: " + std::to_string(counters_.success) +
                       ", failed: " + std::to_string(counters_.failed));
    return false;
  }

  Console& console_;
  CopyStatements statements_;
  const MigrationSettings& settings_;
  const FormatSettings& format_;
  PassCounters counters_;
};

}  // namespace

ExitStatus RunMigration(Console& console, const EnvironmentLookup& environment) {
  RunResources resources;
  try {
    MigrationSettings settings = ReadMigrationSettings(environment);
    FormatSettings format = ReadFormatSettings();
    resources.objects() = CreateDatabaseObjects();
    ConnectDatabase(resources.objects(), settings);
    ExitStatus status = PassLoop(console, resources.objects(), settings, format).Run();
    resources.Release();
    return status;
  } catch (const Exception& failure) {
    resources.Release();
    WriteFailureLine(console, failure);
    return kExitFailure;
  }
}

}  // namespace grade_migrate
