/*
 * Answers each query by reading the kernel's text files under /proc afresh, so a result is a
 * snapshot. Parent and state come from the stat line, signal masks from the status text.
 * Unreadable files count as empty, giving no match, '\0' or 0.
 */
#include "proc.h"

#include <dirent.h>

#include <sstream>
#include <string>

#include "process.h"

namespace testsupport {

namespace {

// The fields of /proc/PID/stat after the command, which may hold blanks and parentheses:
// "pid (command) state ppid ...".
std::string statAfterCommand(const std::string& pid) {
  const std::string stat = contentsOf("/proc/" + pid + "/stat");
  // Searching from the end copes with a command such as "a) b": "7 (a) b) S 1" leaves " S 1",
  // leading blank included.
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos ? std::string() : stat.substr(close + 1);
}

}  // namespace

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    return children;
  }
  while (const dirent* entry = ::readdir(proc)) {
    std::istringstream fields(statAfterCommand(entry->d_name));
    std::string state;
    pid_t ppid = 0;
    if (fields >> state >> ppid && ppid == parent) {
      children.push_back(static_cast<pid_t>(std::stoi(entry->d_name)));
    }
  }
  ::closedir(proc);
  return children;
}

char stateOf(pid_t pid) {
  const std::string fields = statAfterCommand(std::to_string(pid));
  // Index 0 is the blank after the parenthesis, so the letter sits at 1.
  return fields.size() > 1 ? fields[1] : '\0';
}

bool isRunning(pid_t pid) {
  const char state = stateOf(pid);
  return state != '\0' && state != 'Z';
}

std::uint64_t caughtSignalsOf(pid_t pid) {
  const std::string status = contentsOf("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("SigCgt:\t");
  // The label takes 8 characters, then 16 hex digits follow: a final digit 2 sets bit 1, signal 2.
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 8, 16), nullptr, 16);
}

std::uint64_t pendingSignalsOf(pid_t pid) {
  const std::string status = contentsOf("/proc/" + std::to_string(pid) + "/status");
  std::uint64_t pending = 0;
  for (const char* field : {"SigPnd:\t", "ShdPnd:\t"}) {
    const std::size_t at = status.find(field);
    if (at != std::string::npos) {
      pending |= std::stoull(status.substr(at + 8, 16), nullptr, 16);
    }
  }
  return pending;
}

}  // namespace testsupport
