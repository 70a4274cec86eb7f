// A folder of its own for the files of one test, removed with everything in
// it at the end.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_SCRATCH_FOLDER_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_SCRATCH_FOLDER_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace grade_migrate::testing {

class ScratchFolder {
 public:
  // Under TMPDIR, else /tmp. Throws std::runtime_error when it cannot be made.
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/gm-scratch.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of name in the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // The whole text of a file; empty when it cannot be read.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_SCRATCH_FOLDER_H_
