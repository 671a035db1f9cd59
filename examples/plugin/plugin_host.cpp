// Hands control to the plugin's console and exits with its status.
int runConsole();

int main() { return runConsole(); }
