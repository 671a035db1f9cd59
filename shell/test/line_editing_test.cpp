// The editor's parts that need no terminal: decoding the bytes typed into keys, the undo log,
// and the text work of its editing functions.
#include <gtest/gtest.h>
#include <histedit.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/editing_functions.h"
#include "editor/key_decoder.h"
#include "editor/kill_ring.h"
#include "editor/undo_log.h"
#include "printable.h"

namespace {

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
      {"ESC ESC [ 5 ~: the sequence after the first ESC dropped", "a\x1b\x1b[5~b",
       L"a\x1b"
       L"b"},
      {"ESC [ @: @ is a final byte, and the sequence is dropped", "a\x1b[@x", L"ax"},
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

// A NUL byte (which the table above takes for a Ctrl-C by signal) in a paste is dropped: the
// editor's text is a C string.
TEST_F(KeyDecoderTest, ANulInAPasteIsDropped) {
  KeyDecoder decoder;
  for (const char byte : std::string("\x1b[200~a\0b\x1b[201~", 16)) {
    decoder.feed(static_cast<unsigned char>(byte));
  }
  ASSERT_TRUE(decoder.hasPaste());
  EXPECT_EQ(shown(decoder.takePaste()), shown(L"ab"));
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
    // A change that reaches past the line is one that the editor could not make.
    EXPECT_LE(change.start + change.remove, text.size());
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

// Edits whose start and end look alike: each undo puts back exactly the text and cursor before
// it, never the text of another edit.
TEST(UndoLogTest, EditsThatShareTheirEndsAreUndoneExactly) {
  {
    SCOPED_TRACE("a yank of 'a' after 'aa'");
    EditedLine line;
    line.type(L"aa");
    line.edit(L"aaa", 3);
    ASSERT_TRUE(line.undo());
    EXPECT_EQ(line.text, L"aa");
  }
  {
    SCOPED_TRACE("two Ctrl-W, two undos");
    EditedLine line;
    line.type(L"abc def");
    line.edit(L"abc ", 4);
    line.edit(L"", 0);
    ASSERT_TRUE(line.undo());
    EXPECT_EQ(line.text, L"abc ");
    ASSERT_TRUE(line.undo());
    EXPECT_EQ(line.text, L"abc def");
  }
  {
    SCOPED_TRACE("a kill from the start: the cursor back at the start");
    EditedLine line;
    line.type(L"abc def");
    line.move(0);
    line.edit(L"", 0);
    ASSERT_TRUE(line.undo());
    EXPECT_EQ(line.text, L"abc def");
    EXPECT_EQ(line.cursor, 0u);
  }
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
  // 32 texts kept, as readline keeps them.
  for (int i = 0; i < 33; ++i) {
    ring.push(std::to_wstring(i));
  }
  std::wstring oldest = *ring.yank();
  for (int i = 1; i < 32; ++i) {
    oldest = *ring.rotate();
  }
  EXPECT_EQ(oldest, L"1") << "the oldest kept; the one before it is gone";
  EXPECT_EQ(*ring.rotate(), L"32") << "and round to the newest";
}

TEST(EditingFunctionsTest, CompletionsCommonStartAndListing) {
  using pelm_tools::internal::commonStart;
  using pelm_tools::internal::listingOf;
  EXPECT_EQ(commonStart({"echo", "echoed", "echelon"}), "ech");
  EXPECT_EQ(commonStart({"echo"}), "echo");
  EXPECT_EQ(commonStart({"a", "b"}), "");
  EXPECT_EQ(listingOf({"echo", "echoed"}), "\necho  echoed\n");
}

}  // namespace
