#include "db/session/database_connection.h"

#include <chrono>
#include <exception>
#include <string_view>

#include "db/session/session_setup.h"
#include "db/session/task_thread.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// ODBC's quoting of an attribute value: braces around a value holding ";",
// "{" or "}", with "}" doubled, so such a password connects as typed.
std::string OdbcValue(const std::string& value) {
  if (value.find_first_of(";{}") == std::string::npos) return value;
  std::string quoted = "{";
  for (char c : value) {
    quoted.push_back(c);
    if (c == '}') quoted.push_back('}');
  }
  return quoted + "}";
}

// A double quote inside the quoted Extended Properties is doubled.
std::string DoubleQuotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

// Opens connection to entry index of the settings' servers.
void OpenServer(TADOConnection& connection, const MigrationSettings& settings, size_t index) {
  MigrationSettings one = settings;
  one.server = settings.servers[index].host;
  one.port = settings.servers[index].port;
  connection.SetConnectionString(BuildConnectionString(one));
  connection.Open();
}

// Opens the connection to the first server of the list that answers, from
// the one at index first on and around; index is left at that server.
// Throws the failure of the first one tried when none answers.
void OpenFirstAnswering(TADOConnection& connection, const MigrationSettings& settings,
                        size_t& index) {
  std::exception_ptr first_failure;
  for (size_t tried = 0; tried < settings.servers.size(); ++tried) {
    size_t candidate = (index + tried) % settings.servers.size();
    try {
      OpenServer(connection, settings, candidate);
      index = candidate;
      return;
    } catch (const EDatabaseError&) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  std::rethrow_exception(first_failure);
}

std::string FewerLanesLine(size_t open, const EDatabaseError& refusal) {
  return "going on with " + std::to_string(open) + (open == 1 ? " connection" : " connections") +
         ": " + refusal.ClassName() + ": " + refusal.what();
}

void CloseLane(Lane& lane) {
  lane.Run([](LaneSession& session) {
        session.Attach(false);
        session.connection.Close();
        session.id.reset();
      })
      .get();
}

void CloseLanes(DatabaseObjects& objects) {
  for (const std::unique_ptr<Lane>& lane : objects.lanes) CloseLane(*lane);
  objects.open_lanes = 0;
}

// Opens the read lane on the first server that answers and the others on
// the same one, one after the other: this connector's connect is not safe to
// run on two threads at once. Stops early where the server refuses one for
// their number.
void OpenLanes(DatabaseObjects& objects, const MigrationSettings& settings) {
  objects.read()
      .Run([&](LaneSession& s) { OpenFirstAnswering(s.connection, settings, objects.server); })
      .get();
  objects.open_lanes = 1;
  objects.fewer_lanes.clear();
  for (size_t i = 1; i < objects.lanes.size(); ++i) {
    try {
      objects.lanes[i]
          ->Run([&](LaneSession& s) { OpenServer(s.connection, settings, objects.server); })
          .get();
      objects.open_lanes = i + 1;
    } catch (const EDatabaseError& failure) {
      if (!ConnectionLimitReached(failure)) throw;
      objects.fewer_lanes = FewerLanesLine(i, failure);
      return;
    }
  }
}

// A lock that the run's ended writing session held goes once the server has
// ended it; this is how long the claim waits for that.
constexpr std::chrono::seconds kEndedSessionWait{10};

// Makes every open lane's session ready at once, each on its own thread; the
// write lane also ends the sessions of ended and takes the claim.
void PrepareLanes(DatabaseObjects& objects, const EndedSessions& ended) {
  Lane& write = objects.write();
  TaskResult<void> writing = write.Run([&](LaneSession& s) {
    const bool on_cluster = PrepareSession(s);
    const bool ended_some = EndSessions(s, ended, objects.server);
    objects.claim->Take(s.connection, on_cluster,
                        ended_some ? kEndedSessionWait : std::chrono::seconds(0));
  });
  std::vector<TaskResult<bool>> others;
  for (size_t i = 0; i < objects.open_lanes; ++i) {
    if (objects.lanes[i].get() == &write) continue;
    others.push_back(objects.lanes[i]->Run([](LaneSession& s) { return PrepareSession(s); }));
  }
  for (TaskResult<bool>& other : others) other.get();
  writing.get();
}

void AttachLanes(DatabaseObjects& objects) {
  for (size_t i = 0; i < objects.open_lanes; ++i) {
    objects.lanes[i]->Run([](LaneSession& s) { s.Attach(true); }).get();
  }
}

void Connect(DatabaseObjects& objects, const MigrationSettings& settings,
             const EndedSessions& ended) {
  if (!objects.claim) objects.claim = std::make_unique<AgentClaim>(settings.agent_identifier);
  try {
    OpenLanes(objects, settings);
    AttachLanes(objects);
    PrepareLanes(objects, ended);
  } catch (...) {
    CloseLanes(objects);
    throw;
  }
  ++objects.connects;
}

// The sessions the lanes hold now, for a reconnect to end.
EndedSessions SessionsOf(DatabaseObjects& objects) {
  EndedSessions ended;
  ended.server = objects.server;
  for (const std::unique_ptr<Lane>& lane : objects.lanes) {
    lane->Run([&ended](LaneSession& s) {
          if (!s.id) return;
          ended.ids.push_back(*s.id);
          ended.server_start = s.server_start;
        })
        .get();
  }
  return ended;
}

}  // namespace

