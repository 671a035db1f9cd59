#ifndef SHELL_EDITOR_FILES_H_
#define SHELL_EDITOR_FILES_H_

// The files that the editor reads and writes: the history file and the user's editrc. Internal
// to the shell library; not installed, and built only with line editing.

#include <string>

struct editline;
struct history;

namespace pelm_tools::internal {

// Each gives the reason that its file could not be used, or an empty text.

// Reads the history file at `path` into `lines`. A file that is not there yet is an empty
// history; only a regular file is read (a device could be read without end), opened without
// waiting on a FIFO.
std::string loadHistory(struct history* lines, const std::string& path);
// Writes `lines` to the history file at `path`, created readable by the user alone, as what was
// typed may be private.
std::string saveHistory(struct history* lines, const std::string& path);

// Sources the user's editrc into `editor`: the file that EDITRC names, else ~/.editrc, where
// libedit itself would look; nothing when neither is set or the file is not there. Only a
// regular file of at most 1 MiB is read, opened once: a device or a FIFO could be read without
// end, or block before the first prompt.
std::string sourceEditorSettings(editline* editor);

}  // namespace pelm_tools::internal

#endif  // SHELL_EDITOR_FILES_H_
