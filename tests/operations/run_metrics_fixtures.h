// What the tests of the metrics file share: a run's outcome, and a folder
// for the file that each test leaves without a temporary file.
#ifndef GRADE_MIGRATE_TESTS_OPERATIONS_RUN_METRICS_FIXTURES_H_
#define GRADE_MIGRATE_TESTS_OPERATIONS_RUN_METRICS_FIXTURES_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_metrics.h"
#include "support/scratch_folder.h"

namespace grade_migrate {

using ::grade_migrate::testing::ScratchFolder;

// A run of agent that ended at end_seconds after the epoch, which found
// 83417 rows of it.
inline RunOutcome Outcome(const std::string& agent, int exit_status,
                          double end_seconds = 1715000000.25) {
  return {agent,
          {2417,
           3,
           {std::chrono::milliseconds(1500), std::chrono::milliseconds(250),
            std::chrono::milliseconds(2125), std::chrono::milliseconds(4)},
           83417},
          std::chrono::milliseconds(3512),
          exit_status,
          std::chrono::system_clock::time_point(
              std::chrono::duration_cast<std::chrono::system_clock::duration>(
                  std::chrono::duration<double>(end_seconds)))};
}

// A folder for the metrics file, which every test leaves without a temporary
// file, in it or in a folder in it.
class WriteRunMetricsTest : public ::testing::Test {
 protected:
  ~WriteRunMetricsTest() override {
    for (const std::string& path : LeftBehind()) ADD_FAILURE() << "left behind: " << path;
  }
  std::string Path() const { return folder_ / "grade_migrate.prom"; }
  std::string Text() const { return ScratchFolder::Read(Path()); }
  const ScratchFolder& folder() const { return folder_; }

  // The hidden files in the folder, which only a temporary file would be.
  std::vector<std::string> LeftBehind() const {
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path())) {
      if (entry.path().filename().string()[0] == '.') hidden.push_back(entry.path());
    }
    return hidden;
  }

 private:
  ScratchFolder folder_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_TESTS_OPERATIONS_RUN_METRICS_FIXTURES_H_
