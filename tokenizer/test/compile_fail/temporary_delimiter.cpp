// Refused: a temporary std::string as the delimiter, which the range would refer to.
#include <string>

#include "pelm_tools/split.h"

void use(const std::string& line) { (void)pelm_tools::split(line, std::string(", ")); }