std::string BuildConnectionString(const MigrationSettings& settings) {
  std::string attributes =
      "DSN=" + OdbcValue(settings.dsn) + ";DESCRIPTION=" + OdbcValue(settings.description) +
      ";SERVER=" + OdbcValue(settings.server) + ";UID=" + OdbcValue(settings.uid) +
      ";PWD=" + OdbcValue(settings.pwd) + ";DATABASE=" + OdbcValue(settings.database) +
      ";PORT=" + OdbcValue(settings.port);
  return "Provider=" + settings.provider +
         ";Password=;Persist Security Info=True;User ID=;Extended Properties=\"" +
         DoubleQuotes(attributes) + "\";Initial Catalog=";
}

DatabaseObjects CreateDatabaseObjects(const MigrationSettings& settings) {
  DatabaseObjects objects;
  for (int32_t i = 0; i < settings.connections; ++i) {
    objects.lanes.push_back(std::make_unique<Lane>());
  }
  return objects;
}

void ConnectDatabase(DatabaseObjects& objects, const MigrationSettings& settings) {
  objects.server = 0;
  Connect(objects, settings, {});
}

void ReconnectDatabase(DatabaseObjects& objects, const MigrationSettings& settings) {
  EndedSessions ended = SessionsOf(objects);
  CloseLanes(objects);
  Connect(objects, settings, ended);
}

bool ConnectionLimitReached(const Exception& failure) {
  const std::string_view message = failure.what();
  return message.find("max_user_connections") != std::string_view::npos ||
         message.find("Too many connections") != std::string_view::npos;
}

bool FateUnknown(const EOleException& failure) {
  const std::string& state = failure.sql_state();
  return state.rfind("08", 0) == 0 || state.rfind("HYT", 0) == 0 || state.rfind("40", 0) == 0 ||
         state == "70100" || state == "HY018";
}

bool LostConnection(const Exception& failure) {
  if (const auto* ole = dynamic_cast<const EOleException*>(&failure)) {
    if (ole->sql_state().rfind("08", 0) == 0) return true;
  }
  std::string_view message = failure.what();
  return message.find("gone away") != std::string_view::npos ||
         message.find("Lost connection") != std::string_view::npos ||
         message.find("Connection is not open") != std::string_view::npos;
}

void ReleaseDatabaseObjects(DatabaseObjects& objects) noexcept {
  if (objects.claim && objects.open_lanes > 0) {
    objects.write().Run([&objects](LaneSession& s) { objects.claim->Release(s.connection); }).get();
  }
  objects.claim.reset();
  objects.lanes.clear();
  objects.open_lanes = 0;
}

}  // namespace grade_migrate
