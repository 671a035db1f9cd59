#include "pelm_tools/shell.h"

int main() { return pelm_tools::beginShell(); }
