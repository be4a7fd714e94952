#pragma once
// The player's result at up to 500 spots of the world: a status, a value (a best time or score) and
// a short list of 32-bit values kept in one shared pool of 3000. Every record lives in three
// enciphered cells behind its area header. The pool's fill level is kept in the settings table under
// "RnkChkC"; the table mirrors it once read.

#include <cstdint>

#include "frame/CNotifier.h"
#include "player/CCipherArea.h"
#include "player/CPlayerSettings.h"
#include "qvStore/qvStore.h"

constexpr int32_t kSpotResultCount = 500;
constexpr int32_t kSpotPoolSize = 3000;
constexpr int32_t kSpotResetListCount = 9;
constexpr const char* kSpotPoolFillKey = "RnkChkC";
constexpr float kSpotNoBestFloat = 4294967296.0f;  // worse than any real time

// One record: the header, then spotId (cell 1), status and value (cell 2), listCount and listStart
// (cell 3), at their plain positions.
struct CSpotResult {
    CSpotResult();
    CSpotResult(const CSpotResult& other);
    CSpotResult& operator=(const CSpotResult& other);

    uint64_t GetSpotId() const;
    int32_t GetStatus() const { return area.GetInt(&words[2]); }
    int32_t GetValueInt() const { return area.GetInt(&words[3]); }
    float GetValueFloat() const { return area.GetFloat(&words[3]); }
    int32_t GetListCount() const { return area.GetInt(&words[4]); }
    int32_t GetListStart() const { return area.GetInt(&words[5]); }
    bool IsFree() const;

    CCipherArea area;
    alignas(8) int32_t words[6];
};
static_assert(sizeof(CSpotResult) == 32, "a header and three cells");

class CSpotResults : public CNotifier {
public:
    explicit CSpotResults(CPlayerSettings* settings = nullptr) : settings(settings) { ResetAll(); }
    CSpotResults(const CSpotResults& other) = default;
    CSpotResults& operator=(const CSpotResults& other);

    bool HasValue() override { return true; }
    void SetSettings(CPlayerSettings* table) { settings = table; }

    static void ResetRecord(CSpotResult& r);
    void ResetAll();
    CSpotResult* Find(uint64_t spotId);
    CSpotResult* Allocate();
    static void SetResult(CSpotResult& r, uint64_t spotId, int32_t status, uint32_t value);
    static void SetList(CSpotResult& r, int32_t count, int32_t start);

    int32_t GetStatus(uint64_t spotId);
    int32_t GetValueInt(uint64_t spotId);
    float GetValueFloat(uint64_t spotId);
    float GetBestFloat(uint64_t spotId);
    bool GetList(uint64_t spotId, int32_t* out, int32_t max);
    int32_t GetPoolFill();
    void SetPoolFill(int32_t n);
    // Only while a save of the first version is being converted (the caller says so).
    void ClearAllLists(bool converting);
    // False when the record or the pool has no room (the old list, if any, stays).
    bool StoreList(uint64_t spotId, const int32_t* values, int32_t count);

    // The spot's record, created when absent; null when the table is full.
    CSpotResult* FindOrCreate(uint64_t spotId);

    void WriteRecord(qvStore& store, const CSpotResult& r) const;
    void ReadRecord(qvStore& store, CSpotResult& r);
    void Write(qvStore& store) const;
    // False on a store error or a saved pool count above the pool's size.
    bool Read(qvStore& store);

    CSpotResult records[kSpotResultCount];
    int32_t savedPoolCount = kSpotPoolSize;
    int32_t poolFillCache = -1;
    int32_t pool[kSpotPoolSize] = {};

private:
    CPlayerSettings* settings = nullptr;
};
