#include "pelm_tools/shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "generated_input.h"
#include "input/stdio_access.h"
#include "printable.h"
#include "report/escaping.h"
#include "report/report.h"
#include "test_buffers.h"

namespace {

using testsupport::printable;

std::vector<std::string> received;  // the arguments handed to the handlers below, in order

void record(std::string argument) { received.push_back(argument); }
void stop(std::string argument) {
  received.push_back("stop:" + argument);
  running = false;
}

constexpr std::size_t kNoModuleOpeningSize = pelm_tools::internal::kNoModuleOpening.size();

std::string prompts(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += "$: ";
  }
  return text;
}

class ShellLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearModules();
    received.clear();
    addModule({"run", &record});
    addModule({"run twice", &record});
    addModule({"stop", &stop});
  }
  void TearDown() override { clearModules(); }

  ShellEnd loop(const std::string& input) {
    in.clear();
    in.str(input);
    return beginShell(in, out, diagnostics);
  }

  std::istringstream in;
  std::ostringstream out;
  std::ostringstream diagnostics;
};

TEST_F(ShellLoopTest, HandlersReceiveSdfAndEachReadIsPrompted) {
  EXPECT_EQ(loop("run\nrun twice\nrun\n"), ShellEnd::endOfInput);
  EXPECT_EQ(received, (std::vector<std::string>{"sdf", "sdf", "sdf"}));
  EXPECT_EQ(out.str(), prompts(4));
  EXPECT_EQ(diagnostics.str(), "");
  EXPECT_TRUE(running) << "only a handler clears it";
}

TEST_F(ShellLoopTest, HandlerThatClearsRunningEndsTheLoopWithoutAnotherPrompt) {
  EXPECT_EQ(loop("run\nstop\nrun\n"), ShellEnd::stopped);
  EXPECT_EQ(received, (std::vector<std::string>{"sdf", "stop:sdf"}));
  EXPECT_EQ(out.str(), prompts(2));
  std::string rest;
  EXPECT_TRUE(std::getline(in, rest)) << "the line after stop is left unread";
  EXPECT_EQ(rest, "run");
}

TEST_F(ShellLoopTest, LastLineWithoutNewlineIsCarriedOut) {
  EXPECT_EQ(loop("run\nrun"), ShellEnd::endOfInput);
  EXPECT_EQ(received.size(), 2u);
  EXPECT_EQ(out.str(), prompts(3));
}

TEST_F(ShellLoopTest, EmptyInputPromptsOnceAndEnds) {
  EXPECT_EQ(loop(""), ShellEnd::endOfInput);
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(out.str(), prompts(1));
}

