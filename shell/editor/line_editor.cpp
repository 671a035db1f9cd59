#include "editor/line_editor.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <utility>

#include "editor/caught_signals.h"
#include "editor/editrc.h"
#include "editor/history_file.h"
#include "input/stdio_access.h"

namespace pelm_tools::internal {

namespace {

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

// The terminal's capability `name` from its terminfo entry, which libedit has looked up, or
// nothing. Through the terminfo library that libedit uses, found in the process: the shell
// links nothing more for two strings, and where it is not there, there is no such capability.
std::string terminfoString(const char* name) {
  using Lookup = char* (*)(const char*);
  const auto lookup = reinterpret_cast<Lookup>(::dlsym(RTLD_DEFAULT, "tigetstr"));
  if (lookup == nullptr) {
    return {};
  }
  const char* value = lookup(name);
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? std::string() : value;
}

// Whether `key` may have inserted itself: a character typed by itself, not after ESC.
bool mayInsertItself(const KeyDecoder::Key& key, const KeyDecoder::Key& before) {
  return key.text && !(before.code == L'\x1b' && !before.text);
}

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
  // Bracketed paste where the terminal has both switches.
  self->pasteOn_ = terminfoString("BE");
  self->pasteOff_ = terminfoString("BD");
  if (self->pasteOn_.empty() || self->pasteOff_.empty()) {
    self->pasteOn_.clear();
    self->pasteOff_.clear();
  }
  self->history_ = ::history_init();
  if (self->history_ == nullptr) {
    return nullptr;
  }
  HistEvent event;
  ::history(self->history_, &event, H_SETSIZE, 1000);
  if (!self->settings_.historyFile.empty()) {
    self->historyFile_.emplace(self->settings_.historyFile);
    if (const std::string reason = self->historyFile_->load(self->history_); !reason.empty()) {
      self->historyWarning("read", reason);
    }
  } else if (self->settings_.keptLines != nullptr) {
    for (const std::string& line : *self->settings_.keptLines) {
      ::history(self->history_, &event, H_ENTER, line.c_str());
    }
  }

