/*
 * Keeps results per spot in a fixed table searched from front to back by spot id, where one
 * reserved id marks a free record. Each record's list is a start and count into a shared pool that
 * grows at its end; the fill level lives in the settings table and is cached here, with -1 meaning
 * not yet read. Saving moves the records' stored words without going through the area's getters,
 * then the pool's values, and loading takes them in the same order.
 */
#include "player/CSpotResults.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "player/PlayerStore.h"
#include "qvSys/qvSysLog.h"

namespace {
constexpr uint32_t kFreeSpotLow = 0xFFFFFFFFu;
constexpr uint32_t kFreeSpotHigh = 0;
}  // namespace

CSpotResult::CSpotResult() {
    area.Bind(words, sizeof words);
    memset(words, 0, sizeof words);
}

// Only the words are copied; the delegated constructor has already bound this object's area to its
// own words, not to those of the other.
CSpotResult::CSpotResult(const CSpotResult& other) : CSpotResult() { memcpy(words, other.words, sizeof words); }

CSpotResult& CSpotResult::operator=(const CSpotResult& other) {
    memcpy(words, other.words, sizeof words);
    return *this;
}

uint64_t CSpotResult::GetSpotId() const {
    return uint64_t{area.GetUInt(&words[0])} | uint64_t{area.GetUInt(&words[1])} << 32;
}

// The free mark as a 64-bit id is 0x00000000FFFFFFFF, so a spot with that id could not be told
// from an empty record.
bool CSpotResult::IsFree() const {
    return area.GetUInt(&words[0]) == kFreeSpotLow && area.GetUInt(&words[1]) == kFreeSpotHigh;
}

CSpotResults& CSpotResults::operator=(const CSpotResults& other) {
    CNotifier::operator=(other);
    for (int32_t i = 0; i < kSpotResultCount; ++i) {
        records[i] = other.records[i];
    }
    savedPoolCount = other.savedPoolCount;
    poolFillCache = other.poolFillCache;
    memcpy(pool, other.pool, sizeof pool);
    return *this;  // the settings table stays the one of this owner
}

// The count of 9 set here is not a usable length: start -1 makes GetList refuse before using it
// and sends StoreList to the end of the pool.
void CSpotResults::ResetRecord(CSpotResult& r) {
    r.area.SetInt(&r.words[0], static_cast<int32_t>(kFreeSpotLow));
    r.area.SetInt(&r.words[1], static_cast<int32_t>(kFreeSpotHigh));
    r.area.SetInt(&r.words[2], -1);
    r.area.SetInt(&r.words[3], -1);
    r.area.SetInt(&r.words[4], kSpotResetListCount);
    r.area.SetInt(&r.words[5], -1);
}

void CSpotResults::ResetAll() {
    for (CSpotResult& r : records) {
        ResetRecord(r);
    }
    poolFillCache = -1;
    savedPoolCount = kSpotPoolSize;
    memset(pool, 0, sizeof pool);
}

CSpotResult* CSpotResults::Find(uint64_t spotId) {
    for (CSpotResult& r : records) {
        if (r.GetSpotId() == spotId) {
            return &r;
        }
    }
    return nullptr;
}

// The record stays free until an id is written, so two calls without one in between return the
// same record.
CSpotResult* CSpotResults::Allocate() {
    for (CSpotResult& r : records) {
        if (r.IsFree()) {
            ResetRecord(r);
            return &r;
        }
    }
    return nullptr;
}

void CSpotResults::SetResult(CSpotResult& r, uint64_t spotId, int32_t status, uint32_t value) {
    r.area.SetInt64(&r.words[0], spotId);
    r.area.SetInt(&r.words[2], status);
    r.area.SetInt(&r.words[3], static_cast<int32_t>(value));
}

void CSpotResults::SetList(CSpotResult& r, int32_t count, int32_t start) {
    r.area.SetInt(&r.words[4], count);
    r.area.SetInt(&r.words[5], start);
}

int32_t CSpotResults::GetStatus(uint64_t spotId) {
    const CSpotResult* r = Find(spotId);
    return r ? r->GetStatus() : -1;
}

int32_t CSpotResults::GetValueInt(uint64_t spotId) {
    const CSpotResult* r = Find(spotId);
    return r ? r->GetValueInt() : -1;
}

float CSpotResults::GetValueFloat(uint64_t spotId) {
    const CSpotResult* r = Find(spotId);
    return r ? r->GetValueFloat() : 0.0f;
}

// A missing spot gives the very large limit, not 0 as in GetValueFloat, so a first time compares
// as better than it.
float CSpotResults::GetBestFloat(uint64_t spotId) {
    const CSpotResult* r = Find(spotId);
    return r ? r->GetValueFloat() : kSpotNoBestFloat;
}

bool CSpotResults::GetList(uint64_t spotId, int32_t* out, int32_t max) {
    const CSpotResult* r = Find(spotId);
    if (!r || !out) {
        return false;
    }
    const int32_t start = r->GetListStart();
    const int32_t count = r->GetListCount();
    if (start == -1 || count == 0) {
        return false;
    }
    // A list that would run past the pool (a damaged save) gives what the pool holds.
    if (start < 0 || start >= kSpotPoolSize || count < 0) {
        return false;
    }
    // Example: start 2990, count 20 and max 50 give n = 20, cut to 10 by the pool's end; the
    // caller learns only that it succeeded, not n.
    int32_t n = count < max ? count : max;
    if (n > kSpotPoolSize - start) {
        n = kSpotPoolSize - start;
    }
    memcpy(out, pool + start, sizeof(int32_t) * static_cast<size_t>(n > 0 ? n : 0));
    return true;
}

