// Refused: a temporary std::string as the text, with a one-byte delimiter.
#include <string>

#include "pelm_tools/split.h"

std::string readLine();

void use() {
  for (std::string_view piece : pelm_tools::split(readLine(), ',')) {
    (void)piece;
  }
}
