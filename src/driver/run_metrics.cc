#include "driver/run_metrics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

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

// The file at path; empty when it cannot be read (the first run has none).
std::string ReadPrevious(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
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

// Writes text to a new file beside path and renames it over path; the errno
// of the first step that failed, else 0. The new file is hidden and does
// not end in .prom, so that a collector reading the folder meanwhile passes
// it by.
int ReplaceFile(const std::string& path, const std::string& text) {
  const std::filesystem::path target(path);
  std::string temporary =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (!WriteWhole(fd, text) || fchmod(fd, 0644) != 0 || fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary.c_str());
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
  const double last_success = outcome.exit_status == 0
                                  ? EpochSeconds(outcome.end)
                                  : LastSuccessTime(ReadPrevious(path), outcome.agent).value_or(0);
  if (const int error = ReplaceFile(path, MetricsText(outcome, last_success)); error != 0) {
    throw std::system_error(error, std::generic_category(),
                            "cannot write the metrics file '" + path + "'");
  }
}

}  // namespace grade_migrate
