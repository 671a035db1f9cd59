#ifndef SHELL_HISTORY_FILE_H_
#define SHELL_HISTORY_FILE_H_

// The editor's history file, kept as dependably as the lines in it. Internal to the shell
// library; not installed, and built only with line editing.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct history;

namespace pelm_tools::internal {

// A history file in libedit's own format, so that other libedit programs read it too, shared
// with any number of other processes:
// - load() reads it whole into a history, where it is a regular file (a device could be read
//   without end) of at most 16 MiB with no line over 1 MiB; a file that is not there yet is an
//   empty history.
// - save() writes it anew without ever losing what it held: under a lock on "<path>.lock", it
//   reads the file as other processes have left it, adds the lines entered here since the last
//   save, keeps the newest kLines, writes them to a new file beside it, checking every write,
//   the flush to the disk and the close, and renames that over the file. A kill at any moment
//   leaves the old file or the new one whole; a failure (a full disk, a file size limit) leaves
//   the old one whole. A new file is readable by the user alone, as what was typed may be
//   private; an old file's mode is kept.
// Each gives the reason that the file could not be used, or an empty text.
class HistoryFile {
 public:
  static constexpr std::size_t kLines = 1000;
  static constexpr long long kLargestFile = 16 << 20;
  static constexpr std::size_t kLongestLine = 1 << 20;

  explicit HistoryFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  std::string load(struct history* lines) const;
  // `entered`: the lines entered here since the last save that succeeded, oldest first.
  std::string save(const std::vector<std::string>& entered) const;

 private:
  std::string path_;
};

}  // namespace pelm_tools::internal

#endif  // SHELL_HISTORY_FILE_H_
