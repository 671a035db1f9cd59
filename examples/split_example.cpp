/*
 * Prints the pieces of five splits, which show views, owned copies, a set of delimiters, a limit
 * and a text without the delimiter.
 */
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "pelm_tools/split.h"

int main() {
  const std::string line = "GET /index.html 200 5120";
  for (std::string_view field : pelm_tools::split(line, ' ')) {  // views into `line`
    std::cout << '[' << field << ']';
  }
  std::cout << '\n';

  const std::string csv = "id;name;;city";
  auto fields = pelm_tools::split(csv, ';');
  // The empty piece between the two semicolons is kept, making four.
  std::vector<std::string> copies(fields.begin(), fields.end());
  std::cout << copies.size() << " fields, the third '" << copies[2] << "'\n";

  for (std::string_view word :
       pelm_tools::split("  a\tb  c ", pelm_tools::anyOf(" \t")).skipEmpty()) {
    std::cout << word;
  }
  std::cout << '\n';

  // Splits once at most, giving `key` and `value=more`.
  for (std::string_view part : pelm_tools::split("key=value=more", '=').limit(1)) {
    std::cout << part << '\n';
  }
  for (std::string_view piece : pelm_tools::split("no delimiter here", ',')) {
    std::cout << "one piece: " << piece << '\n';
  }
}
