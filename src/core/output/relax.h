// Jump and call sizes. Linking sees the code as a list of stops, labels and jumps in code
// order, with the bytes of everything else between two stops summed into a gap. A jump
// takes 1 + operandSize(distance) bytes, where the distance runs from the jump's first
// byte to its label in the final layout.
#pragma once
#include <cstdint>
#include <vector>

struct Stop {
    int32_t gap;     // bytes of other instructions since the previous stop
    int32_t target;  // a jump's label, as the index of the label's stop; kLabelStop for a label
    uint8_t size;    // a jump's bytes (emitted as 5); 0 for a label
};
constexpr int32_t kLabelStop = -1;

// The code position of every stop in the layout the sizes give.
std::vector<int32_t> stopPositions(const std::vector<Stop>& stops);

// Repeated passes, each giving every jump the size its distance in the layout of the
// previous pass needs, until a pass changes nothing. Returns the number of passes.
int relaxByPasses(std::vector<Stop>& stops);

// The sizes relaxByPasses ends with: two passes, then O(n log^2 n) heap operations
// whatever the shape of the list. Only code with a distance of 2^27 bytes or more, which
// needs more than the 5 bytes jumps start with, gets the passes to the end.
void relaxStops(std::vector<Stop>& stops);
