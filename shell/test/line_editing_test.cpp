// The editor's parts that need no terminal: decoding the bytes typed into keys, the undo log,
// and the text work of its editing functions.
#include <gtest/gtest.h>
#include <histedit.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor/editing_functions.h"
#include "editor/history_file.h"
#include "editor/key_decoder.h"
#include "editor/kill_ring.h"
#include "editor/undo_log.h"
#include "printable.h"
#include "process.h"

namespace {

using pelm_tools::internal::HistoryFile;
using pelm_tools::internal::kByteEscape;
using pelm_tools::internal::KeyDecoder;
using pelm_tools::internal::UndoLog;

// Runs the test body in the C.UTF-8 locale, as the editor decodes in the user's.
class InUtf8Locale : public ::testing::Test {
 protected:
  void SetUp() override {
    utf8_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    ASSERT_NE(utf8_, static_cast<locale_t>(nullptr));
    previous_ = ::uselocale(utf8_);
  }
  void TearDown() override {
    ::uselocale(previous_);
    ::freelocale(utf8_);
  }

 private:
  locale_t utf8_ = static_cast<locale_t>(nullptr);
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

constexpr wchar_t kEsc = L'\x1b';
constexpr char kInterrupt = '\0';  // in the inputs below: Ctrl-C by signal, not a byte

std::wstring escaped(unsigned char byte) {
  return std::wstring(1, static_cast<wchar_t>(kByteEscape + byte));
}

std::string shown(const std::wstring& keys) {
  std::string text;
  for (const wchar_t key : keys) {
    text += key >= 0x20 && key < 0x7f ? std::string(1, static_cast<char>(key))
                                      : "<" + std::to_string(static_cast<long>(key)) + ">";
  }
  return text;
}

using KeyDecoderTest = InUtf8Locale;

TEST_F(KeyDecoderTest, BytesBecomeTheKeysThatTheEditorBinds) {
  const struct {
    const char* name;
    std::string bytes;  // kInterrupt stands for a Ctrl-C by signal
    std::wstring keys;
  } cases[] = {
      {"plain text", "abc", L"abc"},
      {"a UTF-8 character", "caf\xc3\xa9", L"caf\u00e9"},
      {"a byte that begins no character", "x\x80y", L"x" + escaped(0x80) + L"y"},
      {"a character cut off by another byte", "\xc3z", escaped(0xc3) + L"z"},
      {"a C1 control typed as UTF-8: its bytes kept", "x\xc2\x9bz",
       L"x" + escaped(0xc2) + escaped(0x9b) + L"z"},
      {"the last C1 control, and the first character after them", "\xc2\x9f\xc2\xa0",
       escaped(0xc2) + escaped(0x9f) + L"\u00a0"},
      {"Up, bound", "\x1b[A", L"\x1b[A"},
      {"Delete, bound", "\x1b[3~", L"\x1b[3~"},
      {"Ctrl-Left, bound", "\x1b[1;5D", L"\x1b[1;5D"},
      {"Home in its other form, bound", "\x1bOH", L"\x1bOH"},
      {"PageUp, not bound: dropped", "a\x1b[5~b", L"ab"},
      {"Shift-Right, not bound: dropped", "\x1b[1;2C", L""},
      {"a cut-off sequence: the Enter that ends it stays", "\x1b[\r", L"\r"},
      {"a cut-off sequence: a byte past ASCII stays", "\x1bO\xc3\xa9", L"\u00e9"},
      {"Alt-., ESC as a prefix", "\x1b.", L"\x1b."},
      {"ESC ESC [ D, as some terminals send Alt-Left", "\x1b\x1b[D", L"\x1b\x1b[D"},
      {"ESC before a multibyte character", "\x1b\xc3\xa9", std::wstring(1, kEsc) + L"\u00e9"},
      {"ESC after half a character ends it", "\xc3\x1b", escaped(0xc3) + L"\x1b"},
      {"a sequence longer than any bound one", "\x1b[" + std::string(31, '1') + "1A", L"1A"},
      {"a bracketed paste is one text, Enter and Tab in it", "\x1b[200~a\r\nb\tc\x1b[201~d",
       L"<paste:a\nb\tc>d"},
      {"a carriage return in a paste is a newline; a cut-off character its byte",
       "\x1b[200~x\ry\xc3\x1b[201~", L"<paste:x\ny" + escaped(0xc3) + L">"},
      {"ESC [ 201 ~ alone ends nothing", "\x1b[201~z", L"z"},
      {"Ctrl-C by signal drops a paste", std::string("\x1b[200~abc") + kInterrupt + "d",
       L"\x03"
       L"d"},
      {"Ctrl-C by signal drops half a character", std::string("\xc3") + kInterrupt + "e",
       L"\x03"
       L"e"},
      {"Ctrl-C by signal drops half a sequence", std::string("\x1b[") + kInterrupt + "A",
       L"\x03"
       L"A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    std::wstring keys;
    for (const char byte : c.bytes) {
      if (byte == kInterrupt) {
        decoder.interrupt();
      } else {
        decoder.feed(static_cast<unsigned char>(byte));
      }
      if (decoder.hasPaste()) {
        keys += L"<paste:" + decoder.takePaste() + L">";
      }
      while (decoder.hasKey()) {
        keys += decoder.takeKey().code;
      }
    }
    EXPECT_EQ(shown(keys), shown(c.keys));
  }
}

TEST_F(KeyDecoderTest, OnlyKeysDecodedFromTextAreMarkedAsText) {
  KeyDecoder decoder;
  for (const char byte : std::string("a\x1b[Ab\x1b.")) {
    decoder.feed(static_cast<unsigned char>(byte));
  }
  std::vector<bool> text;
  while (decoder.hasKey()) {
    text.push_back(decoder.takeKey().text);
  }
  EXPECT_EQ(text, (std::vector<bool>{true, false, false, false, true, false, true}));
}

TEST_F(KeyDecoderTest, KeysTurnBackIntoTheBytesTyped) {
  const std::string typed = "caf\xc3\xa9 \x80\xff\xc3 \xe6\x97\xa5";
  KeyDecoder decoder;
  std::wstring keys;
  for (const char byte : typed) {
    decoder.feed(static_cast<unsigned char>(byte));
  }
  while (decoder.hasKey()) {
    keys += decoder.takeKey().code;
  }
  EXPECT_EQ(testsupport::printable(pelm_tools::internal::bytesOfKeys(keys)),
            testsupport::printable(typed));
}

// A line being edited and its undo log, noted as the editor notes it before each key.
struct EditedLine {
  std::wstring text;
  std::size_t cursor = 0;
  UndoLog log;

  EditedLine() { log.restart(text, cursor); }
  void type(const std::wstring& keys) {
    for (const wchar_t key : keys) {
      text.insert(cursor++, 1, key);
      log.note(text, cursor, key);
    }
  }
  // An edit that is no key inserting itself (a kill, a yank, a line from the history).
  void edit(std::wstring now, std::size_t at) {
    text = std::move(now);
    cursor = at;
    log.note(text, cursor, L'\0');
  }
  void move(std::size_t to) { edit(text, to); }
  bool undo() {
    UndoLog::Change change;
    if (!log.undo(change)) {
      return false;
    }
    text.replace(change.start, change.remove, change.insert);
    cursor = change.cursor;
    log.note(text, cursor, L'\0');
    return true;
  }
};

TEST(UndoLogTest, EachUndoPutsTheLineAndCursorBackAsTheyWereBeforeOneEdit) {
  EditedLine line;
  line.type(L"abc");
  line.move(1);
  line.type(L"XY");
  ASSERT_TRUE(line.undo());
  EXPECT_EQ(line.text, L"aXbc");
  EXPECT_EQ(line.cursor, 2u) << "where the Y was typed";
  line.type(L"Z");
  EXPECT_EQ(line.text, L"aXZbc");

  line.move(2);
  line.edit(L"aX", 2);  // a kill to the end of the line
  line.edit(L"aX yanked", 9);
  ASSERT_TRUE(line.undo());
  EXPECT_EQ(line.text, L"aX");
  ASSERT_TRUE(line.undo());
  EXPECT_EQ(line.text, L"aXZbc");
  EXPECT_EQ(line.cursor, 2u) << "where the kill was made";

  // Keys typed one after another are undone one at a time, back to the empty line.
  for (const wchar_t* before : {L"aXbc", L"abc", L"ab", L"a", L""}) {
    ASSERT_TRUE(line.undo());
    EXPECT_EQ(line.text, before);
  }
  EXPECT_FALSE(line.undo()) << "nothing left to undo";
}

TEST(UndoLogTest, ALineReplacedOneKeyLongerIsNotTakenForATypedKey) {
  // A line from the history that is the typed one with a key more: the key that brought it
  // (the last of Up's sequence) inserted nothing itself.
  EditedLine line;
  line.type(L"ab");
  line.edit(L"abA", 3);
  line.type(L"c");
  ASSERT_TRUE(line.undo());
  ASSERT_TRUE(line.undo());
  EXPECT_EQ(line.text, L"ab");
  EXPECT_EQ(line.cursor, 2u);
}

TEST(UndoLogTest, ARestartForgetsTheLineBefore) {
  EditedLine line;
  line.type(L"abc");
  line.log.restart(L"", 0);
  line.text.clear();
  line.cursor = 0;
  EXPECT_FALSE(line.undo());
}

TEST(EditingFunctionsTest, WordsForCtrlWAndAltDot) {
  using pelm_tools::internal::lastWordOf;
  using pelm_tools::internal::wordStartBefore;
  const struct {
    std::wstring text;
    std::size_t cursor;
    std::size_t wordStart;
  } starts[] = {
      {L"ls -la /tmp/x", 13, 7}, {L"ls  ", 4, 0},    {L"ls -la", 3, 0}, {L"", 0, 0},
      {L"a\tb", 3, 2},           {L"one two", 5, 4},
  };
  for (const auto& c : starts) {
    SCOPED_TRACE(shown(c.text) + " at " + std::to_string(c.cursor));
    EXPECT_EQ(wordStartBefore(c.text, c.cursor), c.wordStart);
  }
  EXPECT_EQ(lastWordOf(L"cp a b  "), L"b");
  EXPECT_EQ(lastWordOf(L"  "), L"");
  EXPECT_EQ(lastWordOf(L"one"), L"one");
}

TEST(EditingFunctionsTest, AltDKillsToTheEndOfTheNextWord) {
  using pelm_tools::internal::wordEndAfter;
  EXPECT_EQ(wordEndAfter(L"cp  a.txt b", 2), 5u);
  EXPECT_EQ(wordEndAfter(L"cp  a.txt b", 5), 9u);
  EXPECT_EQ(wordEndAfter(L"abc", 3), 3u);
  EXPECT_EQ(wordEndAfter(L"abc def", 1), 3u);
  EXPECT_EQ(wordEndAfter(L"  ", 0), 2u);
}

TEST(EditingFunctionsTest, TheKillRingYanksTheNewestAndRotatesBackAround) {
  pelm_tools::internal::KillRing ring;
  EXPECT_EQ(ring.yank(), nullptr);
  EXPECT_EQ(ring.rotate(), nullptr);
  ring.push(L"");  // nothing killed is not kept
  EXPECT_EQ(ring.yank(), nullptr);
  for (const wchar_t* text : {L"a", L"b", L"c"}) {
    ring.push(text);
  }
  std::wstring seen = *ring.yank();
  for (int i = 0; i < 4; ++i) {
    seen += *ring.rotate();
  }
  EXPECT_EQ(seen, L"cbacb");
  ring.push(L"d");
  EXPECT_EQ(*ring.yank(), L"d") << "a yank starts from the newest again";
  for (std::size_t i = 0; i < pelm_tools::internal::KillRing::kKept; ++i) {
    ring.push(std::to_wstring(i));
  }
  std::wstring oldest = *ring.yank();
  for (std::size_t i = 1; i < pelm_tools::internal::KillRing::kKept; ++i) {
    oldest = *ring.rotate();
  }
  EXPECT_EQ(oldest, L"0") << "the oldest kept; older ones are gone";
}

TEST(EditingFunctionsTest, CompletionsCommonStartAndListing) {
  using pelm_tools::internal::commonStart;
  using pelm_tools::internal::listingOf;
  EXPECT_EQ(commonStart({"echo", "echoed", "echelon"}), "ech");
  EXPECT_EQ(commonStart({"echo"}), "echo");
  EXPECT_EQ(commonStart({"a", "b"}), "");
  EXPECT_EQ(listingOf({"echo", "echoed"}), "\necho  echoed\n");
}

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
  const HistoryFile one(path);
  const HistoryFile two(path);
  ASSERT_EQ(one.save({"one: first"}), "");
  ASSERT_EQ(two.save({"two: first"}), "");
  ASSERT_EQ(one.save({"one: second", "one: third"}), "");
  EXPECT_EQ(linesOf(path),
            (std::vector<std::string>{"one: first", "two: first", "one: second", "one: third"}));

  std::vector<std::string> many;
  for (int i = 0; i < 1005; ++i) {
    many.push_back("line " + std::to_string(i));
  }
  ASSERT_EQ(two.save(many), "");
  const std::vector<std::string> kept = linesOf(path);
  ASSERT_EQ(kept.size(), HistoryFile::kLines);
  EXPECT_EQ(kept.front(), "line 5");
  EXPECT_EQ(kept.back(), "line 1004");
}

TEST(HistoryFileTest, ANewFileIsTheUsersAloneAndAnOldOneKeepsItsMode) {
  const testsupport::TemporaryDirectory files;
  const std::string path = files.path() + "/history";
  ASSERT_EQ(HistoryFile(path).save({"x"}), "");
  struct stat status = {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(HistoryFile(path).save({"y"}), "");
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(linesOf(path), (std::vector<std::string>{"x", "y"}));
}

TEST(HistoryFileTest, FilesThatCannotBeAHistoryAreNotRead) {
  const testsupport::TemporaryDirectory files;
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
  ASSERT_EQ(HistoryFile(path).save({"kept one", "kept two"}), "");
  const std::string before = testsupport::contentsOf(path);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {64 << 10, 64 << 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string reason = HistoryFile(path).save({std::string(100 << 10, 'x')});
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
    if (!HistoryFile(path).save({"kept one", "kept two"}).empty()) {
      std::_Exit(2);
    }
    const std::string before = testsupport::contentsOf(path);
    // Filled up to the last byte.
    std::FILE* filler = std::fopen((files.path() + "/filler").c_str(), "w");
    while (filler != nullptr && std::fputc('x', filler) != EOF && std::fflush(filler) == 0) {
    }
    const std::string reason = HistoryFile(path).save({std::string(20000, 'y')});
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

// A process that saves a line after another, each of 2 KB, and says so after each save, is
// killed at many moments of its saves: every line that it said it saved is in the file, in
// order, each time.
TEST(HistoryFileTest, AKillDuringASaveLosesNoLineSavedBefore) {
  const testsupport::TemporaryDirectory files;
  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string path = files.path() + "/history" + std::to_string(round);
    int saved[2];
    ASSERT_EQ(::pipe(saved), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(saved[0]);
      const HistoryFile history(path);
      for (int i = 0;; ++i) {
        const std::string line = std::to_string(i) + " " + std::string(2000, 'x');
        if (!history.save({line}).empty() || ::write(saved[1], "s", 1) != 1) {
          std::_Exit(1);
        }
      }
    }
    ::close(saved[1]);
    const int before = std::uniform_int_distribution<int>(1, 40)(random);
    int reported = 0;
    char mark = 0;
    while (reported < before && ::read(saved[0], &mark, 1) == 1) {
      ++reported;
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    while (::read(saved[0], &mark, 1) == 1) {
      ++reported;  // saves that ended before the kill
    }
    ::close(saved[0]);
    const std::vector<std::string> lines = linesOf(path);
    ASSERT_GE(lines.size(), static_cast<std::size_t>(std::min(reported, 1000)));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t first = static_cast<std::size_t>(std::max(0, reported - 1000));
      ASSERT_EQ(lines[i].substr(0, lines[i].find(' ')), std::to_string(i + first))
          << "the file holds the lines saved, in order";
    }
  }
}

}  // namespace
