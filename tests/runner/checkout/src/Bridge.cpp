/*
 * Fills an array with ones and sums it; FAULT_BRIDGE at 1 reads one element further.
 */
#include "Bridge.h"

#include "fault.h"

#include <memory>

int pieceTotal(int count) {
    std::unique_ptr<int[]> pieces(new int[count]);
    for (int i = 0; i < count; ++i)
        pieces[i] = 1;
    int total = 0;
    for (int i = 0; i < count + FAULT_BRIDGE; ++i)
        total += pieces[i];
    return total;
}
