#include "editor/history_file.h"

#include <fcntl.h>
#include <histedit.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

namespace pelm_tools::internal {

namespace {

// The first line of every file in libedit's format.
constexpr std::string_view kCookie = "_HiStOrY_V2_\n";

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
  explicit History(std::size_t size) : lines_(::history_init()) {
    if (lines_ != nullptr) {
      HistEvent event;
      ::history(lines_, &event, H_SETSIZE, static_cast<int>(size));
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

// Whether a line of `length` bytes on disk, its newline not counted, may be in a history file.
// One rule for reading and writing, so that nothing written is refused when read.
bool fitsInFile(std::size_t length) { return length <= HistoryFile::kLongestLine; }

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
      if (buffer[i] == '\n') {
        line = 0;
      } else if (!fitsInFile(++line)) {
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

// The lines of `text`, each without its newline; what follows the last newline is left out.
std::vector<std::string_view> linesIn(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Writes all of `bytes` to `file`: 0, or why not.
int writeFully(int file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(file, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

// Reads `size` bytes of `file` from `offset`: false where they could not all be read.
bool readAt(int file, off_t offset, std::size_t size, std::string& into) {
  into.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t now =
        ::pread(file, into.data() + got, size - got, offset + static_cast<off_t>(got));
    if (now < 0 && errno == EINTR) {
      continue;
    }
    if (now <= 0) {
      return false;
    }
    got += static_cast<std::size_t>(now);
  }
  return true;
}

// The lines `entered` as libedit writes them to a file, each without its newline; why they
// could not be made, or an empty text. libedit writes only to a file, so to one in memory.
std::string savedForms(const std::vector<std::string>& entered, std::vector<std::string>& forms) {
  const History lines(entered.size() + 1);
  if (lines.get() == nullptr) {
    return reasonOf(ENOMEM);
  }
  HistEvent event;
  for (const std::string& line : entered) {
    ::history(lines.get(), &event, H_ENTER, line.c_str());
  }
  const int memory = ::memfd_create("history", MFD_CLOEXEC);
  if (memory < 0) {
    return reasonOf(errno);
  }
  std::FILE* stream = ::fdopen(memory, "w+");
  if (stream == nullptr) {
    const int error = errno;
    ::close(memory);
    return reasonOf(error);
  }
  errno = 0;
  const bool wrote = ::history(lines.get(), &event, H_SAVE_FP, stream) >= 0 &&
                     std::fflush(stream) == 0 && std::ferror(stream) == 0;
  const int error = errno;
  struct stat status = {};
  std::string bytes;
  const bool read = wrote && ::fstat(memory, &status) == 0 &&
                    readAt(memory, 0, static_cast<std::size_t>(status.st_size), bytes);
  std::fclose(stream);
  if (!read) {
    return reasonOf(error);
  }
  std::string_view rest = bytes;
  if (rest.substr(0, kCookie.size()) == kCookie) {
    rest.remove_prefix(kCookie.size());
  }
  const std::vector<std::string_view> written = linesIn(rest);
  forms.assign(written.begin(), written.end());
  if (forms.size() != entered.size() || (!rest.empty() && rest.back() != '\n')) {
    return "not a history file";  // one line each, or libedit wrote what it does not read back
  }
  return {};
}

// Waits at most `wait` for the lock on `file`: 0, EWOULDBLOCK when it stayed held, or why not.
int lockWithin(int file, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
      return 0;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return errno;
    }
    if (std::chrono::steady_clock::now() >= until) {
      return EWOULDBLOCK;
    }
    const timespec pause = {0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// The offset just past the last newline of the first `size` bytes of `file`, or 0 where there
// is none; -1 where it could not be read.
off_t endOfLastLine(int file, off_t size) {
  std::string block;
  for (off_t end = size; end > 0;) {
    const off_t start = end > 65536 ? end - 65536 : 0;
    if (!readAt(file, start, static_cast<std::size_t>(end - start), block)) {
      return -1;
    }
    if (const std::size_t at = block.rfind('\n'); at != std::string::npos) {
      return start + static_cast<off_t>(at) + 1;
    }
    end = start;
  }
  return 0;
}

// Removes what a save killed while it trimmed left at `temporary`: only a regular file of this
// user's, never what another put there.
void clearLeftover(const std::string& temporary) {
  struct stat status = {};
  if (::lstat(temporary.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_uid == ::geteuid()) {
    ::unlink(temporary.c_str());
  }
}

// The file that `path` leads to through any symlinks, so that it is written and not the link.
std::string targetOf(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// The folder that holds `file`.
std::string folderOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? "." : file.substr(0, slash + 1);
}

// Flushes the folder of `file` to the disk, so that a rename in it lasts.
void syncFolderOf(const std::string& file) {
  const Descriptor opened(::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (opened.get() >= 0) {
    ::fsync(opened.get());
  }
}

// A file that root has just made at `target`, in a folder of another user's (a save through
// sudo that keeps HOME), given to that folder's owner and group: the history is the user's, who
// could not write it otherwise. Where that cannot be done, the file stays root's.
void giveToTheFoldersOwner(int file, const std::string& target) {
  struct stat folder = {};
  if (::geteuid() == 0 && ::stat(folderOf(target).c_str(), &folder) == 0 && folder.st_uid != 0) {
    (void)::fchown(file, folder.st_uid, folder.st_gid);
  }
}

// The lines of the open history file `file`, of `size` bytes, each without its newline and
// the first line left out, and `forms` after them: the newest kLines of them that fit in
// kLargestFile, as a whole new file. Lines that a load would refuse are left out.
bool trimmedFile(int file, off_t size, const std::vector<std::string>& forms, std::string& into) {
  std::string old;
  if (!readAt(file, 0, static_cast<std::size_t>(size), old)) {
    return false;
  }
  std::vector<std::string_view> lines =
      linesIn(std::string_view(old).substr(std::min(old.size(), kCookie.size())));
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](std::string_view line) { return !fitsInFile(line.size()); }),
              lines.end());
  lines.insert(lines.end(), forms.begin(), forms.end());
  std::size_t first = lines.size() > HistoryFile::kLines ? lines.size() - HistoryFile::kLines : 0;
  std::size_t bytes = kCookie.size();
  for (std::size_t i = first; i < lines.size(); ++i) {
    bytes += lines[i].size() + 1;
  }
  while (bytes > static_cast<std::size_t>(HistoryFile::kLargestFile)) {
    bytes -= lines[first++].size() + 1;
  }
  into.assign(kCookie);
  into.reserve(bytes);
  for (std::size_t i = first; i < lines.size(); ++i) {
    into.append(lines[i]).push_back('\n');
  }
  return true;
}

// Writes `bytes` to `temporary` with the owner, group and mode of `old`, flushes it to the disk
// and renames it over `target`: 0, or why not (the temporary file then removed).
int replaceWith(const std::string& target, const std::string& temporary, const struct stat& old,
                std::string_view bytes) {
  clearLeftover(temporary);
  const int file =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) {
    return errno;
  }
  int error = 0;
  if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(file, old.st_uid, old.st_gid) != 0) {
    error = errno;  // the file would change hands: not trimmed
  } else if (::fchmod(file, old.st_mode & 07777) != 0) {
    error = errno;
  } else if ((error = writeFully(file, bytes)) == 0 && ::fsync(file) != 0) {
    error = errno;
  }
  if (::close(file) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  syncFolderOf(target);
  return 0;
}

}  // namespace

std::string HistoryFile::load(struct history* lines) const { return loadInto(lines, path_); }

HistoryFile::Saved HistoryFile::save(const std::vector<std::string>& entered) {
  Saved saved;
  std::vector<std::string> forms;
  if (std::string reason = savedForms(entered, forms); !reason.empty()) {
    saved.failure = std::move(reason);
    return saved;
  }
  std::vector<std::string> kept;
  for (std::string& form : forms) {
    if (fitsInFile(form.size())) {
      kept.push_back(std::move(form));
    } else {
      ++saved.leftOut;
    }
  }
  if (kept.empty()) {
    return saved;
  }
  // The file the path names now: one that a trim replaces while this save waits for the lock
  // is opened again.
  for (int attempt = 0;; ++attempt) {
    struct stat before = {};
    const bool existed = ::stat(path_.c_str(), &before) == 0;
    const Descriptor file(::open(
        path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    struct stat status = {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
      saved.failure = reasonOf(errno);
      return saved;
    }
    if (!existed) {
      giveToTheFoldersOwner(file.get(), targetOf(path_));
    }
    if (!S_ISREG(status.st_mode)) {
      saved.failure = "not a regular file";
      return saved;
    }
    if (const int error = lockWithin(file.get(), kLockWait); error != 0) {
      saved.busy = error == EWOULDBLOCK;
      saved.failure = saved.busy ? std::string() : reasonOf(error);
      return saved;
    }
    struct stat named = {};
    if (::fstat(file.get(), &status) != 0) {
      saved.failure = reasonOf(errno);
      return saved;
    }
    if (::stat(path_.c_str(), &named) != 0 || named.st_ino != status.st_ino ||
        named.st_dev != status.st_dev) {
      if (attempt < 8) {
        continue;
      }
      saved.busy = true;
      return saved;
    }
    const std::string target = targetOf(path_);
    const std::string temporary = target + ".saving";
    if (!clearedLeftover_) {
      clearLeftover(temporary);  // under the lock, so no save is using it
      clearedLeftover_ = true;
    }
    // A file begun by another program is not made a history; a last line that a killed save
    // left without its newline is cut off, as it was never saved whole.
    off_t size = status.st_size;
    std::string head;
    if (size > 0 &&
        (!readAt(file.get(), 0, std::min(static_cast<std::size_t>(size), kCookie.size()), head) ||
         head != kCookie)) {
      saved.failure = "not a history file";
      return saved;
    }
    if (size > kLargestFile) {
      saved.failure = "larger than 16 MiB";
      return saved;
    }
    if (std::string last; size > 0 && readAt(file.get(), size - 1, 1, last) && last != "\n") {
      const off_t end = endOfLastLine(file.get(), size);
      if (end < static_cast<off_t>(kCookie.size()) || ::ftruncate(file.get(), end) != 0) {
        saved.failure = end < 0 ? reasonOf(errno) : "not a history file";
        return saved;
      }
      size = end;
    }
    // The lines in the file: counted whole once, then only what others appended since.
    const bool sameFile = counted_.st_ino == status.st_ino && counted_.st_dev == status.st_dev;
    const off_t from = sameFile && sizeCounted_ <= size ? sizeCounted_ : 0;
    std::string added;
    if (!readAt(file.get(), from, static_cast<std::size_t>(size - from), added)) {
      saved.failure = reasonOf(errno);
      return saved;
    }
    linesInFile_ = (from == 0 ? 0 : linesInFile_) +
                   static_cast<std::size_t>(std::count(added.begin(), added.end(), '\n'));
    std::string bytes = size == 0 ? std::string(kCookie) : std::string();
    for (const std::string& form : kept) {
      bytes.append(form).push_back('\n');
    }
    const bool tooLarge = size + static_cast<off_t>(bytes.size()) > kLargestFile;
    if (tooLarge || (!cannotTrim_ && linesInFile_ + kept.size() > 2 * kLines)) {
      std::string trimmed;
      if (!trimmedFile(file.get(), size, kept, trimmed)) {
        saved.failure = reasonOf(errno);
        return saved;
      }
      const int error = replaceWith(target, temporary, status, trimmed);
      if (error == 0) {
        sizeCounted_ = -1;  // a new file, counted at the next save
        return saved;
      }
      if (tooLarge) {
        saved.failure = reasonOf(error);  // neither trimmed nor able to grow
        return saved;
      }
      // Not trimmed (a read-only folder, an owner that cannot be kept): appended to instead,
      // and not tried again until the file would outgrow its limit.
      cannotTrim_ = true;
    }
    if (const int error = writeFully(file.get(), bytes);
        error != 0 || ::fdatasync(file.get()) != 0) {
      saved.failure = reasonOf(error != 0 ? error : errno);
      // What did not all reach the file is cut off again, so a later load reads the old file.
      ::ftruncate(file.get(), size);
      return saved;
    }
    linesInFile_ += (size == 0 ? 1 : 0) + kept.size();
    counted_ = status;
    sizeCounted_ = size + static_cast<off_t>(bytes.size());
    return saved;
  }
}

}  // namespace pelm_tools::internal
