#ifndef PELM_TOOLS_MODULE_TABLE_H_
#define PELM_TOOLS_MODULE_TABLE_H_

#if __cplusplus < 201703L
#error "pelm tools: the module shell's headers need C++17 or later (-std=c++17)"
#else

#include <cstdint>
#include <string>
#include <string_view>

// The shell's registry of commands: a fixed, global table of named handlers.
//
//   addModule({"echo", &echo});   // appends a copy in the next free slot
//   getModule("echo")             // a copy of that module
//   getModule("Echo")             // the sentinel: name "NULL", no handler
//   getModule("echo ")            // the sentinel: names match whole and exactly
//
// The program itself registers nothing, so until a module is added every lookup yields the
// sentinel.
//
// Names: everything is declared in namespace pelm_tools, so the library's symbols are
// pelm_tools::modules, pelm_tools::top and so on, and never meet a program's own globals at link
// time. The names below are also declared in the global namespace (using-declarations at the end
// of this header) unless PELM_TOOLS_NO_GLOBAL_NAMES is defined before the header is included;
// a file that defines it may have globals of its own called `top` or `module`.
//
// This header compiles as C++17 and later. Under C++20 a line that begins with the word
// `module` is a module declaration, so no line here begins with the type's bare name.
namespace pelm_tools {

// Carries a command out. It receives one string by value; the shell reads no result.
using ModuleHandler = void (*)(std::string);

// A command name and its handler. A default module has an empty name and no handler. Modules
// are plain values: copying one copies both fields.
struct module {
  std::string name;
  ModuleHandler handler = nullptr;
};

inline constexpr std::int32_t moduleCapacity = 200;

// All 200 slots exist from start-up, each a default module, and are filled from index 0 up.
// `top` is the index of the last filled slot: -1 while the table is empty. Handlers may read and
// change both.
extern struct module modules[moduleCapacity];
extern std::int32_t top;

// Stores a copy of `m` in slot top + 1 and returns true. When all 200 slots are filled (or a
// handler has set `top` outside -1..199), stores nothing, leaves `top` as it is, and returns
// false.
bool addModule(struct module m);

// A copy of the first filled slot, from index 0 up, whose name equals `name` byte for byte
// (case-sensitive, whole); the caller's copy is independent of the table. When none matches,
// the sentinel: a module named "NULL" with no handler. Unfilled slots are never compared, so
// the empty name finds only a module registered with the empty name.
struct module getModule(std::string name);

// The slot that getModule(name) copies, or nullptr where it yields the sentinel: the same
// lookup, for a caller that keeps the name and needs no copy of it (a line may be very long).
// The pointer is good until the table next changes.
const struct module* findModule(std::string_view name);

// Puts the table back as it is at start-up: every slot a default module, `top` at -1.
void clearModules();

}  // namespace pelm_tools

#if !defined(PELM_TOOLS_NO_GLOBAL_NAMES)
using pelm_tools::addModule;
using pelm_tools::clearModules;
using pelm_tools::findModule;
using pelm_tools::getModule;
using pelm_tools::module;
using pelm_tools::moduleCapacity;
using pelm_tools::ModuleHandler;
using pelm_tools::modules;
using pelm_tools::top;
#endif

#endif  // C++17
#endif  // PELM_TOOLS_MODULE_TABLE_H_
