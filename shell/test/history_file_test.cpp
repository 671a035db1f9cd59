// The editor's history file: what it reads, and how its saves keep what users keep where they
// keep it: symlinks, others' files, read-only folders, saves by root, lines too long to keep,
// kills and stops during a save, and other processes saving at the same time.
#include "editor/history_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <histedit.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace {

using pelm_tools::internal::HistoryFile;

// The first line of a history file in libedit's format.
constexpr char kCookie[] = "_HiStOrY_V2_\n";

// The lines of the history file at `path`, oldest first, or the reason it could not be read.
std::vector<std::string> linesOf(const std::string& path, std::string* reason = nullptr) {
  struct history* lines = ::history_init();
  HistEvent event;
  ::history(lines, &event, H_SETSIZE, 100000);
  const std::string why = HistoryFile(path).load(lines);
  if (reason != nullptr) {
    *reason = why;
  }
  std::vector<std::string> read;
  for (int found = ::history(lines, &event, H_LAST); found >= 0;
       found = ::history(lines, &event, H_PREV)) {
    read.emplace_back(event.str);
  }
  ::history_end(lines);
  return read;
}

TEST(HistoryFileTest, ConsolesThatSaveInTurnKeepEachOthersLinesNewestLast) {
  const testsupport::TemporaryDirectory files;
  const std::string path = files.path() + "/history";
  HistoryFile one(path);
  HistoryFile two(path);
  ASSERT_TRUE(one.save({"one: first"}).ok());
  ASSERT_EQ(two.save({"two: first"}).failure, "");
  ASSERT_TRUE(one.save({"one: second", "one: third"}).ok());
  EXPECT_EQ(linesOf(path),
            (std::vector<std::string>{"one: first", "two: first", "one: second", "one: third"}));

  // The file is trimmed to the newest kLines once it holds about twice as many, through either.
  std::size_t saved = 4;
  for (int batch = 0; batch < 30; ++batch) {
    std::vector<std::string> many;
    for (int i = 0; i < 100; ++i) {
      many.push_back("line " + std::to_string(saved++));
    }
    ASSERT_TRUE((batch % 2 == 0 ? one : two).save(many).ok());
    ASSERT_LE(linesOf(path).size(), 2 * HistoryFile::kLines);
  }
  const std::vector<std::string> kept = linesOf(path);
  ASSERT_GE(kept.size(), HistoryFile::kLines);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(kept[i], "line " + std::to_string(saved - kept.size() + i)) << "the newest, in order";
  }
}

