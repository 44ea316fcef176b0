// The code listing: every instruction with its position, name and operand, the source
// lines interleaved, the code size at the end.
#pragma once
#include "vorn/compiler.h"

struct CodeList;

void writeCodeListing(const CodeList& code, bool lineRecords, vorn::TextSink& sink);
