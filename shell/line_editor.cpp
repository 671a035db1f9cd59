#include "line_editor.h"

#include <fcntl.h>
#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "stdio_access.h"

namespace pelm_tools::internal {

namespace {

// The signals caught while a line is being edited, where the program leaves them at their
// default action, and what was caught.
constexpr int kCaughtSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH};
volatile std::sig_atomic_t interrupted = 0;  // SIGINT: drop the line
volatile std::sig_atomic_t resized = 0;      // SIGWINCH: the window changed
volatile std::sig_atomic_t otherSignal = 0;  // one that takes its default action

void onCaughtSignal(int signal) {
  if (signal == SIGINT) {
    interrupted = 1;
  } else if (signal == SIGWINCH) {
    resized = 1;
  } else {
    otherSignal = signal;
  }
}

// The control sequences that reach libedit, which binds them: the arrows, Home, End and Delete
// in their usual forms, and Ctrl- and Alt-Left and Right; any other is taken whole and dropped,
// so that PageUp, F5 or Shift-Right insert nothing. Each is what follows ESC.
constexpr std::string_view kBoundSequences[] = {
    "[A", "[B",  "[C",  "[D",  "OA",  "OB",  "OC",    "OD",    "[H",    "[F",   "OH",
    "OF", "[1~", "[4~", "[7~", "[8~", "[3~", "[1;5D", "[1;3D", "[1;5C", "[1;3C"};
constexpr std::size_t kLongestSequence = 32;  // past this, no sequence but stray bytes
constexpr off_t kLargestSettings = 1 << 20;   // an editrc larger than this is not read

// Catches, for one line's editing, those of kCaughtSignals that are at their default action.
// They stay blocked but while the editor waits for a key, so that one that arrives is seen at
// once and never in the middle of libedit's own work.
class CaughtSignals {
 public:
  explicit CaughtSignals(sigset_t& waitMask) {
    interrupted = 0;
    resized = 0;
    otherSignal = 0;
    sigset_t caught;
    sigemptyset(&caught);
    struct sigaction action = {};
    action.sa_handler = &onCaughtSignal;
    sigemptyset(&action.sa_mask);  // no SA_RESTART: the wait for a key returns at once
    for (std::size_t i = 0; i < std::size(kCaughtSignals); ++i) {
      ::sigaction(kCaughtSignals[i], nullptr, &previous_[i]);
      installed_[i] =
          (previous_[i].sa_flags & SA_SIGINFO) == 0 && previous_[i].sa_handler == SIG_DFL;
      if (installed_[i]) {
        ::sigaction(kCaughtSignals[i], &action, nullptr);
        sigaddset(&caught, kCaughtSignals[i]);
      }
    }
    ::pthread_sigmask(SIG_BLOCK, &caught, &saved_);
    waitMask = saved_;
  }
  ~CaughtSignals() {
    for (std::size_t i = 0; i < std::size(kCaughtSignals); ++i) {
      if (installed_[i]) {
        ::sigaction(kCaughtSignals[i], &previous_[i], nullptr);
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  CaughtSignals(const CaughtSignals&) = delete;
  CaughtSignals& operator=(const CaughtSignals&) = delete;

 private:
  struct sigaction previous_[std::size(kCaughtSignals)] = {};
  bool installed_[std::size(kCaughtSignals)] = {};
  sigset_t saved_ = {};
};

// The character type of the user's locale for this thread while a line is being edited, so
// that multibyte input is taken even when the program runs in the "C" locale; UTF-8 where the
// user's locale is "C" too. Handlers run in the program's own locale.
locale_t editingLocale() {
  static const locale_t chosen = [] {
    locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale != static_cast<locale_t>(nullptr) &&
        std::strcmp(::nl_langinfo_l(CODESET, locale), "ANSI_X3.4-1968") == 0) {
      ::freelocale(locale);  // "C" or "POSIX": plain ASCII
      locale = static_cast<locale_t>(nullptr);
    }
    if (locale == static_cast<locale_t>(nullptr)) {
      locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    }
    return locale;
  }();
  return chosen;
}

class EditingLocale {
 public:
  EditingLocale() {
    if (editingLocale() != static_cast<locale_t>(nullptr)) {
      previous_ = ::uselocale(editingLocale());
    }
  }
  ~EditingLocale() {
    if (previous_ != static_cast<locale_t>(nullptr)) {
      ::uselocale(previous_);
    }
  }
  EditingLocale(const EditingLocale&) = delete;
  EditingLocale& operator=(const EditingLocale&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

}  // namespace

std::unique_ptr<LineEditor> LineEditor::open(EditorSettings settings) {
  const char* terminal = std::getenv("TERM");
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1 || terminal == nullptr ||
      *terminal == '\0' || std::strcmp(terminal, "dumb") == 0) {
    return nullptr;
  }
  std::unique_ptr<LineEditor> self(new LineEditor());
  self->settings_ = std::move(settings);
  if (::tcgetattr(STDIN_FILENO, &self->original_) != 0) {
    return nullptr;
  }
  const EditingLocale locale;
  // libedit's complaints (an unknown terminal) go nowhere; its own descriptor of the terminal is
  // a duplicate, so that on the way out it can be made to leave type-ahead alone. Neither
  // reaches the programs that handlers start ("e": close on exec).
  self->errors_ = std::fopen("/dev/null", "we");
  self->input_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (self->errors_ == nullptr || self->input_ < 0) {
    return nullptr;
  }
  self->editor_ = ::el_init_fd("shell", stdin, stdout, self->errors_, self->input_, STDOUT_FILENO,
                               ::fileno(self->errors_));
  if (self->editor_ == nullptr) {
    return nullptr;
  }
  self->history_ = ::history_init();
  if (self->history_ == nullptr) {
    return nullptr;
  }
  HistEvent event;
  ::history(self->history_, &event, H_SETSIZE, 1000);
  self->loadHistory();

  EditLine* editor = self->editor_;
  ::el_set(editor, EL_CLIENTDATA, self.get());
  ::el_set(editor, EL_EDITOR, "emacs");
  ::el_set(editor, EL_SIGNAL, 0);
  ::el_set(editor, EL_PROMPT, &LineEditor::promptOf);
  ::el_set(editor, EL_HIST, &::history, self->history_);
  ::el_set(editor, EL_GETCFN, &LineEditor::readKey);
  self->sourceSettings();  // the user's ~/.editrc, before the shell's own keys
  // The wide forms: libedit keeps the names it is given by them and frees them itself.
  ::el_wset(editor, EL_ADDFN, L"shell-complete-module", L"Complete a module name",
            &LineEditor::completeName);
  ::el_wset(editor, EL_ADDFN, L"shell-drop-line", L"Drop the line and prompt again",
            &LineEditor::dropLine);
  ::el_wset(editor, EL_ADDFN, L"shell-end-or-delete",
            L"End the input on an empty line, else delete the character under the cursor",
            &LineEditor::endOrDelete);
  ::el_wset(editor, EL_ADDFN, L"shell-undo", L"Undo the last change", &LineEditor::undo);
  ::el_wset(editor, EL_ADDFN, L"shell-kill-word", L"Delete back to the blank before the cursor",
            &LineEditor::killWordBeforeCursor);
  ::el_wset(editor, EL_ADDFN, L"shell-last-word", L"Insert the last word of the line before",
            &LineEditor::insertLastWord);
  const struct {
    const char* key;
    const char* function;
  } bindings[] = {
      {"^I", "shell-complete-module"}, {"^C", "shell-drop-line"},    {"^D", "shell-end-or-delete"},
      {"^W", "shell-kill-word"},       {"^U", "vi-kill-line-prev"},  {"^_", "shell-undo"},
      {"\\e.", "shell-last-word"},     {"\\e[H", "ed-move-to-beg"},  {"\\e[1~", "ed-move-to-beg"},
      {"\\e[7~", "ed-move-to-beg"},    {"\\eOH", "ed-move-to-beg"},  {"\\e[F", "ed-move-to-end"},
      {"\\e[4~", "ed-move-to-end"},    {"\\e[8~", "ed-move-to-end"}, {"\\eOF", "ed-move-to-end"},
      {"\\e[1;5D", "ed-prev-word"},    {"\\e[1;3D", "ed-prev-word"}, {"\\e\\e[D", "ed-prev-word"},
      {"\\e[1;5C", "em-next-word"},    {"\\e[1;3C", "em-next-word"}, {"\\e\\e[C", "em-next-word"},
  };
  for (const auto& binding : bindings) {
    ::el_set(editor, EL_BIND, binding.key, binding.function, nullptr);
  }
  // Newlines typed ahead stay newlines, for handlers that read them in the terminal's own mode.
  ::el_set(editor, EL_SETTY, "-d", "-inlcr", nullptr);
  return self;
}

LineEditor::~LineEditor() {
  if (editor_ != nullptr) {
    // el_end puts the terminal back with TCSAFLUSH, which would drop what the user typed ahead:
    // by now the terminal is as the shell found it, so libedit's descriptor is pointed away.
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nowhere >= 0) {
      ::dup2(nowhere, input_);
      ::close(nowhere);
    }
    ::el_end(editor_);
  }
  if (history_ != nullptr) {
    ::history_end(history_);
  }
  if (input_ >= 0) {
    ::close(input_);
  }
  if (errors_ != nullptr) {
    std::fclose(errors_);
  }
}

Read LineEditor::read(std::string& line, std::size_t /*limit*/) {
  line.clear();
  // A handler's Ctrl-D ended only the handler's read; keys and later reads come through stdio.
  ::clearerr(stdin);
  const EditingLocale locale;
  const CaughtSignals signals(waitMask_);
  for (;;) {
    int count = 0;
    errno = 0;
    // The terminal in the editor's mode before el_gets writes the prompt, which it would set
    // only after: keys typed as soon as the prompt shows reach the editor, not the terminal's
    // own line discipline.
    ::el_set(editor_, EL_PREP_TERM, 1);
    undo_.clear();
    const wchar_t* typed = ::el_wgets(editor_, &count);
    if (writeFailed_) {
      error_ = writeError_;
      return Read::writeError;
    }
    if (dropped_) {
      dropped_ = false;
      continue;
    }
    if (typed == nullptr) {
      if (count < 0) {
        error_ = errno;
        return Read::error;
      }
      return Read::endOfInput;
    }
    std::size_t length = static_cast<std::size_t>(std::max(count, 0));
    if (length != 0 && typed[length - 1] == L'\n') {
      --length;
    }
    line = bytesOf(typed, length);
    if (!line.empty()) {
      lastLine_.assign(typed, length);
      if (line.find('\0') == std::string::npos) {
        HistEvent event;
        ::history(history_, &event, H_ENTER, line.c_str());
        saveHistory();
      }
    }
    return Read::line;
  }
}

std::string LineEditor::bytesOf(const wchar_t* text, std::size_t length) {
  std::string bytes;
  bytes.reserve(length);
  std::mbstate_t state = {};
  char encoded[MB_LEN_MAX];
  for (std::size_t i = 0; i < length; ++i) {
    const wchar_t c = text[i];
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

char* LineEditor::promptOf(EditLine* editor) { return of(editor).settings_.prompt.data(); }

void LineEditor::warn(const char* what, const char* reason) {
  warning(std::string("cannot ") + what + " the history file '" + settings_.historyFile +
          "': " + reason);
  settings_.historyFile.clear();  // and the editor goes on without it
}

void LineEditor::loadHistory() {
  if (settings_.historyFile.empty()) {
    return;
  }
  // Without waiting on a FIFO, and only a regular file: a device could be read without end.
  const int file = ::open(settings_.historyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) {
    if (errno != ENOENT) {  // a history that is not there yet is an empty one
      warn("read", std::strerror(errno));
    }
    return;
  }
  struct stat status = {};
  const bool regular = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode);
  ::close(file);
  HistEvent event;
  if (!regular) {
    warn("read", "not a regular file");
  } else if (::history(history_, &event, H_LOAD, settings_.historyFile.c_str()) < 0) {
    warn("read", "not a history file");
  }
}

void LineEditor::saveHistory() {
  if (settings_.historyFile.empty()) {
    return;
  }
  // Saved after every line, so that a crash loses nothing already entered; readable by the user
  // alone, as what was typed may be private.
  const int file =
      ::open(settings_.historyFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (file < 0) {
    warn("write", std::strerror(errno));
    return;
  }
  ::close(file);
  HistEvent event;
  errno = 0;
  if (::history(history_, &event, H_SAVE, settings_.historyFile.c_str()) < 0) {
    warn("write", std::strerror(errno != 0 ? errno : EIO));
  }
}

void LineEditor::sourceSettings() {
  // Where libedit itself would look: EDITRC, else ~/.editrc.
  std::string path;
  if (const char* named = std::getenv("EDITRC"); named != nullptr && *named != '\0') {
    path = named;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    path = std::string(home) + "/.editrc";
  } else {
    return;
  }
  // Only a regular file of a sane size, opened once: a device or a FIFO could be read without
  // end, or block the shell before its first prompt.
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) {
    if (errno != ENOENT) {  // no settings of the user's: the defaults
      warning("ignoring the editor settings in '" + path + "': " + std::strerror(errno));
    }
    return;
  }
  struct stat status = {};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    warning("ignoring the editor settings in '" + path + "': not a regular file");
  } else if (status.st_size > kLargestSettings) {
    warning("ignoring the editor settings in '" + path + "': larger than 1 MiB");
  } else {
    const std::string opened = "/dev/fd/" + std::to_string(file);
    ::el_source(editor_, opened.c_str());
  }
  ::close(file);
}

void LineEditor::warning(const std::string& text) const {
  const std::string message = std::string(settings_.program) + ": " + text + "\n";
  std::cerr << message;  // one piece: one write to the unbuffered stream
}

void LineEditor::redrawForNewWidth() {
  // The terminal has wrapped the line anew for its new width, as terminals that reflow do: the
  // cursor goes back to where the prompt starts at that width, the screen below is cleared, and
  // the prompt and line are drawn again.
  ::el_resize(editor_);
  int columns = 0;
  if (::el_get(editor_, EL_GETTC, "co", &columns) != 0 || columns <= 0) {
    columns = 80;
  }
  const LineInfoW* info = ::el_wline(editor_);
  std::wstring shown(settings_.prompt.size(), L'\0');
  shown.resize(std::mbstowcs(shown.data(), settings_.prompt.c_str(), settings_.prompt.size()) ==
                       static_cast<std::size_t>(-1)
                   ? 0
                   : std::wcslen(shown.c_str()));
  shown.append(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
  const int width = std::max(::wcswidth(shown.c_str(), shown.size()), 0);
  std::string moves = "\r";
  if (const int rows = width / columns; rows > 0) {
    moves += "\x1b[" + std::to_string(rows) + "A";
  }
  moves += "\x1b[J";
  std::fwrite(moves.data(), 1, moves.size(), stdout);
  std::fflush(stdout);
  ::el_set(editor_, EL_REFRESH);
}

LineEditor& LineEditor::of(EditLine* editor) {
  void* self = nullptr;
  ::el_get(editor, EL_CLIENTDATA, &self);
  return *static_cast<LineEditor*>(self);
}

int LineEditor::readKey(EditLine* editor, wchar_t* key) {
  LineEditor& self = of(editor);
  self.noteLineForUndo();
  while (self.queued_.empty()) {
    const int byte = self.nextByte();
    if (byte == kInterrupted) {
      self.queued_.push_back(L'\x03');  // bound to shell-drop-line, as the key itself is
    } else if (byte < 0) {
      return byte == kEndOfInput ? 0 : -1;
    } else if (byte == 0x1b && self.partialSize_ == 0) {
      if (!self.takeEscape()) {
        return -1;
      }
    } else {
      self.decode(static_cast<unsigned char>(byte));
    }
  }
  *key = self.queued_.front();
  self.queued_.erase(self.queued_.begin());
  self.previousKey_ = self.currentKey_;
  self.currentKey_ = *key;
  return 1;
}

int LineEditor::nextByte() {
  for (;;) {
    if (interrupted != 0) {
      interrupted = 0;
      partialSize_ = 0;
      return kInterrupted;
    }
    if (otherSignal != 0) {
      const int signal = otherSignal;
      otherSignal = 0;
      takeDefaultAction(signal);
      continue;
    }
    if (resized != 0) {
      resized = 0;
      redrawForNewWidth();
    }
    // Keys come through stdio, so that what it holds (lines that a handler's read pulled in
    // ahead of its own) is taken first, and what the editor reads ahead stays there too.
    const int c = takeReadyByte(stdin);
    if (c == kNoByteReady) {
      pollfd input = {STDIN_FILENO, POLLIN, 0};
      if (::ppoll(&input, 1, nullptr, &waitMask_) < 0 && errno != EINTR) {
        return kFailed;
      }
      continue;
    }
    if (c == EOF) {
      if (::ferror(stdin) == 0) {
        return kEndOfInput;
      }
      if (errno == EINTR || errno == EAGAIN) {
        ::clearerr(stdin);
        continue;
      }
      return kFailed;
    }
    return c;
  }
}

void LineEditor::decode(unsigned char byte) {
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
      queued_.push_back(kByteEscape + static_cast<unsigned char>(partial_[0]));
      std::memmove(partial_, partial_ + 1, --partialSize_);
      continue;
    }
    queued_.push_back(used == 0 ? L'\0' : wide);
    partialSize_ = 0;
  }
}

bool LineEditor::takeEscape() {
  // ESC and what follows it: a control sequence (ESC [ or ESC O, parameters, a final byte) is
  // taken whole, passed on where it is bound and dropped otherwise; anything else is ESC as a
  // prefix of the next key.
  int next = nextByte();
  if (next == kInterrupted) {
    queued_.push_back(L'\x03');
    return true;
  }
  if (next < 0) {
    return next == kEndOfInput;  // the end shows at the next read
  }
  if (next != '[' && next != 'O') {
    queued_.push_back(L'\x1b');
    if (next == 0x1b) {
      return takeEscape();  // ESC ESC [ D, as some terminals send Alt-Left
    }
    decode(static_cast<unsigned char>(next));
    return true;
  }
  std::string sequence(1, static_cast<char>(next));
  for (;;) {
    next = nextByte();
    if (next == kInterrupted) {
      queued_.push_back(L'\x03');
      return true;
    }
    if (next < 0) {
      return next == kEndOfInput;
    }
    if (next < 0x20 || next > 0x7e || sequence.size() == kLongestSequence) {
      decode(static_cast<unsigned char>(next));  // not a sequence after all: dropped so far
      return true;
    }
    sequence.push_back(static_cast<char>(next));
    if (next >= 0x40) {
      break;  // the final byte
    }
  }
  if (std::find(std::begin(kBoundSequences), std::end(kBoundSequences), sequence) !=
      std::end(kBoundSequences)) {
    queued_.push_back(L'\x1b');
    for (const char c : sequence) {
      queued_.push_back(static_cast<wchar_t>(c));
    }
  }
  return true;
}

void LineEditor::takeDefaultAction(int signal) {
  termios editing = {};
  const bool editingKnown = ::tcgetattr(input_, &editing) == 0;
  ::tcsetattr(input_, TCSANOW, &original_);
  struct sigaction ours = {};
  ::sigaction(signal, nullptr, &ours);
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);  // ends the program, or stops it until it is continued
  ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
  ::sigaction(signal, &ours, nullptr);
  if (editingKnown) {
    ::tcsetattr(input_, TCSANOW, &editing);
  }
  ::el_set(editor_, EL_REFRESH);
}

