/*
 * Hands out consecutive pieces of one block by moving a cursor, with used kept equal to its
 * distance from the start.
 */
#include "qvMemMaster/qvMemArena.h"

#include "qvMemMaster/qvMemMaster.h"
#include "qvSys/qvSysLog.h"

void qvMemArenaInit(qvMemArena& arena, void* start, size_t capacity) {
    arena.start = static_cast<uint8_t*>(start);
    arena.cursor = arena.start;
    arena.capacity = start ? capacity : 0;
    arena.used = 0;
}

void* qvMemArenaAlloc(qvMemArena& arena, size_t size) {
    // Compares against the room left, because used + size could wrap for a huge size.
    if (!arena.start || arena.used > arena.capacity || size > arena.capacity - arena.used) {
        return nullptr;
    }
    void* block = arena.cursor;
    arena.cursor += size;
    arena.used += size;
    return block;
}

bool qvMemArenaGiveBack(qvMemArena& arena, void* block, size_t size) {
    // Checking size against used first keeps the cursor from stepping before the start.
    const bool isLast = arena.start && size <= arena.used && arena.cursor - size == static_cast<uint8_t*>(block);
    QV_GUARD_RET(qvMemLogLibrary(), isLast, false,
                 "qvMemArenaGiveBack of %zu bytes that are not the arena's last (used %zu)", size, arena.used);
    arena.cursor -= size;
    arena.used -= size;
    return true;
}

void qvMemArenaRewind(qvMemArena& arena) {
    arena.cursor = arena.start;
    arena.used = 0;
}
