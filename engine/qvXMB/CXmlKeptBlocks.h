#pragma once
// Large blocks that finished XML documents give back, kept for the next document: the game and the
// tools read their XML files one after another, and a table or text taken from here is used at once
// instead of fresh pages the system must first map and clear. One block of each kind is kept (the
// larger one when two come back); small blocks and very large ones go straight back to the heap.

#include <cstddef>

enum class CXmlBlockKind { Text, Table };

constexpr size_t kXmlKeptMinBytes = 64u << 10;  // smaller blocks are cheap to allocate
constexpr size_t kXmlKeptMaxBytes = 64u << 20;  // larger ones are not held idle

struct CXmlBlock {
    void* memory = nullptr;
    size_t bytes = 0;  // what the block holds (at least what was asked)
};

// A block of at least `bytes`: a kept one when it is large enough, else a new one from the global heap
// (null memory when that fails). Its contents are undefined.
CXmlBlock CXmlTakeBlock(CXmlBlockKind kind, size_t bytes);
// Gives a block back: kept when it is worth keeping, else freed. A null block is ignored.
void CXmlGiveBlock(CXmlBlockKind kind, CXmlBlock block);
// Frees the kept blocks (what they hold is memory in use until then).
void CXmlFreeKeptBlocks();
