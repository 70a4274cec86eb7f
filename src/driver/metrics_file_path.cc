#include "driver/metrics_file_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace grade_migrate {
namespace {

// Linux's own bound on the links of one path lookup.
constexpr int kMaxLinks = 40;

class MetricsFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "metrics file"; }
  std::string message(int) const override { return "not a regular file"; }
};

// The target of the link at path; empty with error set when it cannot be read.
std::string ReadLink(const std::string& path, std::error_code& error) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      error.assign(errno, std::generic_category());
      return "";
    }
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

std::error_code NotARegularFile() {
  static const MetricsFileCategory category;
  return {1, category};
}

FollowedPath FollowLinks(const std::string& path) {
  std::string current = path;
  for (int links = 0;; ++links) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return {current, {}};
      return {"", {errno, std::generic_category()}};
    }
    if (!S_ISLNK(status.st_mode)) return {current, {}};
    if (links == kMaxLinks) return {"", {ELOOP, std::generic_category()}};
    std::error_code error;
    const std::filesystem::path target = ReadLink(current, error);
    if (error) return {"", error};
    // Joined, not normalized: the system then takes a ".." after a linked
    // folder from where that folder really is, as the target means it.
    current = target.is_absolute()
                  ? target.string()
                  : (std::filesystem::path(current).parent_path() / target).string();
  }
}

std::error_code CheckReplaceable(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? std::error_code() : std::error_code(errno, std::generic_category());
  }
  if (S_ISREG(status.st_mode)) return {};
  if (S_ISDIR(status.st_mode)) return {EISDIR, std::generic_category()};
  return NotARegularFile();
}

}  // namespace grade_migrate