unsigned char LineEditor::completeName(EditLine* editor, wint_t) {
  LineEditor& self = of(editor);
  const LineInfoW* info = ::el_wline(editor);
  const std::string typed =
      bytesOf(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
  const std::vector<std::string_view> names = self.settings_.completions(typed);
  if (names.empty()) {
    return CC_REFRESH_BEEP;
  }
  std::string_view common = names.front();
  for (const std::string_view name : names) {
    std::size_t same = 0;
    while (same < common.size() && same < name.size() && common[same] == name[same]) {
      ++same;
    }
    common = common.substr(0, same);
  }
  if (common.size() > typed.size()) {
    const std::string rest(common.substr(typed.size()));
    ::el_insertstr(editor, rest.c_str());
    return CC_REFRESH;
  }
  if (names.size() == 1) {
    return CC_NORM;  // the whole name is there already
  }
  if (self.previousKey_ != L'\t') {
    return CC_REFRESH_BEEP;  // a second Tab lists the names
  }
  std::string list = "\n";
  for (const std::string_view name : names) {
    list += name;
    list += name == names.back() ? "\n" : "  ";
  }
  errno = 0;
  if (std::fwrite(list.data(), 1, list.size(), stdout) != list.size() || std::fflush(stdout) != 0) {
    self.writeFailed_ = true;  // the line ends, and read() reports the write error
    self.writeError_ = errno;
    return CC_EOF;
  }
  return CC_REDISPLAY;
}

void LineEditor::noteLineForUndo() {
  const LineInfoW* info = ::el_wline(editor_);
  LineState now{std::wstring(info->buffer, static_cast<std::size_t>(info->lastchar - info->buffer)),
                static_cast<std::size_t>(info->cursor - info->buffer)};
  if (undo_.empty() || undo_.back().text != now.text) {
    undo_.push_back(std::move(now));
  }
}

unsigned char LineEditor::undo(EditLine* editor, wint_t) {
  LineEditor& self = of(editor);
  const LineInfoW* info = ::el_wline(editor);
  const std::wstring_view text(info->buffer,
                               static_cast<std::size_t>(info->lastchar - info->buffer));
  while (!self.undo_.empty() && self.undo_.back().text == text) {
    self.undo_.pop_back();  // the line as it is now
  }
  if (self.undo_.empty()) {
    return CC_REFRESH_BEEP;  // nothing was changed
  }
  const LineState before = std::move(self.undo_.back());
  self.undo_.pop_back();
  ::el_cursor(editor, static_cast<int>(info->lastchar - info->cursor));
  ::el_wdeletestr(editor, static_cast<int>(text.size()));
  if (!before.text.empty()) {
    ::el_winsertstr(editor, before.text.c_str());
  }
  ::el_cursor(editor, static_cast<int>(before.cursor) - static_cast<int>(before.text.size()));
  return CC_REFRESH;
}

unsigned char LineEditor::killWordBeforeCursor(EditLine* editor, wint_t) {
  // Back over blanks, then over everything up to the blank before: a whole path or option.
  const LineInfoW* info = ::el_wline(editor);
  const wchar_t* start = info->cursor;
  while (start > info->buffer && std::iswspace(static_cast<wint_t>(start[-1])) != 0) {
    --start;
  }
  while (start > info->buffer && std::iswspace(static_cast<wint_t>(start[-1])) == 0) {
    --start;
  }
  if (start == info->cursor) {
    return CC_REFRESH_BEEP;
  }
  ::el_wdeletestr(editor, static_cast<int>(info->cursor - start));
  return CC_REFRESH;
}

unsigned char LineEditor::insertLastWord(EditLine* editor, wint_t) {
  const std::wstring& last = of(editor).lastLine_;
  std::size_t end = last.size();
  while (end > 0 && std::iswspace(static_cast<wint_t>(last[end - 1])) != 0) {
    --end;
  }
  std::size_t start = end;
  while (start > 0 && std::iswspace(static_cast<wint_t>(last[start - 1])) == 0) {
    --start;
  }
  if (start == end) {
    return CC_REFRESH_BEEP;
  }
  ::el_winsertstr(editor, last.substr(start, end - start).c_str());
  return CC_REFRESH;
}

unsigned char LineEditor::dropLine(EditLine* editor, wint_t) {
  // The line ends as Enter ends it, on the screen too, and read() then drops it.
  of(editor).dropped_ = true;
  ::el_push(editor, "\n");
  return CC_NORM;
}

unsigned char LineEditor::endOrDelete(EditLine* editor, wint_t) {
  const LineInfoW* info = ::el_wline(editor);
  if (info->lastchar == info->buffer) {
    return CC_EOF;
  }
  if (info->cursor < info->lastchar) {
    ::el_cursor(editor, 1);
    ::el_deletestr(editor, 1);
    return CC_REFRESH;
  }
  return CC_NORM;
}

}  // namespace pelm_tools::internal
