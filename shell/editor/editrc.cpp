/*
 * Finds the user's editrc through the environment, opens it once, checks the open descriptor and
 * has libedit source that same descriptor, so that the file checked is the file read.
 */
#include "editor/editrc.h"

#include <fcntl.h>
#include <histedit.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pelm_tools::internal {

namespace {

constexpr off_t kLargestSettings = 1 << 20;  // an editrc larger than this is not read

}  // namespace

std::string sourceEditorSettings(editline* editor) {
  std::string path;
  // An empty EDITRC counts as unset, and HOME is tried next.
  if (const char* named = std::getenv("EDITRC"); named != nullptr && *named != '\0') {
    path = named;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    path = std::string(home) + "/.editrc";
  } else {
    return {};
  }
  // With O_NONBLOCK, opening a FIFO that has no writer returns at once, and the type check below
  // then refuses it.
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) {
    // No settings of the user's: the defaults.
    return errno == ENOENT
               ? std::string()
               : "ignoring the editor settings in '" + path + "': " + std::strerror(errno);
  }
  std::string reason;
  struct stat status = {};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = "ignoring the editor settings in '" + path + "': not a regular file";
  } else if (status.st_size > kLargestSettings) {
    reason = "ignoring the editor settings in '" + path + "': larger than 1 MiB";
  } else {
    // Descriptor 5 gives "/dev/fd/5", so it must stay open until el_source returns.
    const std::string opened = "/dev/fd/" + std::to_string(file);
    ::el_source(editor, opened.c_str());
  }
  ::close(file);
  return reason;
}

}  // namespace pelm_tools::internal
