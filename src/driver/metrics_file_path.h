// Where the metrics file goes: its path with the symbolic links followed,
// and whether what stands there may be replaced by a new file.
#ifndef GRADE_MIGRATE_DRIVER_METRICS_FILE_PATH_H_
#define GRADE_MIGRATE_DRIVER_METRICS_FILE_PATH_H_

#include <string>
#include <system_error>

namespace grade_migrate {

// The error for a path where a device, a FIFO or a socket stands: renaming
// a file over it would take it away from everyone else who uses it.
std::error_code NotARegularFile();

// The path of the file that path names, when not a link itself.
struct FollowedPath {
  std::string path;
  std::error_code error;  // set when there is no such path; path is empty then
};

// Follows path's links, a chain of them too, each relative target taken from
// the folder of its link, up to the file they name; for a link that names
// nothing yet, the path where that file would be. Only the last component
// is followed here (the system follows the ones before it); after 40 links
// the error is ELOOP, else that of lstat or readlink (ENOENT aside).
FollowedPath FollowLinks(const std::string& path);

// Why path may not be replaced by a new regular file: EISDIR for a folder,
// NotARegularFile() for a link or anything else that is not a regular file,
// or lstat's error; none when a regular file or nothing stands there.
std::error_code CheckReplaceable(const std::string& path);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DRIVER_METRICS_FILE_PATH_H_
