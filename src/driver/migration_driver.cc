#include "driver/migration_driver.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/copy/copy_pipeline.h"
#include "db/copy/date_time_text.h"
#include "db/copy/pending_count.h"
#include "db/copy/source_rows.h"
#include "db/session/database_connection.h"
#include "driver/pass_throttle.h"
#include "driver/progress_line.h"
#include "driver/run_end.h"
#include "pass_counters.h"
#include "platform/component_runtime.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/format_settings.h"

namespace grade_migrate {
namespace {

std::string FailureLine(const Exception& failure) {
  return std::string(failure.ClassName()) + ": " + failure.what();
}

// Rows of a pass whose commit went unanswered: the server may hold them, but
// the run cannot tell that it stored them, so they are not counted.
std::string UnconfirmedLine(int32_t rows) {
  return std::to_string(rows) +
         (rows == 1 ? " row of the last pass may be stored but is not counted"
                    : " rows of the last pass may be stored but are not counted") +
         ": the answer to its commit was lost";
}

// The console lines of the passes. The progress line, when there is one, is
// taken off the terminal while a line is written and drawn again after it
// with the rows copied so far: once a pass, after its summary or failure.
class PassConsole {
 public:
  // counters are the run's, read at each line.
  PassConsole(Console& console, ProgressLine* progress, const PassCounters& counters)
      : console_(console), progress_(progress), counters_(counters) {}

  void WriteLine(std::string_view text) {
    if (progress_ == nullptr) return console_.WriteLine(text);
    progress_->Erase();
    console_.WriteLine(text);
    progress_->Redraw(counters_.success, ProgressLine::Clock::now());
  }