TEST(HistoryFileTest, ANewFileIsTheUsersAloneAndAnOldOneKeepsItsMode) {
  const testsupport::TemporaryDirectory files;
  const std::string path = files.path() + "/history";
  ASSERT_TRUE(HistoryFile(path).save({"x"}).ok());
  struct stat status = {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(HistoryFile(path).save({"y"}).ok());
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(linesOf(path), (std::vector<std::string>{"x", "y"}));
}

TEST(HistoryFileTest, FilesThatCannotBeAHistoryAreNotRead) {
  const testsupport::TemporaryDirectory files;
  const std::string fifo = files.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // opened without waiting for a writer
  const struct {
    const char* name;
    std::string path;
    std::string reason;
  } cases[] = {
      {"not there yet", files.path() + "/none", ""},
      {"empty", files.writeFile("empty", ""), ""},
      {"a device", "/dev/zero", "not a regular file"},
      {"a folder", files.path(), "not a regular file"},
      {"over 16 MiB", files.writeFile("big", std::string((16 << 20) + 1, '\n')),
       "larger than 16 MiB"},
      {"a line over 1 MiB", files.writeFile("long", std::string((1 << 20) + 1, 'x') + "\n"),
       "holds a line longer than 1 MiB"},
      {"not a history", files.writeFile("other", "just text\n"), "not a history file"},
      {"under a file", files.writeFile("file", "") + "/history", std::strerror(ENOTDIR)},
      {"a FIFO with no writer", fifo, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_TRUE(linesOf(c.path, &reason).empty());
    EXPECT_EQ(reason, c.reason);
  }
}

// In a child process whose files may grow to 64 KiB: a save that the limit cuts short fails
// with its reason and leaves the file as it was.
TEST(HistoryFileTest, ASaveThatCannotBeWrittenLeavesTheOldFileWhole) {
  const testsupport::TemporaryDirectory files;
  const std::string path = files.path() + "/history";
  ASSERT_TRUE(HistoryFile(path).save({"kept one", "kept two"}).ok());
  const std::string before = testsupport::contentsOf(path);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {64 << 10, 64 << 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string reason = HistoryFile(path).save({std::string(100 << 10, 'x')}).failure;
    std::_Exit(reason == std::strerror(EFBIG) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed with EFBIG";
  EXPECT_EQ(testsupport::contentsOf(path), before);
  EXPECT_EQ(linesOf(path), (std::vector<std::string>{"kept one", "kept two"}));
}

// On a file system that is full, in a mount namespace of a child process of its own (where the
// test may mount one): the save fails with ENOSPC and the old file stays whole.
TEST(HistoryFileTest, ASaveOnAFullFileSystemLeavesTheOldFileWhole) {
  const testsupport::TemporaryDirectory files;
  const std::string path = files.path() + "/history";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", files.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
      std::_Exit(77);  // no mounting here
    }
    if (!HistoryFile(path).save({"kept one", "kept two"}).ok()) {
      std::_Exit(2);
    }
    const std::string before = testsupport::contentsOf(path);
    // Filled up to the last byte.
    std::FILE* filler = std::fopen((files.path() + "/filler").c_str(), "w");
    while (filler != nullptr && std::fputc('x', filler) != EOF && std::fflush(filler) == 0) {
    }
    const std::string reason = HistoryFile(path).save({std::string(20000, 'y')}).failure;
    const bool whole = testsupport::contentsOf(path) == before && linesOf(path).size() == 2;
    std::_Exit(reason == std::strerror(ENOSPC) && whole ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "this machine lets no test mount a file system";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save failed with ENOSPC and left the file whole";
}

// A child process that saves batch(0), batch(1), ... to `path` until it is killed, and reports
// each save that succeeded.
class Saver {
 public:
  Saver(const std::string& path, const std::function<std::vector<std::string>(int)>& batch) {
    if (::pipe(saved_) != 0 || (child_ = ::fork()) < 0) {
      ADD_FAILURE() << "cannot start a saver";
      return;
    }
    if (child_ == 0) {
      ::close(saved_[0]);
      HistoryFile history(path);
      for (int i = 0;; ++i) {
        if (!history.save(batch(i)).ok() || ::write(saved_[1], "s", 1) != 1) {
          std::_Exit(1);
        }
      }
    }
    ::close(saved_[1]);
  }
  ~Saver() {
    kill();
    ::close(saved_[0]);
  }
  Saver(const Saver&) = delete;
  Saver& operator=(const Saver&) = delete;

  // Waits until it has reported `count` saves in all.
  void waitForSaves(int count) {
    char mark = 0;
    while (reported_ < count && ::read(saved_[0], &mark, 1) == 1) {
      ++reported_;
    }
  }
  // Kills it: the saves that it reported, those that ended before the kill included.
  int kill() {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
      child_ = -1;
      waitForSaves(INT_MAX);
    }
    return reported_;
  }

 private:
  int saved_[2] = {-1, -1};
  pid_t child_ = -1;
  int reported_ = 0;
};

// A process that saves a line after another, each of 2 KB, and says so after each save, is
// killed at many moments of its saves: every line that it said it saved is in the file, in
// order, each time.
TEST(HistoryFileTest, AKillDuringASaveLosesNoLineSavedBefore) {
  const testsupport::TemporaryDirectory files;
  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string path = files.path() + "/history" + std::to_string(round);
    Saver saver(path, [](int i) {
      return std::vector<std::string>{std::to_string(i) + " " + std::string(2000, 'x')};
    });
    saver.waitForSaves(std::uniform_int_distribution<int>(1, 40)(random));
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    const int reported = saver.kill();
    const std::vector<std::string> lines = linesOf(path);
    ASSERT_GE(lines.size(), static_cast<std::size_t>(std::min(reported, 1000)));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t first = static_cast<std::size_t>(std::max(0, reported - 1000));
      ASSERT_EQ(lines[i].substr(0, lines[i].find(' ')), std::to_string(i + first))
          << "the file holds the lines saved, in order";
    }
  }
}

// A history file of exactly `size` bytes: the first line, lines of blanks escaped as libedit
// saves them, and `last` as the newest.
std::string historyOfSize(std::size_t size, const std::string& last, std::size_t lineLength) {
  std::string text = kCookie;
  const std::size_t end = size - last.size() - 1;
  while (text.size() < end) {
    const std::size_t line = std::min(lineLength, end - text.size() - 1);
    text.append(std::max<std::size_t>(line, 1), 'a').push_back('\n');
  }
  text.resize(end, 'a');  // the last filler line one byte shorter where it overshot
  text.back() = '\n';
  return text + last + "\n";
}

TEST(HistoryFileTest, LoadsAFileAtEachLimit) {
  const testsupport::TemporaryDirectory files;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"exactly 16 MiB", historyOfSize(16 << 20, "say\\040last", 1000)},
      {"a line of exactly 1 MiB",
       std::string(kCookie) + std::string(1 << 20, 'x') + "\nsay\\040last\n"},
      {"2.7 MB of short lines", historyOfSize(2'700'000, "say\\040last", 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    const std::vector<std::string> lines = linesOf(files.writeFile("history", c.text), &reason);
    EXPECT_EQ(reason, "");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "say last");
  }
}

