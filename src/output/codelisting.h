// The code listing BaseName.lsd: the linked code as the module holds it.
#pragma once

void writeCodeListing();
