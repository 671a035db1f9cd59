// Refused: a temporary std::string as the text, with a set of delimiters.
#include <string>

#include "pelm_tools/split.h"

const std::string readLine();

void use() { (void)pelm_tools::split(readLine(), pelm_tools::anyOf(",;")); }
