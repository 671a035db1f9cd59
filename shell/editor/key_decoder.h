#ifndef SHELL_KEY_DECODER_H_
#define SHELL_KEY_DECODER_H_

// Turning the bytes typed at a terminal into the keys that the editor binds, a byte at a time
// and with no input or output of its own. Internal to the shell library; not installed.

#include <climits>
#include <cstddef>
#include <cwchar>
#include <deque>
#include <string>
#include <string_view>

namespace pelm_tools::internal {

// A key for a byte that is no part of a character of the locale: kByteEscape plus the byte
// (0x80 to 0xff), a lone surrogate that no locale decodes to, so that the line keeps every byte
// typed.
inline constexpr wchar_t kByteEscape = 0xdc00;

// The keys of a line as bytes: the characters encoded in the thread's locale, escaped bytes as
// themselves.
std::string bytesOfKeys(std::wstring_view keys);

// Decodes the bytes typed into keys, in the thread's locale (multibyte characters included):
// - a byte that is no part of a character of the locale becomes kByteEscape plus the byte, and
//   the bytes after it are decoded afresh; so do the bytes of a C1 control (U+0080 to U+009F),
//   which the editor would drop;
// - ESC [ and ESC O begin a control sequence (parameters, then a final byte from 0x40 to 0x7e),
//   which is passed on whole where the editor binds it (the arrows, Home, End, Delete, Ctrl-
//   and Alt-Left and Right) and dropped otherwise, so that PageUp, F5 or Shift-Right insert
//   nothing; a byte that cannot continue the sequence (a control byte such as Enter) ends it
//   cut off, dropped, and is decoded by itself;
// - ESC before anything else is a key of its own, the prefix of the next (Alt-.): ESC ESC [ D
//   is ESC and then Left;
// - a bracketed paste (ESC [ 200 ~, the text, ESC [ 201 ~) is no keys but one pasted text, to
//   be inserted as it is, Enter and Tab included: its bytes decoded as above, a carriage return
//   (and CR LF) as a newline.
//
//   feed 'a'                      -> 'a'
//   feed 0xc3 0xa9 (UTF-8 locale) -> L'é'
//   feed 0x80                     -> kByteEscape + 0x80
//   feed 0xc2 0x9b (UTF-8 locale) -> kByteEscape + 0xc2, kByteEscape + 0x9b
//   feed ESC [ A                  -> ESC '[' 'A'        (Up, bound)
//   feed ESC [ 5 ~                -> nothing            (PageUp, not bound)
//   feed ESC [ \r                 -> '\r'               (a cut-off sequence: Enter stays)
//   feed ESC [200~ a \r b ESC [201~ -> no key; takePaste() == L"a\nb"
class KeyDecoder {
 public:
  struct Key {
    wchar_t code = 0;
    bool text = false;  // decoded from text, not ESC or a part of a control sequence
  };

  void feed(unsigned char byte);
  // Ctrl-C by signal: what was half decoded is dropped, and Ctrl-C is the next key.
  void interrupt();

  bool hasKey() const { return !keys_.empty(); }
  Key takeKey();
  // A pasted text, whole, comes before the keys typed after it.
  bool hasPaste() const { return pasted_; }
  std::wstring takePaste();

 private:
  // A byte outside control sequences: into the multibyte character being decoded.
  void decode(unsigned char byte);
  void sequenceByte(unsigned char byte);

  // A byte of a bracketed paste.
  void pasteByte(unsigned char byte);

  enum class State { text, afterEscape, inSequence, inPaste };
  State state_ = State::text;
  std::string sequence_;           // of the control sequence, what followed ESC so far
  char partial_[MB_LEN_MAX] = {};  // the start of a multibyte character
  std::size_t partialSize_ = 0;
  std::deque<Key> keys_;    // decoded and not yet taken
  std::string pasteBytes_;  // of a bracketed paste, as they came
  bool pasted_ = false;     // pasteBytes_ holds a whole paste
};

}  // namespace pelm_tools::internal

#endif  // SHELL_KEY_DECODER_H_
