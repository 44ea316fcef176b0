// The parse-tree listing: one line per field, indented by nesting depth.
#pragma once
#include "vorn/compiler.h"

struct Extn;

void writeTreeListing(const Extn* root, vorn::TextSink& sink);