int32_t CSpotResults::GetPoolFill() {
    if (poolFillCache == -1) {
        poolFillCache = settings ? settings->GetNumber(kSpotPoolFillKey) : 0;
    }
    return poolFillCache;
}

void CSpotResults::SetPoolFill(int32_t n) {
    if (settings) {
        settings->SetNumber(kSpotPoolFillKey, n);
    }
    poolFillCache = n;
}

void CSpotResults::ClearAllLists(bool converting) {
    if (!converting) {
        return;
    }
    // Each used record must lose its list before the fill level drops to 0, or new lists would
    // overwrite values that old records still point at.
    for (CSpotResult& r : records) {
        if (!r.IsFree()) {
            SetList(r, 0, -1);
        }
    }
    SetPoolFill(0);
}

CSpotResult* CSpotResults::FindOrCreate(uint64_t spotId) {
    CSpotResult* r = Find(spotId);
    if (!r) {
        r = Allocate();
        if (r) {
            r->area.SetInt64(&r->words[0], spotId);
        }
    }
    return r;
}

bool CSpotResults::StoreList(uint64_t spotId, const int32_t* values, int32_t count) {
    if (!values || count < 0) {
        return false;
    }
    CSpotResult* r = FindOrCreate(spotId);
    if (!r) {
        return false;
    }
    const int32_t start = r->GetListStart();
    // A list no longer than the old one is rewritten in place. The count shrinks with it, so after
    // 8 values, then 5, another 8 no longer fit there and go to the end of the pool.
    if (start >= 0 && start + count <= kSpotPoolSize && r->GetListCount() >= count) {
        memcpy(pool + start, values, sizeof(int32_t) * static_cast<size_t>(count));
        r->area.SetInt(&r->words[4], count);
        return true;
    }
    const int32_t fill = GetPoolFill();
    // The fill level stops short of the pool size: at 2990, 9 values fit and 10 are refused. Slots
    // of a list that moved are not taken back.
    if (fill < 0 || fill + count >= kSpotPoolSize) {
        return false;
    }
    memcpy(pool + fill, values, sizeof(int32_t) * static_cast<size_t>(count));
    SetList(*r, count, fill);
    SetPoolFill(fill + count);
    return true;
}

void CSpotResults::WriteRecord(qvStore& store, const CSpotResult& r) const {
    const uint8_t* cells = r.area.Base();
    CCipherCell cell;
    memcpy(cell.bytes, cells, kCipherCellSize);
    PlayerStorePush64(store, uint64_t{cell.StoredWord(1)} << 32 | cell.StoredWord(0));
    memcpy(cell.bytes, cells + kCipherCellSize, kCipherCellSize);
    store.push_uint(cell.StoredWord(0));  // status
    store.push_uint(cell.StoredWord(1));  // value, its 4 stored bytes
    memcpy(cell.bytes, cells + 2 * kCipherCellSize, kCipherCellSize);
    store.push_uint(cell.StoredWord(0));
    store.push_uint(cell.StoredWord(1));
}

// The cells are gathered in locals first, so a store that ends inside a record leaves that record
// as it was.
void CSpotResults::ReadRecord(qvStore& store, CSpotResult& r) {
    CCipherCell cells[3];
    const uint64_t id = PlayerStorePop64(store);
    cells[0].SetStoredWord(0, static_cast<uint32_t>(id));
    cells[0].SetStoredWord(1, static_cast<uint32_t>(id >> 32));
    for (int32_t c = 1; c < 3; ++c) {
        const uint32_t first = store.pop_uint();
        const uint32_t second = store.pop_uint();
        cells[c].SetStoredWord(0, first);
        cells[c].SetStoredWord(1, second);
    }
    if (!store.has_error()) {
        memcpy(r.area.Base(), cells, sizeof cells);
    }
}

void CSpotResults::Write(qvStore& store) const {
    for (const CSpotResult& r : records) {
        WriteRecord(store, r);
    }
    store.push_uint(static_cast<uint32_t>(savedPoolCount));
    for (int32_t i = 0; i < savedPoolCount && i < kSpotPoolSize; ++i) {
        store.push_uint(static_cast<uint32_t>(pool[i]));
    }
}

bool CSpotResults::Read(qvStore& store) {
    for (CSpotResult& r : records) {
        ReadRecord(store, r);
    }
    const uint32_t count = store.pop_uint();
    QV_GUARD_RET(g_gameLibrary, !store.has_error(), false, "CSpotResults::Read: the section is cut short");
    // The count comes from the save and bounds the writes to pool, so it is checked before the
    // loop.
    QV_GUARD_RET(g_gameLibrary, count <= static_cast<uint32_t>(kSpotPoolSize), false,
                 "CSpotResults::Read: %u pool values above kSpotPoolSize = %d", count, kSpotPoolSize);
    for (uint32_t i = 0; i < count; ++i) {
        pool[i] = static_cast<int32_t>(store.pop_uint());
    }
    savedPoolCount = static_cast<int32_t>(count);
    // The cached level belonged to the earlier pool; -1 makes GetPoolFill ask the settings table
    // again.
    poolFillCache = -1;
    return !store.has_error();
}
