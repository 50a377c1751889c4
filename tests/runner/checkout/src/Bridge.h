// The sum of `count` pieces of one each.
#pragma once

int pieceTotal(int count);
