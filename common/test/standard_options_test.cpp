// Runs the three built programs with --help, --version and other arguments: the first two
// answer when either is the only argument, anything else is ignored.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pelm_tools_version.h"
#include "printable.h"
#include "process.h"

namespace {

using namespace testsupport;

// The name column is compared with what each program prints about itself and also picks its man
// page, so it has to match the program's own spelling exactly.
const char* const kPrograms[][2] = {
    {"tokenizer", TOKENIZER_PROGRAM},
    {"shell", SHELL_PROGRAM},
    {"launcher", LAUNCHER_PROGRAM},
};

class StandardOptionsTest : public ::testing::Test {
 protected:
  // Each program with a `java` first on PATH that only leaves a mark that it ran.
  ProcessOptions optionsFor(const char* path, std::vector<std::string> arguments) const {
    // ProcessOptions takes the whole command line, so the program's path goes in front of its
    // arguments.
    arguments.insert(arguments.begin(), path);
    ProcessOptions options(arguments);
    // The test's own folder comes first so that its `java` is found before an installed one; the
    // system folders stay because that script needs `touch` and `dirname`.
    options.environment = {"PATH=" + bin.path() + ":/usr/bin:/bin"};
    return options;
  }
  void SetUp() override {
    // The script finds its folder from $0, so the mark lands beside it whatever the working
    // directory is.
    bin.writeFile("java", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n", /*executable=*/true);
  }
  bool javaRan() const { return ::access((bin.path() + "/ran").c_str(), F_OK) == 0; }

  // A new fixture is built for each test, so a mark left in one test is not seen by the next.
  TemporaryDirectory bin;
};

// The man pages that are installed tell the version that --version tells, from the build.
TEST_F(StandardOptionsTest, TheInstalledManPagesTellTheProgramsVersion) {
  for (const auto& [name, path] : kPrograms) {
    SCOPED_TRACE(name);
    const std::string page = contentsOf(std::string(PELM_TOOLS_MAN_DIR "/") + name + ".1");
    if (page.empty()) {
      GTEST_SKIP() << "built without the install rules (PELM_TOOLS_INSTALL)";
    }
    // Only the first line counts. The closing quote is part of the text sought, so a page for
    // 1.2.1 does not pass for version 1.2.
    const std::string title = page.substr(0, page.find('\n'));
    EXPECT_NE(title.find("\"pelm tools " PELM_TOOLS_VERSION "\""), std::string::npos) << title;
  }
}

TEST_F(StandardOptionsTest, HelpAndVersionAloneAreAnsweredOnStandardOutput) {
  for (const auto& [name, path] : kPrograms) {
    const std::string program = name;
    const struct {
      std::string option;
      std::string outputStart;
    } cases[] = {
        {"--help", "Usage: " + program + " [--help | --version]\n"},
        {"--version", program + " (pelm tools) " PELM_TOOLS_VERSION "\n"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(program + " " + c.option);
      const auto result = run(optionsFor(path, {c.option}), "input that is never read\n");
      ASSERT_TRUE(result.exited()) << result.describe();
      EXPECT_EQ(result.exitCode(), 0);
      // Only the start is compared, since the help goes on with a description that differs between
      // programs.
      EXPECT_EQ(result.output.substr(0, c.outputStart.size()), c.outputStart)
          << printable(result.output);
      EXPECT_GT(result.output.size(), c.option == "--help" ? c.outputStart.size() : 0u)
          << "the help says what the program does";
      EXPECT_EQ(result.errors, "");
      EXPECT_FALSE(javaRan()) << "the launcher started its command";
    }
  }
}

TEST_F(StandardOptionsTest, OtherArgumentsAreIgnored) {
  for (const auto& [name, path] : kPrograms) {
    // The first case holds two valid options, which makes argc 3, so neither is answered.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help", "--version"}, std::vector<std::string>{"-h"},
          std::vector<std::string>{"--bogus"}}) {
      SCOPED_TRACE(std::string(name) + " " + arguments.front());
      const auto result = run(optionsFor(path, arguments));
      ASSERT_TRUE(result.exited()) << result.describe();
      EXPECT_EQ(result.output.find("Usage:"), std::string::npos) << printable(result.output);
      EXPECT_EQ(result.output.find("(pelm tools)"), std::string::npos);
    }
  }
  // Checked after the loops because only the launcher starts `java`; a mark from any one of its
  // runs is enough.
  EXPECT_TRUE(javaRan()) << "the launcher ran its command as usual";
}

TEST_F(StandardOptionsTest, AnswerThatCannotBeWrittenFails) {
  for (const auto& [name, path] : kPrograms) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(name) + " " + option);
      ProcessOptions options = optionsFor(path, {option});
      // /dev/full opens normally and fails writes with ENOSPC, so the error shows up only when the
      // buffered answer is flushed.
      options.outputPath = "/dev/full";
      const auto result = run(options);
      ASSERT_TRUE(result.exited()) << result.describe();
      EXPECT_EQ(result.exitCode(), 1);
      EXPECT_EQ(result.errors, std::string(name) + ": write error: No space left on device\n");
    }
  }
}

}  // namespace
