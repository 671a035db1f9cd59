/*
 * Keeps notes in memory while a command loop runs: handlers registered before run() share one
 * vector by reference, and the quit handler ends the loop through stop().
 */
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "pelm_tools/console.h"

int main() {
  pelm_tools::Console notes("notes");
  std::vector<std::string> kept;
  // The text is copied into a string, so a note outlives the view.
  notes.add(
      "add", [&](std::string_view text) { kept.emplace_back(text); }, "keep a note");
  notes.add(
      "list",
      [&](std::string_view) {
        for (std::size_t i = 0; i < kept.size(); ++i) {
          std::cout << i + 1 << ". " << kept[i] << '\n';
        }
      },
      "show the notes");
  notes.add(
      "quit", [&](std::string_view) { notes.stop(); }, "leave");
  notes.setPrompt("notes> ");
  notes.setHistoryFile(".notes_history");  // at a terminal: Up recalls earlier runs' lines
  return notes.run();
}
