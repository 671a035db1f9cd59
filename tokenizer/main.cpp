#include "demonstration.h"

int main() {
  writeDemonstration();
  return finishStandardOutput("tokenizer");
}
