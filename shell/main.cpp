#include "shell.h"

int main() { return beginShell(); }
