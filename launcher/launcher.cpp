#include "launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "server_watch.h"

namespace pelm_tools {

namespace {

// The file that the interpreter will run for `name`: the first executable regular file of that
// name along PATH (dash's own default where PATH is unset), found the way the interpreter finds
// it. Empty when there is none. Only watched, never run by the launcher itself.
std::string findAlongPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest =
      path != nullptr ? path : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  for (;;) {
    const std::size_t colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    if (folder.empty()) {
      folder = ".";  // an empty entry is the working directory
    }
    char candidate[PATH_MAX];
    const int length =
        std::snprintf(candidate, sizeof candidate, "%.*s/%.*s", static_cast<int>(folder.size()),
                      folder.data(), static_cast<int>(name.size()), name.data());
    struct stat status = {};
    if (length > 0 && static_cast<std::size_t>(length) < sizeof candidate &&
        ::stat(candidate, &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(candidate, X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) {
      return {};
    }
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

int launchServer() {
  const std::string java = findAlongPath("java");
  int result = 0;
  int error = 0;
  {
    internal::ServerWatch watch(serverCommand, java.empty() ? nullptr : java.c_str());
    errno = 0;
    result = std::system(serverCommand);
    error = errno;
    if (!commandNotStarted(result, error)) {
      result = watch.serverStatus(result);
      error = 0;
    }
  }
  if (commandNotStarted(result, error)) {
    std::string message = std::string("launcher: cannot run ") + serverCommand;
    if (error != 0) {
      message += ": ";
      message += std::strerror(error);
    }
    message += '\n';
    std::cerr << message;  // one piece: one write to the unbuffered stream
  }
  return exitStatusFor(result, error);
}

}  // namespace pelm_tools
