// The metrics file's replacement on disk: a link is followed and stays,
// anything that is no regular file is left alone.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "driver/run_metrics.h"
#include "operations/run_metrics_fixtures.h"
#include "support/scratch_folder.h"

namespace grade_migrate {
namespace {

// What stands in the folder before a run: its name in the folder, its type
// (S_IFREG, S_IFLNK, S_IFIFO, S_IFDIR or S_IFSOCK) and a link's target, where
// a leading "$" stands for the folder.
struct Node {
  std::string name;
  mode_t type;
  std::string target;
};

// A unix socket's node at path, which stays when its socket is closed.
void MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path) << path;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  close(fd);
}

std::string LinkTarget(const Node& node, const std::string& folder) {
  return node.target[0] == '$' ? folder + node.target.substr(1) : node.target;
}

void MakeNode(const Node& node, const std::string& folder, const std::string& text) {
  const std::string path = folder + "/" + node.name;
  switch (node.type) {
    case S_IFREG:
      std::ofstream(path) << text;
      break;
    case S_IFLNK:
      std::filesystem::create_symlink(LinkTarget(node, folder), path);
      break;
    case S_IFIFO:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
      break;
    case S_IFDIR:
      std::filesystem::create_directory(path);
      break;
    case S_IFSOCK:
      MakeSocket(path);
      break;
  }
}

mode_t NodeType(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// A failed run of agent "a" at the metrics path, grade_migrate.prom, with
// what stands in the folder before it: the file the text goes to, or the
// reason it fails. Every node stays of its type, a link with its target, and
// a file that is not the one written keeps its text.
TEST_F(WriteRunMetricsTest, FollowsLinksAndLeavesWhatIsNoFileAlone) {
  const std::string kPath = "grade_migrate.prom";
  struct Case {
    const char* name;
    std::vector<Node> before;
    std::string written;  // in the folder; "" for none
    std::string reason;   // of the failure; "" for none
  } cases[] = {
      {"nothing", {}, kPath, ""},
      {"a regular file", {{kPath, S_IFREG, ""}}, kPath, ""},
      {"a link to a file",
       {{"real.prom", S_IFREG, ""}, {kPath, S_IFLNK, "$/real.prom"}},
       "real.prom",
       ""},
      {"a relative link into a folder",
       {{"sub", S_IFDIR, ""}, {"sub/real.prom", S_IFREG, ""}, {kPath, S_IFLNK, "sub/real.prom"}},
       "sub/real.prom",
       ""},
      {"a chain, its last link relative to its own folder",
       {{"sub", S_IFDIR, ""},
        {"real.prom", S_IFREG, ""},
        {"sub/link", S_IFLNK, "../real.prom"},
        {kPath, S_IFLNK, "$/sub/link"}},
       "real.prom",
       ""},
      {"a dangling link",
       {{"sub", S_IFDIR, ""}, {kPath, S_IFLNK, "sub/new.prom"}},
       "sub/new.prom",
       ""},
      {"a dangling link into no folder",
       {{kPath, S_IFLNK, "missing/new.prom"}},
       "",
       "No such file or directory"},
      {"a loop of links",
       {{kPath, S_IFLNK, "other"}, {"other", S_IFLNK, kPath}},
       "",
       "Too many levels of symbolic links"},
      {"a FIFO", {{kPath, S_IFIFO, ""}}, "", "not a regular file"},
      {"a socket", {{kPath, S_IFSOCK, ""}}, "", "not a regular file"},
      {"a folder", {{kPath, S_IFDIR, ""}}, "", "Is a directory"},
      {"a link to a FIFO",
       {{"fifo", S_IFIFO, ""}, {kPath, S_IFLNK, "fifo"}},
       "",
       "not a regular file"},
      {"a link to a folder", {{"sub", S_IFDIR, ""}, {kPath, S_IFLNK, "sub"}}, "", "Is a directory"},
  };
  const std::string old_text = MetricsText(Outcome("a", 0), 1714990000.5);
  const std::string& dir = folder().path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Node& node : c.before) MakeNode(node, dir, old_text);
    try {
      WriteRunMetrics(Path(), Outcome("a", 1));
      EXPECT_EQ(c.reason, "") << "no failure";
    } catch (const std::system_error& failure) {
      EXPECT_EQ(failure.what(), "cannot write the metrics file '" + Path() + "': " + c.reason);
    }
    bool replaced = false;
    for (const Node& node : c.before) {
      const std::string path = dir + "/" + node.name;
      EXPECT_EQ(NodeType(path), node.type) << node.name;
      std::error_code not_a_link;
      if (node.type == S_IFLNK) {
        EXPECT_EQ(std::filesystem::read_symlink(path, not_a_link), LinkTarget(node, dir));
      }
      if (node.name == c.written) {
        replaced = true;
      } else if (node.type == S_IFREG) {
        EXPECT_EQ(ScratchFolder::Read(path), old_text) << node.name;
      }
    }
    if (!c.written.empty()) {
      EXPECT_EQ(NodeType(dir + "/" + c.written), S_IFREG);
      EXPECT_EQ(ScratchFolder::Read(dir + "/" + c.written),
                MetricsText(Outcome("a", 1), replaced ? 1714990000.5 : 0));
    }
    EXPECT_EQ(LeftBehind(), std::vector<std::string>());
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::filesystem::remove_all(entry.path());
    }
  }
}

// Linux's bound: a chain of 40 links is followed, one of 41 is refused.
TEST_F(WriteRunMetricsTest, FollowsAChainOfUpToFortyLinks) {
  for (const int links : {40, 41}) {
    const std::string file = folder() / ("end" + std::to_string(links));
    std::string next = file;
    for (int i = 0; i < links; ++i) {
      const std::string link =
          folder() / ("link" + std::to_string(links) + "." + std::to_string(i));
      std::filesystem::create_symlink(next, link);
      next = link;
    }
    try {
      WriteRunMetrics(next, Outcome("a", 0));
      EXPECT_EQ(links, 40);
      EXPECT_EQ(ScratchFolder::Read(file), MetricsText(Outcome("a", 0), 1715000000.25));
    } catch (const std::system_error& failure) {
      EXPECT_EQ(links, 41);
      EXPECT_EQ(failure.code(), std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
  }
}

// The machine's /dev/null stays its device, named or linked to (as root too,
// who may write in /dev).
TEST_F(WriteRunMetricsTest, TheNullDeviceStaysADevice) {
  ASSERT_EQ(NodeType("/dev/null"), S_IFCHR);
  const std::string link = folder() / "null.prom";
  std::filesystem::create_symlink("/dev/null", link);
  for (const std::string& path : {std::string("/dev/null"), link}) {
    try {
      WriteRunMetrics(path, Outcome("a", 0));
      ADD_FAILURE() << path << ": no failure";
    } catch (const std::system_error& failure) {
      EXPECT_EQ(failure.what(), "cannot write the metrics file '" + path + "': not a regular file");
    }
    EXPECT_EQ(NodeType("/dev/null"), S_IFCHR) << path;
  }
  EXPECT_EQ(NodeType(link), S_IFLNK);
}

}  // namespace
}  // namespace grade_migrate
