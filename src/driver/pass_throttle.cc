#include "driver/pass_throttle.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "db/copy/date_time_text.h"
#include "platform/date_time.h"

namespace grade_migrate {
namespace {

// How often a wait looks at the server again.
constexpr std::chrono::seconds kLookEvery(1);
// How often a wait that goes on says so on standard output: often enough
// for a log to show that the run still lives, rarely enough to stay short.
constexpr std::chrono::minutes kLineEvery(1);
// How often stopping is asked while the throttle sleeps.
constexpr std::chrono::milliseconds kStopPoll(100);
// A claim row expires 60 s after its last renewal; a wait renews it long
// before, so that no other run may take the agent over from a waiting one.
constexpr std::chrono::seconds kRenewEvery(20);

}  // namespace

PassThrottle::PassThrottle(DatabaseObjects& objects, const MigrationSettings& settings,
                           const FormatSettings& format, WaitReport report,
                           std::function<bool()> stopping)
    : objects_(objects),
      settings_(settings),
      format_(format),
      report_(std::move(report)),
      stopping_(std::move(stopping)),
      renewed_(Clock::now()) {
  Look();
}

void PassThrottle::WaitForLoad() {
  if (!Watching()) return;
  std::string why = Look();
  if (why.empty()) return;
  // The progress line shows the note only while the wait lasts.
  try {
    for (Clock::time_point next_line = Clock::now(); !why.empty();) {
      if (Clock::now() >= next_line) {
        WriteWaitingLine(why);
        next_line = Clock::now() + kLineEvery;
      }
      ShowOnProgress(why);
      Sleep(kLookEvery);
      if (stopping_()) break;
      why = Look();
    }
  } catch (...) {
    ShowOnProgress("");
    throw;
  }
  ShowOnProgress("");
}

void PassThrottle::Pause() {
  // The pass's write has just renewed the claim.
  renewed_ = Clock::now();
  Sleep(std::chrono::milliseconds(settings_.pause_ms));
}

std::string PassThrottle::Look() {
  LoadReading now = objects_.read()
                        .Run([this](LaneSession& session) {
                          return ReadLoad(session.connection, settings_.max_load);
                        })
                        .get();
  std::optional<LoadReading> before;
  if (last_connects_ == objects_.connects) before = std::move(last_);
  std::string why = LoadExcess(settings_.max_load, now, before);
  last_ = std::move(now);
  last_connects_ = objects_.connects;
  return why;
}

// A server without bounds to watch is looked at once a connect, which tells
// whether it is a Galera node.
bool PassThrottle::Watching() const {
  return !settings_.max_load.empty() || last_connects_ != objects_.connects ||
         (last_ && last_->paused_ns);
}

void PassThrottle::WriteWaitingLine(const std::string& why) {
  report_.write_line(FormatDateTimeText(TDateTime::Now(), format_) + "---->waiting: " + why);
}

void PassThrottle::ShowOnProgress(std::string why) {
  if (report_.progress != nullptr) report_.progress->SetWaiting(std::move(why), Clock::now());
}

void PassThrottle::Sleep(Clock::duration length) {
  const Clock::time_point end = Clock::now() + length;
  for (Clock::time_point now = Clock::now(); now < end && !stopping_(); now = Clock::now()) {
    KeepClaim(now);
    std::this_thread::sleep_for(std::min<Clock::duration>(kStopPoll, end - now));
  }
}

void PassThrottle::KeepClaim(Clock::time_point now) {
  if (now - renewed_ < kRenewEvery) return;
  objects_.write()
      .Run([this](LaneSession& session) { objects_.claim->Renew(session.claim); })
      .get();
  renewed_ = now;
}

}  // namespace grade_migrate
