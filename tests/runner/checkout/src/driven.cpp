/*
 * Prints pieceTotal(argc + 2), so 3 when started without arguments.
 */
#include "Bridge.h"

#include <cstdio>

int main(int argc, char**) {
    std::printf("%d\n", pieceTotal(argc + 2));
    return 0;
}
