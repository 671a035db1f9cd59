#ifndef SHELL_EDITRC_H_
#define SHELL_EDITRC_H_

// The user's editor settings, the editrc. Internal to the shell library; not installed, and
// built only with line editing.

#include <string>

struct editline;

namespace pelm_tools::internal {

// Sources the user's editrc into `editor`: the file that EDITRC names, else ~/.editrc, where
// libedit itself would look; nothing when neither is set or the file is not there. Only a
// regular file of at most 1 MiB is read, opened once: a device or a FIFO could be read without
// end, or block before the first prompt.
// The reason that the file was not read, or an empty text.
std::string sourceEditorSettings(editline* editor);

}  // namespace pelm_tools::internal

#endif  // SHELL_EDITRC_H_
