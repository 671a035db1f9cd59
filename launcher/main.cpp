#include "launcher.h"

int main() { return launchServer(); }
