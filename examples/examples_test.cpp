// Runs the README's examples as built programs, and keeps the README showing them word for
// word.
#include <gtest/gtest.h>

#include <string>

#include "printable.h"
#include "process.h"

namespace {

using namespace testsupport;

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

TEST(ExamplesTest, ConsoleExampleKeepsNotesWithTheirText) {
  const auto result = run(ProcessOptions({CONSOLE_EXAMPLE_PROGRAM}),
                          "add  buy milk \nadd call Ann\nlist\nhelp\nremove 1\nquit\nlist\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output,
            "notes> notes> notes> 1. buy milk\n2. call Ann\nnotes> add   keep a note\n"
            "list  show the notes\nquit  leave\nnotes> notes> ");
  EXPECT_EQ(result.errors, "notes: no command named 'remove'\n");
}

TEST(ExamplesTest, ProgramWithoutGlobalNamesKeepsItsOwnTopAndRunning) {
  const auto result = run(ProcessOptions({NO_GLOBAL_NAMES_PROGRAM}), "count\ncount\nquit\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output,
            "own names, table top 1\n$: count 1 sdf\n$: count 2 sdf\n$: ran 2, own running 1\n");
  EXPECT_EQ(result.errors, "") << "the tokenizer without a trace wrote nothing";
}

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
  for (std::size_t at = readme.find(marker); at != std::string::npos;
       at = readme.find(marker, at + 1)) {
    const std::size_t pathStart = at + marker.size();
    const std::string path = readme.substr(pathStart, readme.find(" -->", pathStart) - pathStart);
    SCOPED_TRACE(path);
    const std::string fence = "```cpp\n";
    const std::size_t blockStart = readme.find(fence, pathStart);
    ASSERT_NE(blockStart, std::string::npos) << "no ```cpp block after the marker";
    const std::size_t codeStart = blockStart + fence.size();
    const std::size_t codeEnd = readme.find("```\n", codeStart);
    ASSERT_NE(codeEnd, std::string::npos);
    EXPECT_EQ(printable(readme.substr(codeStart, codeEnd - codeStart)),
              printable(contentsOf(PELM_TOOLS_SOURCE_DIR "/" + path)));
    ++shown;
  }
  EXPECT_EQ(shown, 4) << "the README shows the shell, console, tokenizer and split examples";
}

}  // namespace
