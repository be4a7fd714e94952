#pragma once
// Save-section helpers over the store's big-endian operations: 64-bit fields (high word first),
// doubles, counted buffers (16-bit length, then the bytes) and enciphered cells carried as stored.

#include <cstdint>

#include "player/CCipherArea.h"
#include "qvStore/qvStore.h"

void PlayerStorePush64(qvStore& store, uint64_t value);
uint64_t PlayerStorePop64(qvStore& store);
void PlayerStorePushDouble(qvStore& store, double value);
double PlayerStorePopDouble(qvStore& store);
// Writes size bytes with their count.
void PlayerStorePushBuffer(qvStore& store, const void* bytes, uint16_t size);
// Reads a counted buffer into at most capacity bytes (the rest of dest is zeroed, the surplus of the
// buffer skipped); false on a store error.
bool PlayerStorePopBuffer(qvStore& store, void* dest, uint32_t capacity);
// A text field of at most size characters, written up to its first zero.
void PlayerStorePushText(qvStore& store, const char* field, uint32_t size);
// The cell's two stored words, each a 32-bit field.
void PlayerStorePushCellWords(qvStore& store, const CCipherCell& cell);
void PlayerStorePopCellWords(qvStore& store, CCipherCell& cell);
