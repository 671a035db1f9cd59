#include "editor/history_file.h"

#include <fcntl.h>
#include <histedit.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pelm_tools::internal {

namespace {

std::string reasonOf(int error) { return std::strerror(error != 0 ? error : EIO); }

// Closes a descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// A history of libedit's that ends with its owner.
class History {
 public:
  History() : lines_(::history_init()) {
    if (lines_ != nullptr) {
      HistEvent event;
      ::history(lines_, &event, H_SETSIZE, static_cast<int>(HistoryFile::kLines));
    }
  }
  ~History() {
    if (lines_ != nullptr) {
      ::history_end(lines_);
    }
  }
  History(const History&) = delete;
  History& operator=(const History&) = delete;
  struct history* get() const {
    return lines_;
  }

 private:
  struct history* lines_;
};

// Whether the open file `file` may be read as a history: why not, or an empty text. `empty`:
// it holds nothing, which is an empty history too.
std::string checkReadable(int file, bool& empty) {
  struct stat status = {};
  if (::fstat(file, &status) != 0) {
    return reasonOf(errno);
  }
  empty = status.st_size == 0;
  if (!S_ISREG(status.st_mode)) {
    return "not a regular file";
  }
  if (status.st_size > HistoryFile::kLargestFile) {
    return "larger than 16 MiB";
  }
  // The longest line, without holding the file.
  char buffer[64 * 1024];
  std::size_t line = 0;
  for (;;) {
    const ssize_t got = ::read(file, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return reasonOf(errno);
    }
    if (got == 0) {
      return {};
    }
    for (ssize_t i = 0; i < got; ++i) {
      line = buffer[i] == '\n' ? 0 : line + 1;
      if (line > HistoryFile::kLongestLine) {
        return "holds a line longer than 1 MiB";
      }
    }
  }
}

// Reads the file at `path` into `lines`, where it is there: why it could not, or an empty text.
std::string loadInto(struct history* lines, const std::string& path) {
  // Without waiting on a FIFO.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    return errno == ENOENT ? std::string() : reasonOf(errno);
  }
  bool empty = false;
  if (std::string reason = checkReadable(file.get(), empty); !reason.empty() || empty) {
    return reason;
  }
  HistEvent event;
  const std::string opened = "/dev/fd/" + std::to_string(file.get());
  if (::lseek(file.get(), 0, SEEK_SET) != 0 ||
      ::history(lines, &event, H_LOAD, opened.c_str()) < 0) {
    return "not a history file";
  }
  return {};
}

// Writes `lines` to the new file `file`, to its end on the disk, and closes it.
std::string writeAll(struct history* lines, int file) {
  std::FILE* stream = ::fdopen(file, "w");
  if (stream == nullptr) {
    const int error = errno;
    ::close(file);
    return reasonOf(error);
  }
  // libedit writes through stdio and says nothing of a failed write: the stream's error flag
  // and the flush do.
  errno = 0;
  HistEvent event;
  int error = 0;
  if (::history(lines, &event, H_SAVE_FP, stream) < 0 || std::fflush(stream) != 0 ||
      std::ferror(stream) != 0) {
    error = errno != 0 ? errno : EIO;
  } else if (::fsync(file) != 0) {
    error = errno;
  }
  if (std::fclose(stream) != 0 && error == 0) {
    error = errno != 0 ? errno : EIO;
  }
  return error != 0 ? reasonOf(error) : std::string();
}

}  // namespace

std::string HistoryFile::load(struct history* lines) const { return loadInto(lines, path_); }

std::string HistoryFile::save(const std::vector<std::string>& entered) const {
  // What the file holds is saved by whoever holds the lock; a lock file of its own, since the
  // history file itself is replaced on every save.
  const Descriptor lock(
      ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) {
    return reasonOf(errno);
  }
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return reasonOf(errno);
    }
  }
  const History merged;
  if (merged.get() == nullptr) {
    return reasonOf(ENOMEM);
  }
  if (std::string reason = loadInto(merged.get(), path_); !reason.empty()) {
    return reason;
  }
  HistEvent event;
  for (const std::string& line : entered) {
    ::history(merged.get(), &event, H_ENTER, line.c_str());
  }
  // The new file beside the old.
  std::string temporary = path_ + ".XXXXXX";
  const int file = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (file < 0) {
    return reasonOf(errno);
  }
  std::string reason = writeAll(merged.get(), file);
  // libedit makes what it saves the user's alone; an old file keeps the mode it has.
  struct stat old = {};
  if (reason.empty() && ::stat(path_.c_str(), &old) == 0 &&
      ::chmod(temporary.c_str(), old.st_mode & 07777) != 0) {
    reason = reasonOf(errno);
  }
  if (reason.empty() && ::rename(temporary.c_str(), path_.c_str()) != 0) {
    reason = reasonOf(errno);
  }
  if (!reason.empty()) {
    ::unlink(temporary.c_str());
  }
  return reason;
}

}  // namespace pelm_tools::internal
