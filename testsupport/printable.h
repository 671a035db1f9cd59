#ifndef TESTSUPPORT_PRINTABLE_H_
#define TESTSUPPORT_PRINTABLE_H_

#include <string>
#include <string_view>

namespace testsupport {

// `bytes` for a failure message: printable ASCII as it is, "\" as "\\", newline, carriage
// return and tab as \n, \r and \t, every other byte as \xHH, so that the message shows exactly
// which bytes were seen and the terminal that shows it acts on none of them:
// printable("a\x1b[A\n") == "a\\x1b[A\\n".
std::string printable(std::string_view bytes);

}  // namespace testsupport

#endif  // TESTSUPPORT_PRINTABLE_H_