// An unprivileged user for the tests that need one, where they run as root.
constexpr uid_t kUser = 54321;
bool runningAsRoot() { return ::geteuid() == 0; }

// Runs `body` in a child process as kUser where the test runs as root, as this user otherwise:
// whether it returned true. It says what went wrong on standard error.
bool asUser(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (runningAsRoot() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0)) {
      std::_Exit(2);
    }
    std::_Exit(body() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A folder inside `files` that asUser() may write: the user's home.
std::string homeIn(const testsupport::TemporaryDirectory& files) {
  const std::string home = files.path() + "/home";
  if (::chmod(files.path().c_str(), 0755) != 0 || ::mkdir(home.c_str(), 0755) != 0 ||
      (runningAsRoot() && ::chown(home.c_str(), kUser, kUser) != 0)) {
    ADD_FAILURE() << "cannot make " << home;
  }
  return home;
}

// `count` lines "<prefix> N", N from `from`.
std::vector<std::string> numbered(const std::string& prefix, int from, int count) {
  std::vector<std::string> lines;
  for (int i = from; i < from + count; ++i) {
    lines.push_back(prefix + " " + std::to_string(i));
  }
  return lines;
}

// The names in `folder` other than those `kept`.
std::vector<std::string> othersIn(const std::string& folder, std::vector<std::string> kept) {
  kept.insert(kept.end(), {".", ".."});
  std::vector<std::string> others;
  if (DIR* listing = ::opendir(folder.c_str()); listing != nullptr) {
    while (const dirent* entry = ::readdir(listing)) {
      if (std::find(kept.begin(), kept.end(), entry->d_name) == kept.end()) {
        others.emplace_back(entry->d_name);
      }
    }
    ::closedir(listing);
  }
  return others;
}

TEST(HistoryFileTest, ASymlinkedFileIsWrittenThroughTheLinkAndStaysALink) {
  const testsupport::TemporaryDirectory files;
  ASSERT_EQ(::mkdir((files.path() + "/dotfiles").c_str(), 0700), 0);
  const std::string target = files.path() + "/dotfiles/history";
  const std::string link = files.path() + "/history";
  ASSERT_EQ(::symlink("dotfiles/history", link.c_str()), 0);
  HistoryFile history(link);
  ASSERT_TRUE(history.save({"first"}).ok());
  // Enough lines for the file to be trimmed, which writes a new file and renames it.
  for (int batch = 0; batch < 3; ++batch) {
    ASSERT_TRUE(history.save(numbered("line", batch * 800, 800)).ok());
  }
  struct stat status = {};
  ASSERT_EQ(::lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link is kept";
  const std::vector<std::string> lines = linesOf(target);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "line 2399");
  EXPECT_LE(lines.size(), 2 * HistoryFile::kLines);
  EXPECT_EQ(othersIn(files.path(), {"history", "dotfiles"}), std::vector<std::string>{});
  EXPECT_EQ(othersIn(files.path() + "/dotfiles", {"history"}), std::vector<std::string>{});
}

TEST(HistoryFileTest, AFileThisUserMayNotWriteIsLeftAlone) {
  const testsupport::TemporaryDirectory files;
  const std::string home = homeIn(files);
  const struct {
    const char* name;
    bool rootsFile;  // made by root, in the user's folder
    mode_t mode;
  } cases[] = {
      {"the user's own, read-only", false, 0400},
      {"root's, readable by all", true, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rootsFile && !runningAsRoot()) {
      continue;  // only root can make it
    }
    const std::string path = home + "/" + (c.rootsFile ? "roots" : "own");
    const std::string before = std::string(kCookie) + "old\n";
    if (c.rootsFile) {
      files.writeFile("home/roots", before);
    } else {
      ASSERT_TRUE(asUser([&] {
        return HistoryFile(path).save({"old"}).ok() && ::chmod(path.c_str(), c.mode) == 0;
      }));
    }
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    EXPECT_TRUE(asUser([&] {
      const HistoryFile::Saved saved = HistoryFile(path).save({"new"});
      return saved.failure == std::strerror(EACCES);
    })) << "the save fails: Permission denied";
    EXPECT_EQ(testsupport::contentsOf(path), before);
    struct stat status = {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.mode);
    EXPECT_EQ(status.st_uid, c.rootsFile || !runningAsRoot() ? ::geteuid() : kUser);
  }
}

TEST(HistoryFileTest, ASaveByRootKeepsTheOwnerGroupAndMode) {
  if (!runningAsRoot()) {
    GTEST_SKIP() << "only root can save a file of another user's";
  }
  const testsupport::TemporaryDirectory files;
  const std::string path = homeIn(files) + "/history";
  ASSERT_TRUE(asUser([&] {
    return HistoryFile(path).save({"the user's"}).ok() && ::chmod(path.c_str(), 0640) == 0;
  }));
  HistoryFile history(path);
  for (int batch = 0; batch < 4; ++batch) {  // appends, and trims that write a new file
    SCOPED_TRACE("batch " + std::to_string(batch));
    ASSERT_TRUE(history.save(numbered("root's", batch * 700, 700)).ok());
    struct stat status = {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kUser);
    EXPECT_EQ(status.st_gid, kUser);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
  }
  EXPECT_TRUE(asUser([&] { return HistoryFile(path).save({"the user's again"}).ok(); }));
  EXPECT_EQ(linesOf(path).back(), "the user's again");
}

TEST(HistoryFileTest, AFileThatRootMakesInAUsersFolderIsTheUsers) {
  if (!runningAsRoot()) {
    GTEST_SKIP() << "only root can make a file in a folder of another user's";
  }
  const testsupport::TemporaryDirectory files;
  const std::string path = homeIn(files) + "/history";
  ASSERT_TRUE(HistoryFile(path).save({"root's first"}).ok());
  struct stat status = {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kUser);
  EXPECT_EQ(status.st_gid, kUser);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_TRUE(asUser([&] { return HistoryFile(path).save({"the user's"}).ok(); }));
  EXPECT_EQ(linesOf(path), (std::vector<std::string>{"root's first", "the user's"}));
  const std::string own = files.path() + "/roots";  // root's own folder: the file stays root's
  ASSERT_TRUE(HistoryFile(own).save({"x"}).ok());
  ASSERT_EQ(::stat(own.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
}

TEST(HistoryFileTest, AWritableFileInAReadOnlyFolderIsSaved) {
  const testsupport::TemporaryDirectory files;
  const std::string home = homeIn(files);
  const std::string path = home + "/history";
  EXPECT_TRUE(asUser([&] {
    HistoryFile history(path);
    if (!history.save({"first"}).ok() || ::chmod(home.c_str(), 0555) != 0) {
      return false;
    }
    // Past the trim's threshold too: no new file can be made here, so the file grows instead.
    for (int batch = 0; batch < 3; ++batch) {
      if (!history.save(numbered("line", batch * 800, 800)).ok()) {
        return false;
      }
    }
    return true;
  }));
  const std::vector<std::string> lines = linesOf(path);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "first");
  EXPECT_EQ(lines.back(), "line 2399");
  EXPECT_EQ(othersIn(home, {"history"}), std::vector<std::string>{});
}

TEST(HistoryFileTest, WhatALoadWouldRefuseIsNeverWritten) {
  const testsupport::TemporaryDirectory files;
  {
    SCOPED_TRACE("a 600 KB line with blanks, saved four bytes a blank");
    const std::string path = files.path() + "/pasted";
    std::string pasted;
    while (pasted.size() < 600'000) {
      pasted += "w ";
    }
    HistoryFile history(path);
    const HistoryFile::Saved saved = history.save({"before", pasted, "after"});
    EXPECT_TRUE(saved.ok());
    EXPECT_EQ(saved.leftOut, 1u);
    ASSERT_TRUE(history.save({"next"}).ok());
    std::string reason;
    const std::vector<std::string> lines = linesOf(path, &reason);
    EXPECT_EQ(reason, "");
    ASSERT_EQ(lines.size(), 3u);  // not printed: the long line would fill the screen
    EXPECT_EQ(lines[0], "before");
    EXPECT_EQ(lines[1], "after");
    EXPECT_EQ(lines[2], "next");
  }
  {
    SCOPED_TRACE("a file near 16 MiB and a 20 KB line");
    const std::string path =
        files.writeFile("full", historyOfSize((16 << 20) - 100, "say\\040last", 20000));
    const std::string line(20000, 'n');
    ASSERT_TRUE(HistoryFile(path).save({line}).ok());
    struct stat status = {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_LE(status.st_size, HistoryFile::kLargestFile);
    std::string reason;
    const std::vector<std::string> lines = linesOf(path, &reason);
    EXPECT_EQ(reason, "");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), line);
  }
}

// A last line that a killed append left without its newline was never saved whole: the next save
// cuts it off before it appends, so that it neither runs into the new line nor stays half.
TEST(HistoryFileTest, ALineThatAKilledSaveCutShortIsDroppedByTheNext) {
  const testsupport::TemporaryDirectory files;
  const std::string path =
      files.writeFile("history", std::string(kCookie) + "say\\040one\nsay\\040tw");
  ASSERT_TRUE(HistoryFile(path).save({"three"}).ok());
  EXPECT_EQ(testsupport::contentsOf(path), std::string(kCookie) + "say\\040one\nthree\n");
  EXPECT_EQ(linesOf(path), (std::vector<std::string>{"say one", "three"}));
}

// A process that saves batches of lines, each batch large enough that every few saves trim the
// file, is killed at many moments: beside the file there is at most one temporary file, and the
// next save clears it.
TEST(HistoryFileTest, AKillDuringATrimLeavesAtMostOneTemporaryFile) {
  const testsupport::TemporaryDirectory files;
  std::mt19937 random(54321);
  const std::string path = files.path() + "/history";
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Saver saver(path, [](int i) { return numbered(std::string(2000, 'x'), i * 300, 300); });
    saver.waitForSaves(1);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    saver.kill();
    EXPECT_LE(othersIn(files.path(), {"history"}).size(), 1u);
    std::string reason;
    linesOf(path, &reason);
    EXPECT_EQ(reason, "") << "the file is whole";
  }
  ASSERT_TRUE(HistoryFile(path).save({"last"}).ok());
  EXPECT_EQ(othersIn(files.path(), {"history"}), std::vector<std::string>{});
  EXPECT_EQ(linesOf(path).back(), "last");
}