TEST_F(ShellLoopTest, LinesThatNameNoModuleRunNothingAndAreReported) {
  const struct {
    std::string line;
    std::string report;  // what the diagnostics stream gets
  } cases[] = {
      {"", ""},
      {" ", "shell: no module named ' '\n"},
      {" run", "shell: no module named ' run'\n"},
      {"run ", "shell: no module named 'run '\n"},
      {"Run", "shell: no module named 'Run'\n"},
      {"run\r", "shell: no module named 'run\\r'\n"},
      {"run\ttwice", "shell: no module named 'run\\ttwice'\n"},
      {std::string("ru\0n", 4), "shell: no module named 'ru\\x00n'\n"},
      {"\x1b[A\x7f", "shell: no module named '\\x1b[A\\x7f'\n"},
      {"it's a\\b", "shell: no module named 'it\\'s a\\\\b'\n"},
      {"caf\xc3\xa9", "shell: no module named 'caf\xc3\xa9'\n"},
      // Printable UTF-8 stays; C1 controls and bytes that are not valid UTF-8 are escaped.
      {"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xc2\xa0",
       "shell: no module named '\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xc2\xa0'\n"},
      {"\xc2\x9b[31m", "shell: no module named '\\xc2\\x9b[31m'\n"},
      {"\xc2\x80\xc2\x9f", "shell: no module named '\\xc2\\x80\\xc2\\x9f'\n"},
      {"\xff\x80", "shell: no module named '\\xff\\x80'\n"},
      {"caf\xc3", "shell: no module named 'caf\\xc3'\n"},
      {"\xe6\x97x", "shell: no module named '\\xe6\\x97x'\n"},
      {"\xc0\xaf\xe0\x80\xaf", "shell: no module named '\\xc0\\xaf\\xe0\\x80\\xaf'\n"},
      {"\xed\xa0\x80", "shell: no module named '\\xed\\xa0\\x80'\n"},
      {"\xf4\x90\x80\x80", "shell: no module named '\\xf4\\x90\\x80\\x80'\n"},
      {"\xf5\x80\x80\x80", "shell: no module named '\\xf5\\x80\\x80\\x80'\n"},
      {"\xf0\x80\x80\x80", "shell: no module named '\\xf0\\x80\\x80\\x80'\n"},
      {"\xe6\x97\xc0", "shell: no module named '\\xe6\\x97\\xc0'\n"},
      {"\xf0\x9f\x98\xc0", "shell: no module named '\\xf0\\x9f\\x98\\xc0'\n"},
      // Past the first 16 bytes, and past the 64 KiB that a report is written in at once.
      {"abcdefghijklmnopq'r\x01", "shell: no module named 'abcdefghijklmnopq\\'r\\x01'\n"},
      {"abcd\x1b"
       "efghijklmnopqrstuvwxyz012345",
       "shell: no module named 'abcd\\x1b"
       "efghijklmnopqrstuvwxyz012345'\n"},
      {"abcdefghij'klmnopqrstuvwxyz", "shell: no module named 'abcdefghij\\'klmnopqrstuvwxyz'\n"},
      {std::string(16, 'a') + "\x7f" + std::string(15, 'b') + "\\",
       "shell: no module named '" + std::string(16, 'a') + "\\x7f" + std::string(15, 'b') +
           "\\\\'\n"},
      {std::string(70000, 'a') + "\x1b",
       "shell: no module named '" + std::string(70000, 'a') + "\\x1b'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line '" + printable(c.line) + "'");
    received.clear();
    diagnostics.str("");
    out.str("");
    EXPECT_EQ(loop(c.line + "\n"), ShellEnd::endOfInput);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(diagnostics.str(), c.report);
    EXPECT_EQ(out.str(), prompts(2)) << "reports stay off the prompt stream";
  }
}

TEST_F(ShellLoopTest, HandlersMayAddModulesThatLaterLinesFind) {
  addModule({"add", [](std::string) { addModule({"added", &record}); }});
  EXPECT_EQ(loop("added\nadd\nadded\n"), ShellEnd::endOfInput);
  EXPECT_EQ(received, (std::vector<std::string>{"sdf"}));
  EXPECT_EQ(diagnostics.str(), "shell: no module named 'added'\n");
}

TEST_F(ShellLoopTest, ReadErrorEndsTheLoop) {
  testsupport::FailingReads failing;
  std::istream broken(&failing);
  EXPECT_EQ(beginShell(broken, out, diagnostics), ShellEnd::readError);
  EXPECT_EQ(out.str(), prompts(1));
  EXPECT_TRUE(received.empty());
}

TEST_F(ShellLoopTest, PromptThatCannotBeWrittenEndsTheLoopBeforeReading) {
  in.str("run\n");
  std::ostream broken(nullptr);  // every write fails
  EXPECT_EQ(beginShell(in, broken, diagnostics), ShellEnd::writeError);
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(in.tellg(), 0) << "nothing was read";
}

TEST(ExecuteTest, ReportsOnTheGivenStreamOrOnStandardError) {
  clearModules();
  std::ostringstream diagnostics;
  execute("a\nb", diagnostics);
  EXPECT_EQ(diagnostics.str(), "shell: no module named 'a\\nb'\n");

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  execute("nope");
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(errors, "shell: no module named 'nope'\n");
}

