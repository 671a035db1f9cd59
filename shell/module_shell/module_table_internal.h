#ifndef SHELL_MODULE_TABLE_INTERNAL_H_
#define SHELL_MODULE_TABLE_INTERNAL_H_

// The module_shell/ folder: the global module table and beginShell() on the loop. It may include
// loop/, report/ and input/; nothing in the library includes it but its own files.
//
// What the loop and the editor ask of the global table, so that its layout is known in
// module_table.cpp alone. Internal to the shell library; not installed.

#include <cstddef>
#include <string_view>
#include <vector>

namespace pelm_tools::internal {

// The length of the longest name in the table.
std::size_t longestModuleName();

// The distinct names in the table that start with `typed`, in table order, leaving out names
// that hold a newline or a NUL, which a line typed at a terminal cannot end with.
std::vector<std::string_view> moduleNamesStartingWith(std::string_view typed);

}  // namespace pelm_tools::internal

#endif  // SHELL_MODULE_TABLE_INTERNAL_H_
