#ifndef SHELL_EDITING_FUNCTIONS_H_
#define SHELL_EDITING_FUNCTIONS_H_

// The text work of the editor's own editing functions (editing_functions.cpp), apart from
// libedit, so that a table can test it. Internal to the shell library; not installed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelm_tools::internal {

// Where Alt-D deletes forward to from `cursor`: over what is not a letter or digit, then over
// the letters and digits of the word after it.
//   wordEndAfter(L"cp  a.txt b", 2) == 5, wordEndAfter(L"abc", 3) == 3
std::size_t wordEndAfter(std::wstring_view text, std::size_t cursor);

// Where Ctrl-W deletes back to from `cursor`: back over blanks, then over everything up to the
// blank before, so that a whole path or option goes.
//   wordStartBefore(L"ls -la /tmp", 11) == 7, wordStartBefore(L"ls  ", 4) == 0
std::size_t wordStartBefore(std::wstring_view text, std::size_t cursor);

// The last word of `line`, blanks at its end left out, for Alt-.: L"cp a b  " gives L"b".
std::wstring_view lastWordOf(std::wstring_view line);

// What the names that Tab may complete to have in common from their start.
std::string_view commonStart(const std::vector<std::string_view>& names);

// The listing that a second Tab writes: the names on a line of their own, two blanks apart.
std::string listingOf(const std::vector<std::string_view>& names);

}  // namespace pelm_tools::internal

#endif  // SHELL_EDITING_FUNCTIONS_H_
