// Runs the README's examples as built programs, and keeps the README showing them word for
// word.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>

#include "printable.h"
#include "process.h"

namespace {

using namespace testsupport;

// Three prompts answer three lines: module names are case-sensitive, so `Hello` goes to standard
// error, and the `hello` after `quit` is never run. The `sdf` is the argument that the shell hands
// to the module.
TEST(ExamplesTest, ShellExampleRunsItsTwoModules) {
  // Linked alone, and beside a file with globals of the program's own named as the library's.
  for (const char* program : {SHELL_EXAMPLE_PROGRAM, SHELL_BESIDE_OWN_NAMES_PROGRAM}) {
    SCOPED_TRACE(program);
    const auto result = run(ProcessOptions({program}), "hello\nHello\nquit\nhello\n");
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0);
    EXPECT_EQ(result.output, "$: hello, sdf\n$: $: ");
    EXPECT_EQ(result.errors, "shell: no module named 'Hello'\n");
  }
}

// The blanks around `buy milk` are dropped before the note is stored. Six prompts match the six
// lines up to `quit`; the unknown `remove` leaves its message on standard error, and the last
// `list` gets no answer.
TEST(ExamplesTest, ConsoleExampleKeepsNotesWithTheirText) {
  const auto result = run(ProcessOptions({CONSOLE_EXAMPLE_PROGRAM}),
                          "add  buy milk \nadd call Ann\nlist\nhelp\nremove 1\nquit\nlist\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output,
            "notes> notes> notes> 1. buy milk\n2. call Ann\nnotes> add   keep a note\n"
            "list  show the notes\nquit  leave\nhelp  list the commands, or show one's help: help "
            "[NAME]\nnotes> notes> ");
  EXPECT_EQ(result.errors, "notes: no command named 'remove'\n");
}

