#pragma once
// Bump allocation over a caller's block, from which the engine libraries carve their tables.
// No alignment; memory goes back only in reverse order.

#include <cstddef>
#include <cstdint>

struct qvMemArena {
    uint8_t* start = nullptr;
    uint8_t* cursor = nullptr;
    size_t capacity = 0;
    size_t used = 0;
};

void qvMemArenaInit(qvMemArena& arena, void* start, size_t capacity);
// The cursor, advanced by size; null when the arena has no start or used + size would pass the capacity.
void* qvMemArenaAlloc(qvMemArena& arena, size_t size);
// Gives back the last size bytes handed out; refused (logged) unless block is exactly that last piece.
bool qvMemArenaGiveBack(qvMemArena& arena, void* block, size_t size);
// Cursor back to the start, used 0.
void qvMemArenaRewind(qvMemArena& arena);
