#ifndef SHELL_HISTORY_FILE_H_
#define SHELL_HISTORY_FILE_H_

// The editor's history file, kept as dependably as the lines in it. Internal to the shell
// library; not installed, and built only with line editing.

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct history;

namespace pelm_tools::internal {

// A history file in libedit's own format, so that other libedit programs read it too, shared
// with any number of other processes, and kept where the user keeps it:
// - load() reads it whole into a history, where it is a regular file (a device could be read
//   without end) of at most 16 MiB with no line over 1 MiB; a file that is not there yet is an
//   empty history.
// - save() appends the lines entered here since the last save to the end of the file, in one
//   write under a lock on the file, and checks that write and its flush to the disk; a failed
//   write is cut off again, so the file is left as it was. The file is written where the path
//   leads, through symlinks, and keeps its owner, group and mode; a new file is the user's
//   alone, as what was typed may be private (one that root makes in a folder of another user's
//   is given to that user, as a save through sudo keeping HOME makes it). A file that this process
//   may not write is not written (the save fails), even where the folder would let it be replaced.
// - The file is rewritten only to trim it: when it holds about twice kLines lines or would grow
//   past 16 MiB, the newest lines that fit are written to "<file>.saving" beside the file the
//   path leads to, given the old file's owner, group and mode, flushed to the disk, and renamed
//   over it. A kill at any moment leaves the old file or the new one whole, and at most that one
//   temporary file, which the next save clears. Where the new file cannot be made (a read-only
//   folder) or given the old owner, the file is appended to untrimmed while it stays under
//   16 MiB.
// - What load() would refuse is never written: the limits apply to the bytes on disk, so a line
//   whose saved form (libedit escapes blanks and controls, up to four bytes a byte) is longer
//   than 1 MiB is left out of the file, and counted as such.
// - A process that holds the lock longer than kLockWait (one stopped during its save) makes a
//   save busy: nothing is written, and the lines are for a later save.
class HistoryFile {
 public:
  static constexpr std::size_t kLines = 1000;
  static constexpr long long kLargestFile = 16 << 20;
  static constexpr std::size_t kLongestLine = 1 << 20;
  static constexpr std::chrono::milliseconds kLockWait{500};

  // What save() did.
  struct Saved {
    bool busy = false;        // the lock was held past kLockWait: nothing written, try later
    std::string failure;      // why the file cannot be used; empty when saved or busy
    std::size_t leftOut = 0;  // lines saved as too long to keep, left out of the file
    bool ok() const { return !busy && failure.empty(); }
  };

  explicit HistoryFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // Why the file could not be read, or an empty text.
  std::string load(struct history* lines) const;
  // `entered`: the lines entered here since the last save that wrote them, oldest first.
  Saved save(const std::vector<std::string>& entered);

 private:
  std::string path_;
  // The lines in the file when this process last saved to it, and which file that was.
  std::size_t linesInFile_ = 0;
  struct stat counted_ = {};
  off_t sizeCounted_ = -1;   // none counted yet
  bool cannotTrim_ = false;  // a trim failed: the file is appended to until it is too large
  bool clearedLeftover_ = false;
};

}  // namespace pelm_tools::internal

#endif  // SHELL_HISTORY_FILE_H_