TEST(ExamplesTest, StoreConsoleSplitsQuotedWordsAndReportsWhatIsWrong) {
  TemporaryDirectory files;
  const std::string saved = files.path() + "/saved";
  const auto result =
      run(ProcessOptions({STORE_CONSOLE_PROGRAM}),
          "set \"my key\" 'a value'\nset b 2\nget \"my key\"\nget nope\nset x\n"
          "del b c\nlist\nlist -p my\nlist --prefix=z\nhelp set\nsave " +
              saved + "\nsave " + files.path() + "/none/f\nsave\nset \"open\nquit\nlist\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  // Commands that fail do not change the exit status; the session still ends normally through
  // `quit`.
  EXPECT_EQ(result.exitCode(), 0);
  // Fifteen prompts, one for each line up to `quit`. A line that prints nothing or only fails
  // leaves its prompt directly before the next one, as `list --prefix=z` does.
  EXPECT_EQ(result.output,
            "store> store> store> a value\nstore> store> store> store> my key = a value\n"
            "store> my key = a value\nstore> store> set KEY VALUE\nQuote a key or value that holds "
            "blanks: set \"my key\" "
            "'a value'\nstore> store> store> store> store> ");
  // An error thrown by a command is reported alone, as for `get nope`; a wrong argument count or
  // an open quote also brings the usage line. The folder `none` does not exist, so saving into it
  // fails.
  EXPECT_EQ(result.errors,
            "store: get: no key 'nope'\nstore: set: expects 2 arguments, got 1\n"
            "usage: set WORD WORD\nstore: save: cannot write '" +
                files.path() +
                "/none/f'\nstore: save: expects 1 argument, got 0\nusage: save WORD\n"
                "store: set: unterminated \" in '\"open'\nusage: set WORD WORD\n");
  // Only one pair is left to save: `del b c` removed `b`, and erasing the absent `c` did nothing.
  EXPECT_EQ(contentsOf(saved), "my key\ta value\n");
}

// A client of a Unix-domain socket: what it sends, and what it has been sent.
class SocketClient {
 public:
  explicit SocketClient(const std::string& path) : socket_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds, so the zero from the initialisation still
    // ends the path.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // The result is kept for connected(), because gtest's ASSERT macros cannot be used in a
    // constructor.
    connected_ =
        ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  // Closing the socket is how a client hangs up, so the tests end a connection by ending the
  // object's scope.
  ~SocketClient() { ::close(socket_); }
  // A copy would close the same descriptor a second time.
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  bool connected() const { return connected_; }
  void send(std::string_view text) {
    // MSG_NOSIGNAL turns a server that has gone into a failed assertion instead of a SIGPIPE that
    // kills the test program. A failed ASSERT leaves only this function, not the calling test.
    ASSERT_EQ(::send(socket_, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
  // Whether what was sent ends with `expected` within ten seconds (waiting 0 s: whether it
  // does now); `received` says what came.
  bool receives(std::string_view expected, std::chrono::milliseconds wait = 10s) {
    // The deadline is fixed once, so text that trickles in does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      // Looks at what has already come before waiting for more. The size test comes first because
      // the unsigned subtraction below would wrap for a shorter `received`.
      if (received.size() >= expected.size() &&
          received.compare(received.size() - expected.size(), expected.size(), expected) == 0) {
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready = {socket_, POLLIN, 0};
      char chunk[512];
      ssize_t got = 0;
      // A negative timeout would make poll wait forever, so time that has run out counts as 0,
      // which still takes what is ready now. A timeout, an error and a closed connection (recv
      // gives 0) all end the search.
      if (::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0 ||
          (got = ::recv(socket_, chunk, sizeof chunk, 0)) <= 0) {
        return false;
      }
      received.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Grows over the whole connection and is never cleared, so a failure message can show everything
  // that came.
  std::string received;

 private:
  int socket_;
  bool connected_ = false;
};

// The server's console, one session at a time: a second client is served once the first quits,
// and sees what the first set; a socket left by an ended server is taken over.
TEST(ExamplesTest, ConsoleServerServesOneSessionAtATimeOnItsSocket) {
  TemporaryDirectory files;
  const std::string path = files.path() + "/admin.sock";
  // The folder outlives both rounds: the second server starts on the path where the first, killed
  // by SIGTERM, left its socket.
  for (const bool leftBehind : {false, true}) {
    SCOPED_TRACE(leftBehind ? "over a socket left behind" : "on a new path");
    Process server(ProcessOptions({CONSOLE_SERVER_PROGRAM, path}));
    // The server prints this line only after listen() has succeeded, so connecting from here on
    // cannot come too early.
    ASSERT_TRUE(server.waitForOutput("listening at " + path + "\n", 10s)) << server.output();
    struct stat status = {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // bind() creates the socket with mode 0777 less the umask, and the server sets 077 around the
    // call: 0700.
    EXPECT_EQ(status.st_mode & 0777, 0700u) << "the socket is its user's alone";
    const std::string intro = "admin console; help lists the commands\nadmin> ";
    SocketClient first(path);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(first.receives(intro)) << first.received;
    SocketClient second(path);
    // The kernel completes the connection into the listen queue, so it succeeds while the server
    // is still busy with the first client.
    ASSERT_TRUE(second.connected()) << "a second client waits to be served";
    first.send("set k \"v 1\"\nget k\n");
    // `set` prints nothing, so its next prompt stands directly before the value that `get` prints.
    ASSERT_TRUE(first.receives("admin> v 1\nadmin> ")) << first.received;
    // Asked only after the first client has had its answers, so the server has had time to show
    // the second a prompt if it were going to; 0 ms takes only what is there now.
    EXPECT_FALSE(second.receives("admin> ", 0ms)) << "served only once the first session ends";
    first.send("quit\n");
    ASSERT_TRUE(second.receives(intro)) << second.received;
    second.send("get k\nnope\n");
    // The value was set in the first session, and an unknown command is reported on the same
    // connection, since the server passes one stream for both output and errors.
    EXPECT_TRUE(second.receives("v 1\nadmin> admin: no command named 'nope'\nadmin> "))
        << second.received;
    ::kill(server.pid(), SIGTERM);  // a socket is left behind at `path`
    EXPECT_TRUE(server.wait().signalled());
  }
}

// The server takes over only a socket that an ended server left: a live server's socket, a
// file, a folder and a symlink at the path are left as they are, and it says what is there.
TEST(ExamplesTest, ConsoleServerReplacesNothingButASocketLeftBehind) {
  TemporaryDirectory files;
  const std::string live = files.path() + "/live.sock";
  Process server(ProcessOptions({CONSOLE_SERVER_PROGRAM, live}));
  ASSERT_TRUE(server.waitForOutput("listening at " + live + "\n", 10s)) << server.output();
  // writeFile gives back the path of the file it made, which serves below both as a case and for
  // the check that the text is unchanged.
  const std::string kept = files.writeFile("keep", "the user's\n");
  ASSERT_EQ(::mkdir((files.path() + "/folder").c_str(), 0700), 0);
  // The link leads to the regular file beside it. The server looks with lstat, which does not
  // follow links, so it must name the link and not the file.
  ASSERT_EQ(::symlink("keep", (files.path() + "/link").c_str()), 0);
  const struct {
    const char* name;
    std::string path;
    std::string what;
  } cases[] = {
      {"a live server's socket", live, "a server is listening there"},
      {"a regular file", kept, "a file that is no socket is there"},
      {"a folder", files.path() + "/folder", "a folder is there"},
      {"a symlink", files.path() + "/link", "a symbolic link is there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run(ProcessOptions({CONSOLE_SERVER_PROGRAM, c.path}));
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 1);
    // The reason must be the server's own finding about the path, not the system's text for an
    // address in use.
    EXPECT_EQ(result.errors, "console_server: cannot listen at " + c.path + ": " + c.what + "\n");
  }
  EXPECT_EQ(contentsOf(kept), "the user's\n");
  SocketClient client(live);
  ASSERT_TRUE(client.connected());
  // The second server's probe was itself a connection to the live server and used up a session
  // there, which ended when the probe closed. This client is served after it.
  EXPECT_TRUE(client.receives("admin> ")) << "the live server still serves";
  ::kill(server.pid(), SIGTERM);
  EXPECT_TRUE(server.wait().signalled());
}

// A client that goes away while the server still writes to it ends its session, not the
// server: the next client is served.
TEST(ExamplesTest, ConsoleServerOutlivesAClientThatLeavesWithoutReading) {
  TemporaryDirectory files;
  const std::string path = files.path() + "/admin.sock";
  Process server(ProcessOptions({CONSOLE_SERVER_PROGRAM, path}));
  ASSERT_TRUE(server.waitForOutput("listening at " + path + "\n", 10s)) << server.output();
  {
    // The block closes the socket right after sending, so the server is left writing answers to a
    // peer that has gone.
    SocketClient leaving(path);
    ASSERT_TRUE(leaving.connected());
    leaving.send("help\nhelp\nhelp\n");
  }
  // Matched without a line end, because the server may add that the client went away before it
  // ends the line.
  ASSERT_TRUE(server.waitForOutput("session 1 ended", 10s)) << server.output();
  SocketClient next(path);
  ASSERT_TRUE(next.connected());
  next.send("get a\nquit\n");
  EXPECT_TRUE(next.receives("(none)\nadmin> ")) << next.received;
  // Here the line end follows at once: a session ended by `quit` returns status 0 and adds no
  // remark.
  ASSERT_TRUE(server.waitForOutput("session 2 ended\n", 10s)) << server.output();
  ::kill(server.pid(), SIGTERM);
  EXPECT_EQ(server.wait().signal(), SIGTERM) << "killed by the TERM, not by a SIGPIPE before it";
}

// At the socket, socat serves as the client, as the example's users reach it; it waits for the
// server to end the session after the end of its input.
TEST(ExamplesTest, ConsoleServerAnswersSocat) {
  // `command -v` exits with a non-zero status when the shell finds no such program.
  if (run(ProcessOptions({"/bin/sh", "-c", "command -v socat"})).exitCode() != 0) {
    GTEST_SKIP() << "socat is not installed";
  }
  TemporaryDirectory files;
  const std::string path = files.path() + "/admin.sock";
  Process server(ProcessOptions({CONSOLE_SERVER_PROGRAM, path}));
  ASSERT_TRUE(server.waitForOutput("listening at " + path + "\n", 10s)) << server.output();
  // The path travels as $0, so the shell does not parse it as code. `-t 30` lets socat wait up to
  // 30 seconds for the server after its input ends; its short default could cut off the answers.
  const auto result =
      run(ProcessOptions({"/bin/sh", "-c", "exec socat -t 30 - \"UNIX-CONNECT:$0\"", path}),
          "set a b\nget a\nquit\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "admin console; help lists the commands\nadmin> admin> b\nadmin> ");
  ASSERT_TRUE(server.waitForOutput("session 1 ended\n", 10s)) << server.output();
  ::kill(server.pid(), SIGTERM);
  EXPECT_TRUE(server.wait().signalled());
}

// The library's `top` reads 1 after two modules are added, while the program's own counts the 2
// commands that ran. Its own `running` still prints 1 because `quit` clears only the one in
// pelm_tools.
TEST(ExamplesTest, ProgramWithoutGlobalNamesKeepsItsOwnTopAndRunning) {
  const auto result = run(ProcessOptions({NO_GLOBAL_NAMES_PROGRAM}), "count\ncount\nquit\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output,
            "own names, table top 1\n$: count 1 sdf\n$: count 2 sdf\n$: ran 2, own running 1\n");
  EXPECT_EQ(result.errors, "") << "the tokenizer without a trace wrote nothing";
}

// The empty third field is numbered like the others, so four are expected.
TEST(ExamplesTest, TokenizerExampleNumbersTheFields) {
  const auto result = run(ProcessOptions({TOKENIZER_EXAMPLE_PROGRAM}));
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output,
            "red,green,,blue\nred,green,,blue\n4 fields\n1: 'red'\n2: 'green'\n3: ''\n"
            "4: 'blue'\n3 words\n");
}

TEST(ExamplesTest, SplitExampleGivesViewsCopiesAndSettings) {
  const auto result = run(ProcessOptions({SPLIT_EXAMPLE_PROGRAM}));
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output,
            "[GET][/index.html][200][5120]\n4 fields, the third ''\nabc\nkey\nvalue=more\n"
            "one piece: no delimiter here\n");
}

// Each "<!-- example: PATH -->" line in the README is followed by a ```cpp block that holds
// exactly the file PATH.
TEST(ExamplesTest, ReadmeShowsEachExampleWordForWord) {
  const std::string readme = contentsOf(PELM_TOOLS_SOURCE_DIR "/README.md");
  const std::string marker = "<!-- example: ";
  int shown = 0;
  // Each search starts one past the last marker found, so no marker is met twice and the loop
  // always moves on.
  for (std::size_t at = readme.find(marker); at != std::string::npos;
       at = readme.find(marker, at + 1)) {
    const std::size_t pathStart = at + marker.size();
    // From `<!-- example: examples/shell_example.cpp -->` this takes `examples/shell_example.cpp`,
    // which is relative to the source folder.
    const std::string path = readme.substr(pathStart, readme.find(" -->", pathStart) - pathStart);
    SCOPED_TRACE(path);
    const std::string fence = "```cpp\n";
    // Takes the first fence after the marker, wherever it is. If a marker lost its block, the next
    // example's code would be compared instead and would not match.
    const std::size_t blockStart = readme.find(fence, pathStart);
    ASSERT_NE(blockStart, std::string::npos) << "no ```cpp block after the marker";
    const std::size_t codeStart = blockStart + fence.size();
    // The block ends at the first three backticks that close a line, so an example must not
    // contain such a line itself.
    const std::size_t codeEnd = readme.find("```\n", codeStart);
    ASSERT_NE(codeEnd, std::string::npos);
    // Both sides go through printable() so that a mismatch in blanks or control characters can be
    // seen in the failure message.
    EXPECT_EQ(printable(readme.substr(codeStart, codeEnd - codeStart)),
              printable(contentsOf(PELM_TOOLS_SOURCE_DIR "/" + path)));
    ++shown;
  }
  // Guards against a loop that found too little, for example after a marker was misspelt. Adding
  // an example to the README means raising this number.
  EXPECT_EQ(shown, 5)
      << "the README shows the shell, the two consoles, the tokenizer and the split examples";
}

// The editor's keys are listed in full in shell(1); the README's table summarises them, and
// names no key that the man page does not.
TEST(ExamplesTest, TheManPageHoldsEveryKeyThatTheReadmeNames) {
  const std::string readme = contentsOf(PELM_TOOLS_SOURCE_DIR "/README.md");
  const std::string page = contentsOf(PELM_TOOLS_SOURCE_DIR "/shell/shell.1");
  const std::size_t table = readme.find("| key | what it does |");
  ASSERT_NE(table, std::string::npos);
  // The table runs up to the first blank line after its heading, or to the end of the README if
  // there is none.
  std::istringstream rows(readme.substr(table, readme.find("\n\n", table) - table));
  std::size_t keys = 0;
  for (std::string row; std::getline(rows, row);) {
    if (row.rfind("| key", 0) == 0 || row.rfind("| ---", 0) == 0) {
      continue;
    }
    // Skips the leading `| ` and stops at the next ` |`: a row `| Ctrl-A, Home | start |` gives
    // `Ctrl-A, Home`.
    const std::string column = row.substr(2, row.find(" |", 2) - 2);
    for (std::size_t start = 0; start < column.size();) {
      // In `Ctrl-A, Home` the first comma is at 6, so the key is `Ctrl-A` and the next starts at
      // 8. No comma follows, so the end is the size, 12, and start becomes 14, which ends the
      // loop. Without the minimum, npos + 2 would wrap to 1 and the loop would go round again.
      const std::size_t end = std::min(column.find(", ", start), column.size());
      const std::string key = column.substr(start, end - start);
      EXPECT_NE(page.find(key), std::string::npos) << "shell.1 does not list " << key;
      ++keys;
      start = end + 2;
    }
  }
  // A floor rather than an exact count: keys may be added freely, but a table whose layout no
  // longer parses cannot pass unnoticed.
  EXPECT_GT(keys, 30u) << "the README's key table was read";
}

}  // namespace