// Short lines are checked for bytes to escape several bytes at once: one such byte at each
// place of lines around 4, 8 and 16 bytes long is escaped, and nothing else is. Both through
// execute() and as the loop reports lines that lie in stdio's buffer one after another, where
// the report is built by the same loads that check the line and goes straight to descriptor 2.
TEST(ExecuteTest, OneByteToEscapeAnywhereInAShortLine) {
  clearModules();
  const struct {
    char byte;
    const char* quoted;
  } escapes[] = {{'\'', "\\'"},     {'\\', "\\\\"},    {'\x01', "\\x01"},
                 {'\x7f', "\\x7f"}, {'\x80', "\\x80"}, {'\x1f', "\\x1f"}};
  std::vector<std::pair<std::string, std::string>> reports;  // each line and its report
  for (std::size_t size = 1; size <= 40; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (const auto& escape : escapes) {
        std::string line(size, ' ');
        for (std::size_t i = 0; i < size; ++i) {
          line[i] = static_cast<char>('a' + i % 26);
        }
        const std::string before = line.substr(0, at);
        const std::string after = line.substr(at + 1);
        line[at] = escape.byte;
        reports.emplace_back(line,
                             "shell: no module named '" + before + escape.quoted + after + "'\n");
      }
      // Lines that need escaping among plain ones of the same length.
      const std::string plain = reports.back().first.substr(0, at) +
                                static_cast<char>('a' + at % 26) +
                                reports.back().first.substr(at + 1);
      reports.emplace_back(plain, "shell: no module named '" + plain + "'\n");
    }
  }
  std::string expected;
  for (const auto& [line, report] : reports) {
    std::ostringstream diagnostics;
    execute(line, diagnostics);
    ASSERT_EQ(diagnostics.str(), report) << printable(line);
    expected += report;
  }

  std::fflush(stdout);  // nothing for std::cerr's tied stream to flush: reports go straight
  testing::internal::CaptureStderr();
  pelm_tools::internal::UnknownLineReports unknown;
  for (const auto& [line, report] : reports) {
    unknown.report(line);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

// A stream buffer that keeps each write it is given apart.
class WriteRecorder : public std::streambuf {
 public:
  std::vector<std::string> writes;

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    writes.emplace_back(data, static_cast<std::size_t>(size));
    return size;
  }
  int_type overflow(int_type c) override {
    writes.emplace_back(1, traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
};

TEST(ExecuteTest, AReportGoesOutInOneWriteOfUpTo64KiB) {
  clearModules();
  const struct {
    std::size_t lineLength;
    std::vector<std::size_t> writes;  // the size of each write
  } cases[] = {
      {100, {126}},
      {65536 - 26, {65536}},
      {70000, {65536, 70026 - 65536}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lineLength) + "-byte line");
    WriteRecorder recorder;
    std::ostream diagnostics(&recorder);
    execute(std::string(c.lineLength, 'x'), diagnostics);
    std::vector<std::size_t> sizes;
    for (const std::string& write : recorder.writes) {
      sizes.push_back(write.size());
    }
    EXPECT_EQ(sizes, c.writes);
  }
}

// A stream buffer for `in` whose reads note what `delivered` holds at each read.
class ObservingInput : public std::streambuf {
 public:
  ObservingInput(std::string text, const std::ostringstream& delivered)
      : text_(std::move(text)), delivered_(delivered) {}
  std::vector<std::string> seenAtReads;

 protected:
  int_type underflow() override {
    seenAtReads.push_back(delivered_.str());
    if (done_) {
      return traits_type::eof();
    }
    done_ = true;
    setg(text_.data(), text_.data(), text_.data() + text_.size());
    return traits_type::to_int_type(text_.front());
  }

 private:
  std::string text_;
  const std::ostringstream& delivered_;
  bool done_ = false;
};

// A stream buffer that holds what it is given until it is flushed.
class HoldingBuffer : public std::streambuf {
 public:
  explicit HoldingBuffer(std::ostringstream& delivered) : delivered_(delivered) {}

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    held_.append(data, static_cast<std::size_t>(size));
    return size;
  }
  int_type overflow(int_type c) override {
    held_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  int sync() override {
    delivered_ << held_;
    held_.clear();
    return 0;
  }

 private:
  std::ostringstream& delivered_;
  std::string held_;
};

TEST(StreamLoopTest, PromptIsDeliveredBeforeEachRead) {
  clearModules();
  std::ostringstream delivered;
  HoldingBuffer holding(delivered);
  std::ostream out(&holding);
  ObservingInput observing("x\n", delivered);
  std::istream in(&observing);
  std::ostringstream diagnostics;
  EXPECT_EQ(beginShell(in, out, diagnostics), ShellEnd::endOfInput);
  ASSERT_FALSE(observing.seenAtReads.empty());
  EXPECT_EQ(observing.seenAtReads.front(), "$: ");
  EXPECT_EQ(observing.seenAtReads.back(), "$: $: ");
}

// Lines past 64 KiB from a caller's stream: collected while they may still name a module (the
// longest name is 100 KiB here), reported as the whole line is once they cannot, and the lines
// after them are read on.
TEST_F(ShellLoopTest, LongLinesFromAStreamAreCollectedOrReportedAsWholeLines) {
  const std::string longName(100 << 10, 'n');
  addModule({longName, &record});
  // Bytes to escape and UTF-8 sequences across the 64 KiB pieces that a long line is read in.
  std::string mixed(300000, 'x');
  for (std::size_t at : {65535u, 65536u, 131071u, 196607u, 262143u}) {
    mixed.replace(at, 4, "\xe2\x82\xac'");
  }
  const struct {
    const char* name;
    std::string line;
    bool runs;
  } cases[] = {
      {"a line as long as the longest name, naming it", longName, true},
      {"one byte longer than the longest name", longName + "n", false},
      {"as long, naming nothing", std::string(longName.size(), 'm'), false},
      {"a long line with bytes to escape across its pieces", mixed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* end : {"\nrun\n", ""}) {
      received.clear();
      diagnostics.str("");
      std::ostringstream whole;
      if (!c.runs) {
        pelm_tools::internal::reportUnknown(c.line, whole);
      }
      EXPECT_EQ(loop(c.line + end), ShellEnd::endOfInput);
      EXPECT_EQ(received.size(), (c.runs ? 1u : 0u) + (*end != '\0' ? 1u : 0u));
      EXPECT_EQ(printable(diagnostics.str()), printable(whole.str()));
    }
  }
}

TEST_F(ShellLoopTest, ALongLineFromAStreamIsReportedWhileItIsRead) {
  testsupport::GeneratedInput generated("", 16 << 20, 'x', "\nrun\n");
  std::istream input(&generated);
  testsupport::FirstWriteObserver observer(generated);
  std::ostream reports(&observer);
  EXPECT_EQ(beginShell(input, out, reports), ShellEnd::endOfInput);
  EXPECT_EQ(received.size(), 1u) << "the line after it runs";
  EXPECT_EQ(observer.written, kNoModuleOpeningSize + (16u << 20) + 2);
  EXPECT_LT(observer.readAtFirstWrite, std::size_t{1} << 20)
      << "the report began before the 16 MiB line was read";
}

// In a child process: standard input on a file of 256 KiB whose byte i is i % 251. Without
// `readFirst`, widenStdinBuffer() and one byte read, reported on standard error with how far
// stdio then had read the file; with it, one byte read before the call and one after, reported
// with how much further stdio read for the second.
[[noreturn]] void readStdinAroundWidening(bool readFirst) {
  std::FILE* file = std::tmpfile();
  for (int i = 0; file != nullptr && i < 256 * 1024; ++i) {
    std::fputc(i % 251, file);
  }
  if (file == nullptr || std::fflush(file) != 0 || ::lseek(fileno(file), 0, SEEK_SET) != 0 ||
      ::dup2(fileno(file), STDIN_FILENO) != STDIN_FILENO) {
    std::fputs("no input file", stderr);
    std::_Exit(1);
  }
  const auto readSoFar = [] { return ::lseek(STDIN_FILENO, 0, SEEK_CUR); };
  std::string seen;
  if (readFirst) {
    const int first = std::getchar();
    const off_t before = readSoFar();
    pelm_tools::internal::widenStdinBuffer();
    const int second = std::getchar();
    seen = std::to_string(first) + " " + std::to_string(second) + " " +
           std::to_string(readSoFar() - before);
  } else {
    pelm_tools::internal::widenStdinBuffer();
    const int first = std::getchar();
    seen = std::to_string(first) + " at " + std::to_string(readSoFar());
  }
  std::fputs(seen.c_str(), stderr);
  std::_Exit(0);
}

TEST(WidenStdinBufferTest, UntouchedInputIsReadIn64KiBAndReadInputIsLeftAsItIs) {
#if defined(PELM_TOOLS_PORTABLE_STDIO)
  GTEST_SKIP() << "the portable stdio access leaves stdin's buffer as stdio chose it";
#endif
  // A fresh process each, whose standard input nothing has touched.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(readStdinAroundWidening(false), ::testing::ExitedWithCode(0), "^0 at 65536$");
  // Once stdio has read, the buffer it filled stays: no byte is lost and none is read again.
  EXPECT_EXIT(readStdinAroundWidening(true), ::testing::ExitedWithCode(0), "^0 1 0$");
}

// The run of plain bytes is measured sixteen at a time where SSE2 is there; both ways agree for
// every byte at every place of every length up to 64, and allPlain agrees with them.
TEST(EscapingTest, VectorAndBytewiseRunsAgreeOnEveryByteAtEveryPlace) {
  for (std::size_t length = 0; length <= 64; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(length, 'a');
        if (at < length) {
          text[at] = static_cast<char>(byte);
        }
        const std::size_t bytewise = pelm_tools::internal::plainRunLengthBytewise(text);
        ASSERT_EQ(pelm_tools::internal::plainRunLength(text), bytewise)
            << "byte " << byte << " at " << at << " of " << length;
        ASSERT_EQ(pelm_tools::internal::allPlain(text), bytewise == length)
            << "byte " << byte << " at " << at << " of " << length;
        ASSERT_EQ(bytewise,
                  at < length && !pelm_tools::internal::plainAscii(static_cast<unsigned char>(byte))
                      ? at
                      : length);
      }
    }
  }
}

