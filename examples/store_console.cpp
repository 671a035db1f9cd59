/*
 * Runs a console over a map of strings that lives only as long as the program, unless `save`
 * writes it out. The commands and the Tab completer are lambdas that hold the map and the console
 * by reference, so both have to outlive run(). Commands print through the console's own stream and
 * report failure by throwing.
 */
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "pelm_tools/console.h"

int main() {
  std::map<std::string, std::string> values;
  pelm_tools::Console store("store");
  store.add(
      "set", [&](std::string key, std::string value) { values[key] = value; },
      "set KEY VALUE\nQuote a key or value that holds blanks: set \"my key\" 'a value'");
  store.add(
      "get",
      [&](std::string key) {
        const auto found = values.find(key);
        if (found == values.end()) {
          // The console catches this, prints it after `store: get: ` and goes on with the next
          // line.
          throw std::runtime_error("no key '" + key + "'");
        }
        store.out() << found->second << '\n';
      },
      "get KEY");
  store.add(
      "del",
      [&](std::vector<std::string> keys) {
        for (const std::string& key : keys) {
          values.erase(key);
        }
      },
      "del KEY...");
  store.add(
      "list",
      [&](const pelm_tools::Arguments& words) {
        // Without the option the prefix is empty and matches every key.
        const std::string prefix = words.option("prefix").value_or("");
        for (const auto& [key, value] : values) {
          // A key shorter than the prefix compares unequal, so it needs no length check.
          if (key.compare(0, prefix.size(), prefix) == 0) {
            store.out() << key << " = " << value << '\n';
          }
        }
      },
      "list the keys and values",
      pelm_tools::Syntax().option('p', "prefix", "TEXT", "only the keys that start with TEXT"));
  store.add(
      "save",
      [&](std::string path) {
        std::ofstream file(path);
        for (const auto& [key, value] : values) {
          file << key << '\t' << value << '\n';
        }
        // Flushing here brings out a failed open as well as a failed write, while the error can
        // still be reported.
        if (!file.flush()) {
          throw std::runtime_error("cannot write '" + path + "'");
        }
      },
      "save FILE");
  store.add(
      "quit", [&]() { store.stop(); }, "leave");
  // Tab after get or del offers the keys that start with the word typed.
  const auto keys = [&](const pelm_tools::Arguments&, std::string_view partial) {
    std::vector<std::string> found;
    for (const auto& [key, value] : values) {
      if (key.compare(0, partial.size(), partial) == 0) {
        found.push_back(key);
      }
    }
    return found;
  };
  store.setCompleter("get", keys);
  store.setCompleter("del", keys);
  store.setPrompt("store> ");
  return store.run();
}
