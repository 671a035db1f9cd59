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

std::unique_ptr<LineEditor> LineEditor::open(const LineCommands& commands,
                                             const LoopSettings& settings) {
  const char* terminal = std::getenv("TERM");
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1 || terminal == nullptr ||
      *terminal == '\0' || std::strcmp(terminal, "dumb") == 0) {
    return nullptr;
  }
  std::unique_ptr<LineEditor> self(new LineEditor());
  self->commands_ = &commands;
  self->prompt_ = settings.prompt;
  self->program_ = settings.program;
  self->historyFile_ = settings.historyFile;
  if (::tcgetattr(STDIN_FILENO, &self->original_) != 0) {
    return nullptr;
  }
  const EditingLocale locale;
  // libedit's complaints (an unknown terminal) go nowhere; its own descriptor of the terminal is
  // a duplicate, so that on the way out it can be made to leave type-ahead alone.
  self->errors_ = std::fopen("/dev/null", "w");
  self->input_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (self->errors_ == nullptr || self->input_ < 0) {
    return nullptr;
  }
  self->editor_ = ::el_init_fd("shell", stdin, stdout, self->errors_, self->input_, STDOUT_FILENO,
                               ::fileno(self->errors_));
  if (self->editor_ == nullptr) {
    return nullptr;
  }
  const char* known = nullptr;
  if (::el_get(self->editor_, EL_TERMINAL, &known) != 0 || known == nullptr ||
      std::strcmp(known, terminal) != 0) {
    return nullptr;  // libedit fell back to a dumb terminal of its own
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
  ::el_set(editor, EL_PROMPT, &LineEditor::prompt);
  ::el_set(editor, EL_HIST, &::history, self->history_);
  ::el_set(editor, EL_GETCFN, &LineEditor::readKey);
  ::el_source(editor, nullptr);  // the user's ~/.editrc, before the shell's own keys
  // The wide forms: libedit keeps the names it is given by them and frees them itself.
  ::el_wset(editor, EL_ADDFN, L"shell-complete-module", L"Complete a module name",
            &LineEditor::completeName);
  ::el_wset(editor, EL_ADDFN, L"shell-drop-line", L"Drop the line and prompt again",
            &LineEditor::dropLine);
  ::el_wset(editor, EL_ADDFN, L"shell-end-or-delete",
            L"End the input on an empty line, else delete the character under the cursor",
            &LineEditor::endOrDelete);
  ::el_set(editor, EL_BIND, "^I", "shell-complete-module", nullptr);
  ::el_set(editor, EL_BIND, "^C", "shell-drop-line", nullptr);
  ::el_set(editor, EL_BIND, "^D", "shell-end-or-delete", nullptr);
  ::el_set(editor, EL_BIND, "^W", "ed-delete-prev-word", nullptr);
  for (const char* home : {"\\e[H", "\\e[1~", "\\e[7~", "\\eOH"}) {
    ::el_set(editor, EL_BIND, home, "ed-move-to-beg", nullptr);
  }
  for (const char* end : {"\\e[F", "\\e[4~", "\\e[8~", "\\eOF"}) {
    ::el_set(editor, EL_BIND, end, "ed-move-to-end", nullptr);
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

Read LineEditor::read(std::string& line) {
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
    const char* typed = ::el_gets(editor_, &count);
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
    line.assign(typed, static_cast<std::size_t>(std::max(count, 0)));
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
    }
    if (!line.empty() && line.find('\0') == std::string::npos) {
      HistEvent event;
      ::history(history_, &event, H_ENTER, line.c_str());
      saveHistory();
    }
    return Read::line;
  }
}

char* LineEditor::prompt(EditLine* editor) { return of(editor).prompt_.data(); }

void LineEditor::warn(const char* what, const char* reason) {
  std::string message = std::string(program_) + ": cannot " + what + " the history file '" +
                        historyFile_ + "': " + reason + "\n";
  std::cerr << message;  // one piece: one write to the unbuffered stream
  historyFile_.clear();  // and the editor goes on without it
}

void LineEditor::loadHistory() {
  if (historyFile_.empty()) {
    return;
  }
  // Without waiting on a FIFO, and only a regular file: a device could be read without end.
  const int file = ::open(historyFile_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
  } else if (::history(history_, &event, H_LOAD, historyFile_.c_str()) < 0) {
    warn("read", "not a history file");
  }
}

void LineEditor::saveHistory() {
  if (historyFile_.empty()) {
    return;
  }
  // Saved after every line, so that a crash loses nothing already entered; readable by the user
  // alone, as what was typed may be private.
  const int file = ::open(historyFile_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (file < 0) {
    warn("write", std::strerror(errno));
    return;
  }
  ::close(file);
  HistEvent event;
  errno = 0;
  if (::history(history_, &event, H_SAVE, historyFile_.c_str()) < 0) {
    warn("write", std::strerror(errno != 0 ? errno : EIO));
  }
}

LineEditor& LineEditor::of(EditLine* editor) {
  void* self = nullptr;
  ::el_get(editor, EL_CLIENTDATA, &self);
  return *static_cast<LineEditor*>(self);
}

int LineEditor::readKey(EditLine* editor, wchar_t* key) {
  LineEditor& self = of(editor);
  for (;;) {
    if (interrupted != 0) {
      interrupted = 0;
      *key = L'\x03';  // bound to shell-drop-line, as the key itself is where it arrives
      break;
    }
    if (otherSignal != 0) {
      const int signal = otherSignal;
      otherSignal = 0;
      self.takeDefaultAction(signal);
      continue;
    }
    if (resized != 0) {
      resized = 0;
      ::el_resize(editor);
    }
    // Keys come through stdio, so that what it holds (lines that a handler's read pulled in
    // ahead of its own) is taken first, and what the editor reads ahead stays there too.
    const int c = takeReadyByte(stdin);
    if (c == kNoByteReady) {
      pollfd input = {STDIN_FILENO, POLLIN, 0};
      if (::ppoll(&input, 1, nullptr, &self.waitMask_) < 0 && errno != EINTR) {
        return -1;
      }
      continue;
    }
    if (c == EOF) {
      if (::ferror(stdin) == 0) {
        return 0;
      }
      if (errno == EINTR || errno == EAGAIN) {
        ::clearerr(stdin);
        continue;
      }
      return -1;
    }
    const char byte = static_cast<char>(c);
    wchar_t wide = 0;
    const std::size_t used = std::mbrtowc(&wide, &byte, 1, &self.decoding_);
    if (used == static_cast<std::size_t>(-2)) {
      continue;  // more of a multibyte character to come
    }
    if (used == static_cast<std::size_t>(-1)) {
      self.decoding_ = {};  // no character of the locale: dropped
      continue;
    }
    *key = used == 0 ? L'\0' : wide;
    break;
  }
  self.previousKey_ = self.currentKey_;
  self.currentKey_ = *key;
  return 1;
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
  const LineInfo* info = ::el_line(editor);
  const std::string_view typed(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
  const std::vector<std::string_view> names = of(editor).commands_->completions(typed);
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
  if (of(editor).previousKey_ != L'\t') {
    return CC_REFRESH_BEEP;  // a second Tab lists the names
  }
  std::string list = "\n";
  for (const std::string_view name : names) {
    list += name;
    list += name == names.back() ? "\n" : "  ";
  }
  std::fwrite(list.data(), 1, list.size(), stdout);
  std::fflush(stdout);
  return CC_REDISPLAY;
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
