#ifndef SHELL_KILL_RING_H_
#define SHELL_KILL_RING_H_

// The editor's kill ring. Internal to the shell library; not installed.

#include <cstddef>
#include <string>
#include <vector>

namespace pelm_tools::internal {

// The texts that kills took (Ctrl-K, Ctrl-U, Ctrl-W, Alt-D), newest last, at most kKept of
// them: Ctrl-Y puts back the newest, and each Alt-Y after it the one before, around to the
// newest after the oldest, as readline's kill ring does.
class KillRing {
 public:
  static constexpr std::size_t kKept = 32;

  void push(std::wstring text);
  // The newest, or nullptr when nothing was killed; Alt-Y goes back from there.
  const std::wstring* yank();
  // The one before the last yanked, or nullptr when nothing was killed.
  const std::wstring* rotate();

 private:
  std::vector<std::wstring> texts_;
  std::size_t yanked_ = 0;  // index of the text last yanked
};

}  // namespace pelm_tools::internal

#endif  // SHELL_KILL_RING_H_
