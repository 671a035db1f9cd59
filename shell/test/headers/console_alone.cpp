// <pelm_tools/console.h> alone, first, and what it hands out used as its header shows.
#include "pelm_tools/console.h"

int consoleAlone() {
  pelm_tools::Console notes("notes");
  notes.add(
      "say", [&](std::string_view text) { notes.out() << "said " << text << '\n'; }, "say TEXT");
  notes.add(
      "add", [](std::string key, int count) { (void)key, (void)count; }, "add KEY N");
  notes.add(
      "words", [](const pelm_tools::Arguments& words) { (void)words.size(); }, "words...");
  notes.setCompleter("say", [](const pelm_tools::Arguments&, std::string_view partial) {
    return std::vector<std::string>{std::string(partial)};
  });
  notes.print("ready");
  return notes.run();
}
