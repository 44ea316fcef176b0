// Placeholder until the generated scanner lands.
#include "scanner/scanner.h"
int32_t LineNumber = 1;
const char* currentLexeme() { return ""; }
void scannerSetSource(LFile*) {}
