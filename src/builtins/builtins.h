// The runtime's built-in functions, read from bltin.def in the current folder.
#pragma once

void loadBuiltins();
