// <pelm_tools/split.h> alone, first, and used as its header shows.
#include "pelm_tools/split.h"

// Adds up the bytes of the pieces from three splits; delimiters stepped over are not counted.
std::size_t splitAlone(std::string_view line) {
  std::size_t pieces = 0;
  for (std::string_view field : pelm_tools::split(line, ',')) {
    pieces += field.size();
  }
  for (std::string_view word : pelm_tools::split(line, pelm_tools::anyOf(" \t")).skipEmpty()) {
    pieces += word.size();
  }
  // One split at most: "a; b; c" gives "a" and "b; c", 1 + 4 bytes.
  for (std::string_view part : pelm_tools::split(line, "; ").limit(1)) {
    pieces += part.size();
  }
  return pieces;
}
