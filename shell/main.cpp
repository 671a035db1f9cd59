#include "pelm_tools/shell.h"

int main() { return beginShell(); }