// A line that arrives in pieces is reported as the whole line is, wherever it is cut.
TEST(StreamedReportTest, EqualsTheReportOfTheWholeLineWhereverItIsCut) {
  const std::string lines[] = {
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xc2\xa0!",
      "\xc2\x9b[31m\xc2\x80\xc2\x9f\xc2",
      "\xe6\x97\xc0\xe6\x97x\xf5\x80\x80\x80\xf0\x80\x80\x80\xed\xa0\x80\xf4\x90\x80\x80",
      "\xf0\x9f\x98\xc0\xf0\x9f\xe6\x97\xa5\xff\xc3",
      std::string("it's a\\b\x1b\x7f\t\r\0end", 16),
      std::string(40, 'a') + "\xe2\x82\xac" + std::string(20, 'b') + "\x01",
  };
  for (const std::string& line : lines) {
    std::ostringstream whole;
    pelm_tools::internal::reportUnknown(line, whole);
    for (std::size_t first = 0; first <= line.size(); ++first) {
      for (std::size_t second = first; second <= line.size(); ++second) {
        SCOPED_TRACE(printable(line) + " cut at " + std::to_string(first) + " and " +
                     std::to_string(second));
        std::ostringstream streamed;
        {
          pelm_tools::internal::StreamedReport report(streamed,
                                                      pelm_tools::internal::kNoModuleOpening);
          report.append(std::string_view(line).substr(0, first));
          report.append(std::string_view(line).substr(first, second - first));
          report.append(std::string_view(line).substr(second));
          report.finish();
        }
        ASSERT_EQ(printable(streamed.str()), printable(whole.str()));
      }
    }
  }
}

}  // namespace
