// Refused: a temporary std::string as the text, with a longer delimiter.
#include <string>

#include "pelm_tools/split.h"

std::string readLine();

void use() { (void)pelm_tools::split(readLine(), ", "); }
