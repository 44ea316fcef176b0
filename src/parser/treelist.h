// The parse-tree listing BaseName.lst: one line per field, indented by nesting depth.
#pragma once

struct Extn;

void writeTreeListing(Extn* root);