  EditLine* editor = self->editor_;
  ::el_set(editor, EL_CLIENTDATA, self.get());
  ::el_set(editor, EL_EDITOR, "emacs");
  ::el_set(editor, EL_SIGNAL, 0);
  ::el_set(editor, EL_PROMPT, &LineEditor::promptOf);
  ::el_set(editor, EL_HIST, &::history, self->history_);
  ::el_set(editor, EL_GETCFN, &LineEditor::readKey);
  // The kills and yanks, before the user's editrc, which may bind those keys otherwise.
  ::el_wset(editor, EL_ADDFN, L"shell-kill-to-end", L"Kill to the end of the line",
            &LineEditor::killToEnd);
  ::el_wset(editor, EL_ADDFN, L"shell-kill-next-word", L"Kill to the end of the next word",
            &LineEditor::killWordAfterCursor);
  ::el_wset(editor, EL_ADDFN, L"shell-yank", L"Put back the last text killed", &LineEditor::yank);
  ::el_wset(editor, EL_ADDFN, L"shell-yank-pop",
            L"After a yank, put back the text killed before instead", &LineEditor::yankPop);
  for (const auto& [key, function] :
       {std::pair{"^K", "shell-kill-to-end"}, std::pair{"\\ed", "shell-kill-next-word"},
        std::pair{"^Y", "shell-yank"}, std::pair{"\\ey", "shell-yank-pop"}}) {
    ::el_set(editor, EL_BIND, key, function, nullptr);
  }
  // The user's editrc, before the shell's own keys.
  if (const std::string reason = sourceEditorSettings(editor); !reason.empty()) {
    self->warning(reason);
  }
  // The wide forms: libedit keeps the names it is given by them and frees them itself.
  ::el_wset(editor, EL_ADDFN, L"shell-complete-module", L"Complete a module name",
            &LineEditor::completeName);
  ::el_wset(editor, EL_ADDFN, L"shell-drop-line", L"Drop the line and prompt again",
            &LineEditor::dropLine);
  ::el_wset(editor, EL_ADDFN, L"shell-end-or-delete",
            L"End the input on an empty line, else delete the character under the cursor",
            &LineEditor::endOrDelete);
  ::el_wset(editor, EL_ADDFN, L"shell-undo", L"Undo the last change", &LineEditor::undo);
  ::el_wset(editor, EL_ADDFN, L"shell-kill-word", L"Kill back to the blank before the cursor",
            &LineEditor::killWordBeforeCursor);
  ::el_wset(editor, EL_ADDFN, L"shell-kill-to-start", L"Kill back to the start of the line",
            &LineEditor::killToStart);
  ::el_wset(editor, EL_ADDFN, L"shell-last-word", L"Insert the last word of the line before",
            &LineEditor::insertLastWord);
  const struct {
    const char* key;
    const char* function;
  } bindings[] = {
      {"^I", "shell-complete-module"}, {"^C", "shell-drop-line"},     {"^D", "shell-end-or-delete"},
      {"^W", "shell-kill-word"},       {"^U", "shell-kill-to-start"}, {"^_", "shell-undo"},
      {"^X^U", "shell-undo"},          {"\\e.", "shell-last-word"},   {"\\e[H", "ed-move-to-beg"},
      {"\\e[1~", "ed-move-to-beg"},    {"\\e[7~", "ed-move-to-beg"},  {"\\eOH", "ed-move-to-beg"},
      {"\\e[F", "ed-move-to-end"},     {"\\e[4~", "ed-move-to-end"},  {"\\e[8~", "ed-move-to-end"},
      {"\\eOF", "ed-move-to-end"},     {"\\e[1;5D", "ed-prev-word"},  {"\\e[1;3D", "ed-prev-word"},
      {"\\e\\e[D", "ed-prev-word"},    {"\\e[1;5C", "em-next-word"},  {"\\e[1;3C", "em-next-word"},
      {"\\e\\e[C", "em-next-word"},
  };
  for (const auto& binding : bindings) {
    ::el_set(editor, EL_BIND, binding.key, binding.function, nullptr);
  }
  // Newlines typed ahead stay newlines, for handlers that read them in the terminal's own mode.
  ::el_set(editor, EL_SETTY, "-d", "-inlcr", nullptr);
  return self;
}

LineEditor::~LineEditor() {
  if (historyFile_ && !unsaved_.empty()) {
    // Lines that waited on another process's save: a last try, and a word if it fails too.
    const std::size_t waiting = unsaved_.size();
    saveHistory();
    if (historyFile_ && !unsaved_.empty()) {
      warning("cannot write the history file '" + historyFile_->path() +
              "': held by another process; " + std::to_string(waiting) + " line" +
              (waiting == 1 ? "" : "s") + " not saved");
    }
  }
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

LineRead LineEditor::read(std::string& line, std::size_t /*limit*/) {
  line.clear();
  if (!pendingLines_.empty()) {
    // The next line of a pasted block, entered with the first.
    line = std::move(pendingLines_.front());
    pendingLines_.pop_front();
    return LineRead::line;
  }
  // A handler's Ctrl-D ended only the handler's read; keys and later reads come through stdio.
  ::clearerr(stdin);
  const EditingLocale locale;
  const CaughtSignals signals(settings_.interruptDropsTheLine);
  waitMask_ = &signals.waitMask();
  for (;;) {
    int count = 0;
    errno = 0;
    // The terminal in the editor's mode before el_gets writes the prompt, which it would set
    // only after: keys typed as soon as the prompt shows reach the editor, not the terminal's
    // own line discipline.
    ::el_set(editor_, EL_PREP_TERM, 1);
    undo_.restart({}, 0);
    const wchar_t* typed = setPasteMode(true) ? ::el_wgets(editor_, &count) : nullptr;
    const int readError = errno;
    // A read that failed says why, before the writes of a terminal that may be gone.
    const bool readFailed = typed == nullptr && count < 0 && !writeFailed_;
    // Off as soon as the line is done: a handler, or the program after the shell, gets the
    // terminal as it was.
    setPasteMode(false);
    if (readFailed) {
      error_ = readError;
      return LineRead::error;
    }
    if (writeFailed_) {
      error_ = writeError_;
      return LineRead::writeError;
    }
    if (dropped_) {
      dropped_ = false;
      continue;
    }
    if (typed == nullptr) {
      return LineRead::endOfInput;
    }
    std::size_t length = static_cast<std::size_t>(std::max(count, 0));
    if (length != 0 && typed[length - 1] == L'\n') {
      --length;
    }
    line = bytesOfKeys(std::wstring_view(typed, length));
    if (!line.empty()) {
      lastLine_.assign(typed, length);
    }
    // A pasted block's lines: each entered, in turn, the later ones handed out by the next reads.
    for (std::size_t end = line.find('\n'); end != std::string::npos;) {
      const std::size_t next = line.find('\n', end + 1);
      pendingLines_.push_back(line.substr(end + 1, next - std::min(next, end + 1)));
      end = next;
    }
    line.resize(std::min(line.find('\n'), line.size()));
    remember(line, pendingLines_);
    return LineRead::line;
  }
}

char* LineEditor::promptOf(EditLine* editor) { return of(editor).settings_.prompt.data(); }

LineEditor& LineEditor::of(EditLine* editor) {
  void* self = nullptr;
  ::el_get(editor, EL_CLIENTDATA, &self);
  return *static_cast<LineEditor*>(self);
}

void LineEditor::historyWarning(const char* what, const std::string& reason) {
  warning(std::string("cannot ") + what + " the history file '" + historyFile_->path() +
          "': " + reason);
  historyFile_.reset();  // and the editor goes on without it
}

void LineEditor::remember(const std::string& first, const std::deque<std::string>& later) {
  HistEvent event;
  std::vector<std::string>* kept = historyFile_ ? nullptr : settings_.keptLines;
  const auto enter = [&](const std::string& line) {
    if (line.empty() || line.find('\0') != std::string::npos) {
      return;  // a history entry is a C string
    }
    ::history(history_, &event, H_ENTER, line.c_str());
    if (historyFile_) {
      unsaved_.push_back(line);
    } else if (kept != nullptr) {
      if (kept->size() == HistoryFile::kLines) {
        kept->erase(kept->begin());
      }
      kept->push_back(line);
    }
  };
  enter(first);
  for (const std::string& line : later) {
    enter(line);
  }
  if (!historyFile_ || unsaved_.empty()) {
    return;
  }
  // Saved after every line entered, a pasted block's in one save, so that a crash loses nothing
  // already entered.
  saveHistory();
}

void LineEditor::saveHistory() {
  const HistoryFile::Saved saved = historyFile_->save(unsaved_);
  if (saved.busy) {
    return;  // another process holds the file: the lines wait for the next save
  }
  if (saved.leftOut != 0) {
    warning("cannot keep a line longer than 1 MiB as saved in the history file '" +
            historyFile_->path() + "': left out of it");
  }
  unsaved_.clear();
  if (!saved.failure.empty()) {
    historyWarning("write", saved.failure);
  }
}

void LineEditor::warning(const std::string& text) const {
  const std::string message = std::string(settings_.program) + ": " + text + "\n";
  std::cerr << message;  // one piece: one write to the unbuffered stream
}

bool LineEditor::redrawForNewWidth() {
  // The terminal has wrapped the line anew for its new width, as terminals that reflow do: the
  // cursor goes back to where the prompt starts at that width, the screen below is cleared, and
  // the prompt and line are drawn again.
  ::el_resize(editor_);
  if (!clearFromPrompt({})) {
    return false;
  }
  ::el_set(editor_, EL_REFRESH);
  return true;
}

bool LineEditor::showPrinted() {
  const std::string printed = takePrinted_();
  if (printed.empty()) {
    return true;
  }
  // Where the prompt was, the texts, each line alone; below them, the prompt and the line as
  // they were, the cursor where it was in it.
  if (!clearFromPrompt(printed)) {
    return false;
  }
  ::el_set(editor_, EL_REFRESH);
  return true;
}

bool LineEditor::clearFromPrompt(std::string_view then) {
  int columns = 0;
  if (::el_get(editor_, EL_GETTC, "co", &columns) != 0 || columns <= 0) {
    columns = 80;
  }
  const LineInfoW* info = ::el_wline(editor_);
  const std::string& prompt = settings_.prompt;
  std::wstring shown(prompt.size(), L'\0');
  shown.resize(std::mbstowcs(shown.data(), prompt.c_str(), prompt.size()) ==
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
  moves += then;
  errno = 0;
  if (std::fwrite(moves.data(), 1, moves.size(), stdout) != moves.size() ||
      std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    writeFailed_ = true;  // the line ends, and read() reports the write error
    writeError_ = errno;
    return false;
  }
  return true;
}

int LineEditor::readKey(EditLine* editor, wchar_t* key) {
  LineEditor& self = of(editor);
  self.noteLineForUndo(mayInsertItself(self.currentKey_, self.previousKey_) ? self.currentKey_.code
                                                                            : L'\0');
  while (!self.decoder_.hasKey()) {
    if (self.decoder_.hasPaste()) {
      // Into the line whole, shown at once: the prompt and the line drawn again from where the
      // prompt starts, once; the next key goes on from there.
      const std::wstring pasted = self.decoder_.takePaste();
      if (!pasted.empty()) {
        if (!self.clearFromPrompt({})) {
          return -1;  // read() reports the write error
        }
        ::el_winsertstr(editor, pasted.c_str());
        ::el_set(editor, EL_REFRESH);
      }
      continue;
    }
    unsigned char byte = 0;
    switch (self.nextByte(byte)) {
      case Input::byte:
        self.decoder_.feed(byte);
        break;
      case Input::interrupted:
        self.decoder_.interrupt();  // Ctrl-C, bound to shell-drop-line as the key itself is
        break;
      case Input::endOfInput:
        return 0;
      case Input::failed:
        return -1;
    }
  }
  self.previousKey_ = self.currentKey_;
  self.currentKey_ = self.decoder_.takeKey();
  ++self.keysRead_;
  *key = self.currentKey_.code;
  return 1;
}

void LineEditor::noteLineForUndo(wchar_t typed) {
  const LineInfoW* info = ::el_wline(editor_);
  undo_.note(
      std::wstring_view(info->buffer, static_cast<std::size_t>(info->lastchar - info->buffer)),
      static_cast<std::size_t>(info->cursor - info->buffer), typed);
}

LineEditor::Input LineEditor::nextByte(unsigned char& byte) {
  for (;;) {
    switch (CaughtSignals::take()) {
      case CaughtSignal::interrupt:
        return Input::interrupted;
      case CaughtSignal::other:
        takeDefaultAction(CaughtSignals::otherSignal());
        continue;
      case CaughtSignal::resize:
        if (!redrawForNewWidth()) {
          return Input::failed;
        }
        continue;
      case CaughtSignal::none:
        break;
    }
    // Keys come through stdio, so that what it holds (lines that a handler's read pulled in
    // ahead of its own) is taken first, and what the editor reads ahead stays there too.
    const ReadyByte ready = takeReadyByte(stdin);
    switch (ready.kind) {
      case ReadyByte::Kind::byte:
        byte = ready.value;
        return Input::byte;
      case ReadyByte::Kind::notYet: {
        // A key, or texts printed meanwhile, which are drawn and the wait goes on.
        pollfd waited[] = {{STDIN_FILENO, POLLIN, 0}, {printedWake_, POLLIN, 0}};
        const nfds_t watched = printedWake_ >= 0 ? 2 : 1;
        if (::ppoll(waited, watched, nullptr, waitMask_) < 0) {
          if (errno != EINTR) {
            return Input::failed;
          }
          continue;
        }
        if (watched == 2 && (waited[1].revents & POLLIN) != 0 && !showPrinted()) {
          return Input::failed;
        }
        continue;
      }
      case ReadyByte::Kind::endOrError:
        if (::ferror(stdin) == 0) {
          return Input::endOfInput;
        }
        if (errno == EINTR || errno == EAGAIN) {
          ::clearerr(stdin);
          continue;
        }
        return Input::failed;
    }
  }
}

void LineEditor::takeDefaultAction(int signal) {
  termios editing = {};
  const bool editingKnown = ::tcgetattr(input_, &editing) == 0;
  setPasteMode(false);
  ::tcsetattr(input_, TCSANOW, &original_);
  CaughtSignals::takeDefaultAction(signal);
  if (editingKnown) {
    ::tcsetattr(input_, TCSANOW, &editing);
  }
  setPasteMode(true);
  ::el_set(editor_, EL_REFRESH);
}

bool LineEditor::setPasteMode(bool on) {
  const std::string& change = on ? pasteOn_ : pasteOff_;
  if (change.empty() || writeFailed_) {
    return !writeFailed_;
  }
  errno = 0;
  if (std::fwrite(change.data(), 1, change.size(), stdout) != change.size() ||
      std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    writeFailed_ = true;  // read() reports the write error
    writeError_ = errno;
    return false;
  }
  return true;
}

}  // namespace pelm_tools::internal
