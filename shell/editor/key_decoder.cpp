#include "editor/key_decoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace pelm_tools::internal {

namespace {

// The control sequences that reach the editor, which binds them; each is what follows ESC.
constexpr std::string_view kBoundSequences[] = {
    "[A", "[B",  "[C",  "[D",  "OA",  "OB",  "OC",    "OD",    "[H",    "[F",   "OH",
    "OF", "[1~", "[4~", "[7~", "[8~", "[3~", "[1;5D", "[1;3D", "[1;5C", "[1;3C"};
constexpr std::size_t kLongestSequence = 32;  // past this, no sequence but stray bytes
// What follows ESC to begin a bracketed paste, and what ends one.
constexpr std::string_view kPasteStart = "[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

}  // namespace

std::string bytesOfKeys(std::wstring_view keys) {
  std::string bytes;
  bytes.reserve(keys.size());
  std::mbstate_t state = {};
  char encoded[MB_LEN_MAX];
  for (const wchar_t c : keys) {
    if (c >= kByteEscape + 0x80 && c <= kByteEscape + 0xff) {
      bytes.push_back(static_cast<char>(c - kByteEscape));
      continue;
    }
    const std::size_t size = std::wcrtomb(encoded, c, &state);
    if (size != static_cast<std::size_t>(-1)) {
      bytes.append(encoded, size);
    }
  }
  return bytes;
}

void KeyDecoder::feed(unsigned char byte) {
  switch (state_) {
    case State::text:
      if (byte == 0x1b && partialSize_ == 0) {
        state_ = State::afterEscape;
      } else {
        decode(byte);
      }
      return;
    case State::afterEscape:
      if (byte == '[' || byte == 'O') {
        sequence_.assign(1, static_cast<char>(byte));
        state_ = State::inSequence;
        return;
      }
      keys_.push_back({L'\x1b', false});
      if (byte != 0x1b) {  // ESC ESC [ D, as some terminals send Alt-Left: the second begins
        state_ = State::text;
        decode(byte);
      }
      return;
    case State::inSequence:
      sequenceByte(byte);
      return;
    case State::inPaste:
      pasteByte(byte);
      return;
  }
}

void KeyDecoder::sequenceByte(unsigned char byte) {
  if (byte < 0x20 || byte > 0x7e || sequence_.size() == kLongestSequence) {
    state_ = State::text;  // not a sequence after all: dropped so far
    decode(byte);
    return;
  }
  sequence_.push_back(static_cast<char>(byte));
  if (byte < 0x40) {
    return;  // a parameter or an intermediate byte
  }
  state_ = State::text;
  if (sequence_ == kPasteStart) {
    state_ = State::inPaste;
    pasteBytes_.clear();
    return;
  }
  if (std::find(std::begin(kBoundSequences), std::end(kBoundSequences), sequence_) !=
      std::end(kBoundSequences)) {
    keys_.push_back({L'\x1b', false});
    for (const char c : sequence_) {
      keys_.push_back({static_cast<wchar_t>(c), false});
    }
  }
}

void KeyDecoder::decode(unsigned char byte) {
  partial_[partialSize_++] = static_cast<char>(byte);
  while (partialSize_ != 0) {
    wchar_t wide = 0;
    std::mbstate_t state = {};
    const std::size_t used = std::mbrtowc(&wide, partial_, partialSize_, &state);
    if (used == static_cast<std::size_t>(-2) && partialSize_ < sizeof partial_) {
      return;  // more of a multibyte character to come
    }
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
      // No character of the locale: its first byte is kept as a byte of its own, and the rest
      // is decoded afresh.
      keys_.push_back(
          {static_cast<wchar_t>(kByteEscape + static_cast<unsigned char>(partial_[0])), true});
      std::memmove(partial_, partial_ + 1, --partialSize_);
      continue;
    }
    if (wide >= 0x80 && wide <= 0x9f) {
      // A C1 control, which the editor would drop: its bytes are kept as bytes.
      for (std::size_t i = 0; i < used; ++i) {
        keys_.push_back(
            {static_cast<wchar_t>(kByteEscape + static_cast<unsigned char>(partial_[i])), true});
      }
    } else {
      keys_.push_back({used == 0 ? L'\0' : wide, true});
    }
    partialSize_ = 0;
  }
}

void KeyDecoder::pasteByte(unsigned char byte) {
  pasteBytes_.push_back(static_cast<char>(byte));
  if (pasteBytes_.size() >= kPasteEnd.size() &&
      pasteBytes_.compare(pasteBytes_.size() - kPasteEnd.size(), kPasteEnd.size(), kPasteEnd) ==
          0) {
    pasteBytes_.resize(pasteBytes_.size() - kPasteEnd.size());
    state_ = State::text;
    pasted_ = true;
  }
}

std::wstring KeyDecoder::takePaste() {
  // Decoded as keys are, apart from any queued; a carriage return is a newline. A paste begins
  // only after a whole character, so nothing is half decoded here.
  std::deque<Key> typed;
  typed.swap(keys_);
  for (std::size_t i = 0; i < pasteBytes_.size(); ++i) {
    const char byte = pasteBytes_[i];
    if (byte == '\r' && i + 1 < pasteBytes_.size() && pasteBytes_[i + 1] == '\n') {
      continue;  // CR LF: the LF stands for both
    }
    decode(static_cast<unsigned char>(byte == '\r' ? '\n' : byte));
  }
  if (partialSize_ != 0) {
    // A character cut off at the paste's end: its bytes kept as bytes.
    for (std::size_t i = 0; i < partialSize_; ++i) {
      keys_.push_back(
          {static_cast<wchar_t>(kByteEscape + static_cast<unsigned char>(partial_[i])), true});
    }
  }
  std::wstring text;
  for (const Key& key : keys_) {
    if (key.code != L'\0') {  // the editor's text is a C string
      text += key.code;
    }
  }
  keys_.swap(typed);
  partialSize_ = 0;
  pasteBytes_.clear();
  pasted_ = false;
  return text;
}

void KeyDecoder::interrupt() {
  state_ = State::text;
  partialSize_ = 0;
  pasteBytes_.clear();
  pasted_ = false;
  keys_.push_back({L'\x03', true});
}

KeyDecoder::Key KeyDecoder::takeKey() {
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace pelm_tools::internal
