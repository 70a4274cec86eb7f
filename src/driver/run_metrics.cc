#include "driver/run_metrics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/metrics_file_path.h"
#include "platform/json/utf8_chars.h"

namespace grade_migrate {
namespace {

constexpr std::string_view kLastSuccess = "grade_migrate_last_success_timestamp_seconds";

// The label value as the exposition format writes it: backslash, double
// quote and line feed escaped, and a byte that starts no UTF-8 character
// replaced by U+FFFD, since a collector refuses a file that is not UTF-8.
std::string LabelValue(std::string_view text) {
  std::string out;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    const size_t length = Utf8CharLength(p, end);
    const auto byte = static_cast<unsigned char>(*p);
    if (length == 1 && byte >= 0x80) {
      out += "\xEF\xBF\xBD";
    } else if (*p == '\\' || *p == '"') {
      out += '\\';
      out += *p;
    } else if (*p == '\n') {
      out += "\\n";
    } else {
      out.append(p, length);
    }
    p += length;
  }
  return out;
}

// A sample's name and label set, up to the blank before its value: the
// agent, then the labels given, which start with a comma.
std::string SampleKey(std::string_view name, std::string_view agent,
                      std::string_view more_labels = "") {
  return std::string(name) + "{agent=\"" + LabelValue(agent) + "\"" + std::string(more_labels) +
         "}";
}

// Seconds with three decimals, "." whatever the locale.
std::string Seconds(double seconds) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3);
  return std::string(text, result.ptr);
}

double EpochSeconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// What is left to read from fd; what was read up to an error.
std::string ReadWhole(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      text.append(buffer, static_cast<size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      return text;
    }
  }
}

// The regular file at path; empty when there is none or it cannot be read
// (the first run has none). Opened without waiting, should a FIFO have
// taken its place since it was checked.
std::string ReadPrevious(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat status {};
  std::string text;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) text = ReadWhole(fd);
  close(fd);
  return text;
}

// Writes text whole to fd; false with errno set when a write fails.
bool WriteWhole(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(fd, text.data() + written, text.size() - written);
    if (count >= 0) {
      written += static_cast<size_t>(count);
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// errno, as an error code.
std::error_code SystemError() { return {errno, std::generic_category()}; }

// Writes text to a new file beside path and renames it over path, a file
// with no link in its path; the error of the first step that failed. The
// new file is hidden and does not end in .prom, so that a collector reading
// the folder meanwhile passes it by. What stands at path is checked again
// right before the rename, so that a node put there meanwhile stays.
std::error_code ReplaceFile(const std::string& path, const std::string& text) {
  const std::filesystem::path target(path);
  std::string temporary =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return SystemError();
  std::error_code error;
  if (!WriteWhole(fd, text) || fchmod(fd, 0644) != 0 || fsync(fd) != 0) error = SystemError();
  if (close(fd) != 0 && !error) error = SystemError();
  if (!error) error = CheckReplaceable(path);
  if (!error && rename(temporary.c_str(), path.c_str()) != 0) error = SystemError();
  if (error) unlink(temporary.c_str());
  return error;
}

// One sample of a metric: the labels after the agent's, and its value.
struct Sample {
  std::string more_labels;
  std::string value;
};

// The passes' time by stage, one sample a stage.
std::vector<Sample> StageSamples(const StageTimes& stages) {
  const std::pair<std::string_view, StageTimes::Seconds> times[] = {
      {"read", stages.read},
      {"decode", stages.decode},
      {"write", stages.write},
      {"wait", stages.wait},
  };
  std::vector<Sample> samples;
  for (const auto& [stage, time] : times) {
    samples.push_back({",stage=\"" + std::string(stage) + "\"", Seconds(time.count())});
  }
  return samples;
}

// The agent's rows at the start, when they were counted.
std::vector<Sample> SourceRowSamples(std::optional<int64_t> rows) {
  if (!rows) return {};
  return {{"", std::to_string(*rows)}};
}

// Writes the file that path names, through its links; the error that kept
// it from being written.
std::error_code WriteThroughLinks(const std::string& path, const RunOutcome& outcome) {
  const FollowedPath file = FollowLinks(path);
  if (file.error) return file.error;
  if (const std::error_code error = CheckReplaceable(file.path)) return error;
  const double last_success =
      outcome.exit_status == 0
          ? EpochSeconds(outcome.end)
          : LastSuccessTime(ReadPrevious(file.path), outcome.agent).value_or(0);
  return ReplaceFile(file.path, MetricsText(outcome, last_success));
}

}  // namespace

std::string MetricsText(const RunOutcome& outcome, double last_success) {
  struct Metric {
    std::string_view name;
    std::string_view help;
    std::vector<Sample> samples;
  } metrics[] = {
      {"grade_migrate_last_run_rows_copied",
       "Rows the last run copied into ct_grade_core.",
       {{"", std::to_string(outcome.totals.success)}}},
      {"grade_migrate_last_run_source_rows",
       "Rows of the agent in player_grade when the last run ended its passes, copied or not; 0 "
       "for an agent that has none, such as a misspelt one.",
       SourceRowSamples(outcome.totals.source_rows)},
      {"grade_migrate_last_run_failed_passes",
       "Passes of the last run that failed.",
       {{"", std::to_string(outcome.totals.failed)}}},
      {"grade_migrate_last_run_duration_seconds",
       "How long the last run took.",
       {{"", Seconds(outcome.duration.count())}}},
      {"grade_migrate_last_run_stage_seconds",
       "Time the last run's passes spent in each stage. A pass's write, the decoding of the "
       "next batch and the reading of the one after it run side by side.",
       StageSamples(outcome.totals.stages)},
      {"grade_migrate_last_run_exit_status",
       "Exit status of the last run: 0 when nothing was left to copy.",
       {{"", std::to_string(outcome.exit_status)}}},
      {kLastSuccess,
       "When the last run that ended with status 0 ended, in seconds since the epoch; 0 when "
       "none did.",
       {{"", Seconds(last_success)}}},
  };
  std::string text;
  for (const Metric& metric : metrics) {
    if (metric.samples.empty()) continue;
    text += "# HELP " + std::string(metric.name) + " " + std::string(metric.help) + "\n";
    text += "# TYPE " + std::string(metric.name) + " gauge\n";
    for (const Sample& sample : metric.samples) {
      text += SampleKey(metric.name, outcome.agent, sample.more_labels) + " " + sample.value + "\n";
    }
  }
  return text;
}

std::optional<double> LastSuccessTime(std::string_view text, std::string_view agent) {
  const std::string key = SampleKey(kLastSuccess, agent) + " ";
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.substr(0, key.size()) != key) continue;
    double value = 0;
    const char* first = line.data() + key.size();
    const char* last = line.data() + line.size();
    const auto [stop, error] = std::from_chars(first, last, value);
    if (error == std::errc() && (stop == last || *stop == ' ') && std::isfinite(value) &&
        value >= 0) {
      return value;
    }
  }
  return std::nullopt;
}

void WriteRunMetrics(const std::string& path, const RunOutcome& outcome) {
  if (const std::error_code error = WriteThroughLinks(path, outcome)) {
    throw std::system_error(error, "cannot write the metrics file '" + path + "'");
  }
}

}  // namespace grade_migrate
