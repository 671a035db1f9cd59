// Names of the program's own that pelm_tools also uses, in a file that includes none of its
// headers: the libraries keep theirs in namespace pelm_tools, so none of these clashes with
// them when the program links.
#include <string>

int top = 1;
double modules[2];
bool running;
void execute(std::string) {}

void tokenizer() {}
void shell() {}
void launcher() {}
