#include "launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "server_watch.h"

namespace pelm_tools {

namespace {

// The file that the interpreter will run for `name`: the first executable regular file of that
// name along PATH (dash's own default where PATH is unset), found the way the interpreter finds
// it, into `found`. False when there is none. Only watched, never run by the launcher itself.
bool findAlongPath(std::string_view name, char (&found)[PATH_MAX]) {
  const char* path = std::getenv("PATH");
  std::string_view rest =
      path != nullptr ? path : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  for (;;) {
    const std::size_t colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    if (folder.empty()) {
      folder = ".";  // an empty entry is the working directory
    }
    const int length =
        std::snprintf(found, sizeof found, "%.*s/%.*s", static_cast<int>(folder.size()),
                      folder.data(), static_cast<int>(name.size()), name.data());
    struct stat status = {};
    if (length > 0 && static_cast<std::size_t>(length) < sizeof found &&
        ::stat(found, &status) == 0 && S_ISREG(status.st_mode) && ::access(found, X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) {
      return false;
    }
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

int launchServer() {
  char java[PATH_MAX];
  const bool javaFound = findAlongPath("java", java);
  int result = 0;
  int error = 0;
  {
    internal::ServerWatch watch(serverCommand, javaFound ? java : nullptr);
    errno = 0;
    result = std::system(serverCommand);
    error = errno;
    if (!commandNotStarted(result, error) || error == ECHILD) {
      result = watch.serverStatus(result, error);
    }
  }
  if (commandNotStarted(result, error)) {
    char message[512];
    if (error != 0) {
      std::snprintf(message, sizeof message, "launcher: cannot run %s: %s\n", serverCommand,
                    std::strerror(error));
    } else {
      std::snprintf(message, sizeof message, "launcher: cannot run %s\n", serverCommand);
    }
    std::fputs(message, stderr);  // one piece: one write to the unbuffered stream
  }
  return exitStatusFor(result, error);
}

}  // namespace pelm_tools