// What the strace test below runs: a save that appends, then saves that trim the file.
TEST(HistoryFileTest, DISABLED_SavesForTheTrace) {
  const char* path = std::getenv("HISTORY_FILE_TRACED");
  ASSERT_NE(path, nullptr);
  HistoryFile history(path);
  ASSERT_TRUE(history.save({"appended"}).ok());
  for (int batch = 0; batch < 3; ++batch) {
    ASSERT_TRUE(history.save(numbered("line", batch * 800, 800)).ok());
  }
}

// Each save reaches the disk before it counts: an append is flushed by fdatasync after its write,
// and a trim's new file by fsync before the rename that puts it in place.
TEST(HistoryFileTest, WhatASaveWritesReachesTheDiskBeforeItCounts) {
  if (!testsupport::straceCanTrace()) {
    GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace is refused)";
  }
  const testsupport::TemporaryDirectory files;
  const std::string trace = files.path() + "/trace";
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  testsupport::ProcessOptions options({"/usr/bin/env", "strace", "-o", trace, "-e",
                                       "trace=openat,write,fsync,fdatasync,rename,close", self,
                                       "--gtest_also_run_disabled_tests",
                                       "--gtest_filter=HistoryFileTest.DISABLED_SavesForTheTrace"});
  const std::string history = files.path() + "/history";
  // LeakSanitizer, where the build has it, cannot run under ptrace.
  options.environment = {"HISTORY_FILE_TRACED=" + history, "ASAN_OPTIONS=detect_leaks=0"};
  const auto result = testsupport::run(options);
  ASSERT_EQ(result.exitCode(), 0) << result.describe();
  // Per open descriptor of the history file or of a trim's new file: what was done to it last.
  std::istringstream calls(testsupport::contentsOf(trace));
  std::map<std::string, std::string> state;
  bool newFileFlushed = false;  // since the last rename
  int appends = 0;
  int renames = 0;
  for (std::string call; std::getline(calls, call);) {
    const std::size_t open = call.find('(');
    const std::string name = call.substr(0, open);
    const std::string descriptor = call.substr(open + 1, call.find_first_of(",)") - open - 1);
    const auto found = state.find(descriptor);
    if (name == "rename") {
      ++renames;
      EXPECT_TRUE(newFileFlushed) << "renamed before its flush: " << call;
      newFileFlushed = false;
    } else if (name == "openat" && call.find("\"" + history + "\"") != std::string::npos) {
      state[call.substr(call.rfind("= ") + 2)] = "opened";
    } else if (name == "openat" && call.find("\"" + history + ".saving\"") != std::string::npos) {
      state[call.substr(call.rfind("= ") + 2)] = "new file";
    } else if (found == state.end()) {
      continue;  // another file
    } else if (name == "write" && found->second == "opened") {
      found->second = "appended";
      ++appends;
    } else if ((name == "fdatasync" && found->second == "appended") ||
               (name == "fsync" && found->second == "new file")) {
      found->second = "flushed";
    } else if (name == "close") {
      EXPECT_NE(found->second, "appended") << "closed before its flush";
      EXPECT_NE(found->second, "new file") << "closed before its flush";
      newFileFlushed = newFileFlushed || found->second == "flushed";
      state.erase(found);
    }
  }
  EXPECT_GE(appends, 1);
  EXPECT_GE(renames, 1);
}

