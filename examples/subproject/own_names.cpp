// Functions of the consumer's own with the names of the pelm_tools programs: they must not
// clash with anything that the libraries define.
void tokenizer() {}
void shell() {}
void launcher() {}
