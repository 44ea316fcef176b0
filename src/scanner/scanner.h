// The scanner: source text to tokens.
#pragma once
#include <cstdint>

class LFile;

// The current source line, counted from 1; advanced only by the scanner.
extern int32_t LineNumber;

// The text of the lexeme matched last (empty at the end of the input).
const char* currentLexeme();

// The source the scanner reads, through the file layer's line-end translation.
void scannerSetSource(LFile* source);