TEST(HistoryFileTest, AProcessThatHoldsTheFileMakesASaveBusyNotStuck) {
  const testsupport::TemporaryDirectory files;
  const std::string path = files.path() + "/history";
  ASSERT_TRUE(HistoryFile(path).save({"first"}).ok());
  // A saver stopped while it holds the lock, as under a debugger.
  testsupport::StoppedLockHolder holder(path);
  ASSERT_TRUE(holder.held());
  HistoryFile history(path);
  const HistoryFile::Saved saved = history.save({"second"});
  EXPECT_TRUE(saved.busy);
  EXPECT_EQ(saved.failure, "");
  EXPECT_EQ(linesOf(path), std::vector<std::string>{"first"}) << "nothing written while busy";
  holder.release();
  ASSERT_TRUE(history.save({"second", "third"}).ok());
  EXPECT_EQ(linesOf(path), (std::vector<std::string>{"first", "second", "third"}));
}

// Two processes save 1200 lines each, one save a line, so that each trims the file while the
// other appends: each one's lines in the file are the newest of its own, none missing between.
TEST(HistoryFileTest, TwoProcessesSavingAtOnceLoseNoLine) {
  const testsupport::TemporaryDirectory files;
  const std::string path = files.path() + "/history";
  constexpr int kEach = 1200;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      HistoryFile history(path);
      for (int i = 0; i < kEach; ++i) {
        if (!history.save(numbered(std::to_string(p), i, 1)).ok()) {
          std::_Exit(1);
        }
      }
      std::_Exit(0);
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every save succeeded";
  }
  const std::vector<std::string> lines = linesOf(path);
  EXPECT_GE(lines.size(), HistoryFile::kLines);
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE("process " + std::to_string(p));
    std::vector<int> own;
    for (const std::string& line : lines) {
      if (line.rfind(std::to_string(p) + " ", 0) == 0) {
        own.push_back(std::stoi(line.substr(2)));
      }
    }
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.back(), kEach - 1);
    for (std::size_t i = 1; i < own.size(); ++i) {
      ASSERT_EQ(own[i], own[i - 1] + 1) << "no line lost between " << own[i - 1];
    }
  }
}
}  // namespace