 private:
  Console& console_;
  ProgressLine* progress_;  // null: no progress shown
  const PassCounters& counters_;
};

// The progress line when standard error is a terminal, else null. Also null
// when the pending rows cannot be counted: the progress must not change the
// run, and the first pass meets and reports the same failure.
std::unique_ptr<ProgressLine> StartProgress(Lane& read, const MigrationSettings& settings) {
  if (isatty(STDERR_FILENO) != 1) return nullptr;
  int32_t pending = 0;
  try {
    pending = read.Run([&settings](LaneSession& session) {
                    return CountPendingRows(session.connection, settings.agent_identifier);
                  })
                  .get();
  } catch (const Exception&) {
    return nullptr;
  }
  return std::make_unique<ProgressLine>(STDERR_FILENO, pending, ProgressLine::Clock::now());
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

// The wait before a pass reconnects: it doubles from half a second to eight
// with every reconnect since the last pass that went through, so that the
// bound on failed passes spans seconds of an outage rather than milliseconds.
class ReconnectPause {
 public:
  // False when a stop was asked for before the pause was over.
  bool Wait(const StopRequest& stop) {
    if (stop.WaitFor(next_)) return false;
    next_ = std::min(next_ * 2, kLongest);
    return true;
  }
  void Reset() { next_ = kShortest; }

 private:
  static constexpr std::chrono::milliseconds kShortest{500};
  static constexpr std::chrono::milliseconds kLongest{8000};
  std::chrono::milliseconds next_ = kShortest;
};

class PassLoop {
 public:
  PassLoop(Console& console, ProgressLine* progress, DatabaseObjects& objects,
           const MigrationSettings& settings, const FormatSettings& format, const StopRequest& stop,
           PassCounters& counters)
      : counters_(counters),
        console_(console, progress, counters_),
        objects_(objects),
        pipeline_(objects, settings, format, counters.stages),
        settings_(settings),
        format_(format),
        stop_(stop),
        throttle_(objects, settings, format,
                  {[this](std::string_view line) { console_.WriteLine(line); }, progress},
                  [this] { return stop_.signal() != 0; }) {}

  ExitStatus Run() {
    WriteFewerLanes();
    int32_t failed_in_a_row = 0;
    bool reconnect = false;
    while (true) {
      if (stop_.signal() != 0) return Stopped();
      int32_t success_before = counters_.success;
      failed_idx_.reset();
      try {
        // A pass after a lost connection first connects again, as the
        // first failed pass of an outage would otherwise be followed by
        // the rest at once.
        if (reconnect) {
          if (!pause_.Wait(stop_)) return Stopped();
          ReconnectDatabase(objects_, settings_);
          reconnect = false;
          WriteFewerLanes();
        }
        throttle_.WaitForLoad();
        if (stop_.signal() != 0) return Stopped();
        if (RunPass()) return kExitSuccess;
        failed_in_a_row = 0;
        pause_.Reset();
        throttle_.Pause();
      } catch (const Exception& failure) {
        console_.WriteLine(FailureLine(failure));
        ++counters_.failed;
        // Another run has the agent now: going on would copy its rows twice.
        if (objects_.claim->lost()) return kExitFailure;
        reconnect = reconnect || LostConnection(failure);
        failed_in_a_row = counters_.success > success_before ? 0 : failed_in_a_row + 1;
        if (failed_in_a_row >= settings_.max_failed_passes) {
          console_.WriteLine(GaveUpLine(failed_in_a_row, counters_, failed_idx_));
          return kExitFailure;
        }
      }
    }
  }

  // Whether a look of the run took all the agent's rows.
  bool looked_at_all() const { return pipeline_.looked_at_all(); }

 private:
  // The line of a connect that the server allowed fewer connections, once.
  void WriteFewerLanes() {
    if (objects_.fewer_lanes.empty()) return;
    console_.WriteLine(objects_.fewer_lanes);
    objects_.fewer_lanes.clear();
  }

  // The line of a checkpoint that the server refused to keep, once.
  void WriteCheckpointRefusal() {
    const std::string refusal = pipeline_.TakeCheckpointRefusal();
    if (refusal.empty()) return;
    console_.WriteLine("no checkpoint is kept, every run looks at all the agent's rows: " +
                       refusal);
  }

  // One pass; true when the source had nothing left.
  bool RunPass() {
    const bool empty = pipeline_.TakeBatch();
    WriteCheckpointRefusal();
    if (empty) {
      console_.WriteLine("the data source is empty!");
      return true;
    }
    BatchResult batch = pipeline_.WriteBatch();
    WriteCheckpointRefusal();
    counters_.success += batch.copied;
    if (batch.unconfirmed > 0) console_.WriteLine(UnconfirmedLine(batch.unconfirmed));
    failed_idx_ = batch.failed_idx;
    if (batch.failure) std::rethrow_exception(batch.failure);
    console_.WriteLine(FormatDateTimeText(TDateTime::Now(), format_) +
                       "---->success: " + std::to_string(counters_.success) +
                       ", failed: " + std::to_string(counters_.failed));
    return false;
  }

  // The run ends, asked to by a signal, with its line.
  ExitStatus Stopped() {
    console_.WriteLine(StoppedLine(stop_.signal(), counters_));
    return StoppedStatus(stop_.signal());
  }

  PassCounters& counters_;  // the run's; before console_, which reads them
  PassConsole console_;
  DatabaseObjects& objects_;
  CopyPipeline pipeline_;
  ReconnectPause pause_;
  const MigrationSettings& settings_;
  const FormatSettings& format_;
  const StopRequest& stop_;
  PassThrottle throttle_;
  // The idx of the row that the last pass could not copy; none when it
  // failed otherwise.
  std::optional<int64_t> failed_idx_;
};

// The passes, with the progress line on a terminal; the line is gone when
// this returns or throws.
ExitStatus RunPasses(Console& console, DatabaseObjects& objects, const MigrationSettings& settings,
                     const FormatSettings& format, const StopRequest& stop, bool count_source_rows,
                     PassCounters& totals) {
  std::unique_ptr<ProgressLine> progress = StartProgress(objects.read(), settings);
  PassLoop loop(console, progress.get(), objects, settings, format, stop, totals);
  const ExitStatus status = loop.Run();
  // After the passes, so that no pass waits for the count; where the run
  // looked from the checkpoint, a count would cost what that look saved.
  if (count_source_rows && loop.looked_at_all()) {
    totals.source_rows = CountSourceRows(objects.read(), settings.agent_identifier);
  }
  return status;
}

}  // namespace

ExitStatus RunMigration(Console& console, const EnvironmentLookup& environment,
                        const StopRequest& stop, PassCounters& totals, bool full_look) {
  RunResources resources;
  std::optional<MigrationSettings> settings;
  try {
    settings = ReadMigrationSettings(environment);
    settings->full_look = full_look;
    FormatSettings format = ReadFormatSettings();
    resources.objects() = CreateDatabaseObjects(*settings);
    ConnectDatabase(resources.objects(), *settings);
    ExitStatus status = RunPasses(console, resources.objects(), *settings, format, stop,
                                  ReadMetricsSettings(environment).has_value(), totals);
    resources.Release();
    return status;
  } catch (const Exception& failure) {
    resources.Release();
    console.WriteLine(FailureLine(failure));
    return settings && HeldByAnotherRun(failure, settings->agent_identifier) ? kExitTempFail
                                                                             : kExitFailure;
  }
}

}  // namespace grade_migrate
