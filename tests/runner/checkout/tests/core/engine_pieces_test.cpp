/*
 * Finishes one piece on each of two threads and expects 2 after joining.
 */
#include "Engine.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Engine, CountsPiecesFromTwoThreads) {
    Engine engine;
    std::thread other([&] { engine.finishPiece(); });
    engine.finishPiece();
    other.join();
    EXPECT_EQ(engine.finished(), 2);
}
