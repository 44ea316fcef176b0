// Parses the whole source; the start rule runs the back end on the finished tree.
#pragma once

void parseProgram();
