#pragma once
// The traffic model templates: every traffic car of the game database is a template; at most eight are
// kept loaded. New traffic and parked cars choose among the loaded ones by the weights of the traffic
// zone, and the loaded set rotates: a model used more than its share is marked, retired once no car uses
// it, and another is loaded in its place.

#include <cstdint>

#include "ai/AiConfig.h"

class CarResources;
class qvStore;

constexpr int32_t kAiTemplateCapacity = 34;
constexpr int32_t kAiTemplateMaxLoaded = 8;
constexpr int32_t kAiPoliceModel = 2032;
constexpr float kAiRatedAbove = 0.0001f;
constexpr int32_t kAiChangeListCapacity = 16;
// A parked car fits within these sizes (millimetres).
constexpr int32_t kAiParkedWidthMax = 2000;
constexpr int32_t kAiParkedLengthMax = 5300;
constexpr int32_t kAiParkedHeightMax = 2100;

struct AiTrafficTemplate {
    int32_t databaseId = 0;
    int32_t useCount = 0;       // cars made since it was last loaded
    int32_t totalUseCount = 0;  // cars made since the table was built
    bool police = false;
    bool marked = false;
    bool failed = false;        // its load failed: never loaded again
    float rate = 0.0f;
    int32_t width = 0, length = 0, height = 0;  // millimetres, from the database
    CarResources* resources = nullptr;
};

// An entry of the change list: a model of the group leader's loaded set and what this computer does
// about it.
enum AiChangeState : int32_t { kAiChangeNone = 0, kAiChangeKeep = 1, kAiChangeUnload = 2, kAiChangeLoad = 3 };
constexpr uint8_t kAiChangeFlagMarked = 1;
constexpr uint8_t kAiChangeFlagPolice = 2;
constexpr int32_t kAiLoadedSetMessageMax = 8;  // entries a loaded-set message carries, and a reader keeps
struct AiChangeEntry {
    int32_t databaseId = 0;
    uint8_t flags = 0;
    int32_t templateIndex = -1;
    int32_t state = kAiChangeNone;
};

// How templates load and let go of their car resources, and how many cars use them (the car-state
// service's bank sets by default).
struct AiTemplateResources {
    CarResources* (*load)(int32_t databaseId) = nullptr;  // starts loading as traffic; null when it cannot
    void (*release)(CarResources* resources) = nullptr;
};

// The police model's size and speed from its database sheet: its width in metres (the width field x
// 0.001) and its top-speed field x 0.001; both 0 when the database lacks the model.
struct AiPoliceModelSize {
    float width = 0.0f;
    float speed = 0.0f;
};
AiPoliceModelSize AiPoliceModelSheet();

// The weighted draw of the pool generator over `count` weights: an index, -1 when all are 0.
int32_t AiWeightedIndex(const float* weights, int32_t count, float draw);

class AiTrafficTemplates {
public:
    // The table from these database ids, in order (car 2032 the police model); the zone's weights applied.
    void Build(const int32_t* databaseIds, int32_t count, const AiTrafficZone& zone);
    // Every traffic-brand car of the game database that is usable.
    static int32_t ListDatabaseModels(int32_t (&ids)[kAiTemplateCapacity]);
    // Rates from the zone's frequencies (police models keep theirs); the mean and the rotation quota.
    void ApplyZoneWeights(const AiTrafficZone& zone);
    // The per-frame step: poll the oldest loading template, then unless held load one, retire one and mark
    // one. `draw` gives the pool generator's reals; `templateCarsMax` sizes the marking threshold.
    void Step(bool hold, int32_t templateCarsMax, float (*draw)(void*), void* drawContext);
    // The loaded template for a new car: not marked, not a police model, within the parked sizes when
    // asked; weighted by the zone's frequencies (the spawn rates when all are 0). -1 when none.
    int32_t Choose(const AiTrafficZone& zone, bool sizeFilter, float draw) const;
    // The loaded template of that model; -1 when none.
    int32_t FindLoaded(int32_t databaseId) const;
    // The table's template of that model (loaded or not); -1 when none.
    int32_t Find(int32_t databaseId) const;
    // The loaded template with the fewest cars on its resources (among equals the nearest the head of the
    // loaded list, the newest); -1 when none is loaded.
    int32_t FewestInstancesLoaded() const;
    // A template's resources loaded now, outside the traffic's own loading: at the head of the loaded
    // list at once (its resources may still be loading: no car is made from it until they are ready).
    // Null when the load cannot start: the template is then rated 0 for good.
    CarResources* LoadNow(int32_t index);
    // A loaded template let go of: unmarked, its resources released, out of the loaded list.
    void Unload(int32_t index) { Retire(index); }
    // Marks (or unmarks) a template; the marked count follows.
    void Mark(int32_t index, bool marked);
    // Every loaded template released, the loading ones first finished or dropped.
    void UnloadAll();
    // The table's debug print, one line at a time.
    void Print(void (*line)(const char* text, void* context), void* context) const;

    // The loaded set as the group leader sends it: per loaded template (at most 8) a byte 1, its id and
    // its flags, then a byte 0.
    void WriteLoadedSet(qvStore& store) const;
    // A leader's set into the change list (emptied first): at most 8 entries kept, the others read and
    // dropped. False when the store ends before the closing 0.
    bool ReadLoadedSet(qvStore& store);
    // The change list against the loaded set: a model loaded here is kept, another one this table
    // knows is loaded, one it does not know is dropped; every loaded model the leader lacks is unloaded
    // (while the list has room). The kept entries are then dropped.
    void BuildChangeDiff();

    bool IsLoaded(int32_t index) const;
    // A template whose resources are still loading (loaded outside the traffic's own loading).
    bool IsStillLoading(int32_t index) const;
    int32_t Instances(int32_t index) const;
    bool Ready() const { return loadedCount > 0 && loadingCount == 0; }
    // The database ids of the loaded templates in loaded-list order; their count.
    int32_t LoadedIds(int32_t* out, int32_t capacity) const;

    AiTemplateResources source;
    AiTrafficTemplate table[kAiTemplateCapacity];
    int32_t count = 0;
    int32_t ratedCount = 0;
    float maxRate = 0.0f;
    float meanRate = 0.0f;
    int32_t policeCount = 0;
    int32_t loaded[kAiTemplateCapacity] = {};   // newest first
    int32_t loadedCount = 0;
    int32_t loading[kAiTemplateCapacity] = {};  // newest first
    int32_t loadingCount = 0;
    int32_t maxLoaded = kAiTemplateMaxLoaded;
    int32_t rotationQuota = 0;
    int32_t markedCount = 0;
    float threshold = -1.0f;  // the marking threshold, fixed at its first use
    bool noLoading = false;   // the debug switch that stops every load
    AiChangeEntry changes[kAiChangeListCapacity];
    int32_t changeCount = 0;

private:
    int32_t PickToLoad(float draw) const;
    void StartLoad(int32_t index);
    void Retire(int32_t index);
    static void RemoveFrom(int32_t* list, int32_t& n, int32_t index);
    static void PushFront(int32_t* list, int32_t& n, int32_t index);
};
