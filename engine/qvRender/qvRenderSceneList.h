#pragma once
// The scene-list renderer: drives one frame. It keeps the ordered list of scene entries (camera scenes
// and effect graphs), the node pools from which every scene's lists take their nodes, the list sets
// that scenes share, and a queue of render-target clears. qvRenderDrawScenes runs the queued clears,
// draws every enabled entry in list order, and empties the per-frame lists of every camera scene.
// All of it is carved from the render arena at Init; nothing is allocated in the frame.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderArena.h"
#include "qvRender/qvRenderConfig.h"
#include "qvSys/qvSysMutex.h"

class qvRenderInstance;
class qvRenderObjectList;
class qvRenderScene;
class qvRenderTarget;
struct qvRenderSceneEntry;

constexpr uint32_t kRenderClearQueue = 256;  // clears one frame can queue
constexpr int32_t kRenderListSetLists = 8;

// A node of the renderer's lists; `next` comes first so that a whole list joins its pool's free list at
// once. Lists whose items carry a second word (a material object's material, an instance array's
// length, a scene entry's owner) take the longer nodes.
struct qvRenderListNode {
    qvRenderListNode* next;
    qvRenderListNode* prev;
    void* item;
};
struct qvRenderListNodeEx : qvRenderListNode {
    uintptr_t extra;
};
constexpr uint32_t kRenderListNodeBytes = sizeof(qvRenderListNode);
constexpr uint32_t kRenderListNodeExBytes = sizeof(qvRenderListNodeEx);

// A doubly linked list whose nodes come from one pool.
class qvRenderNodeList {
public:
    void Bind(qvRenderNodePool* nodes, bool withExtra);
    // False (logged) when the pool has no node left or the list is bound to none.
    bool Append(void* item, uintptr_t extra = 0);
    bool Prepend(void* item, uintptr_t extra = 0);
    bool InsertAfter(qvRenderListNode* after, void* item, uintptr_t extra = 0);
    qvRenderListNode* Find(const void* item) const;
    bool Remove(const void* item);  // the first node that holds it; false when none
    void Clear();                   // every node goes back to the pool at once
    static uintptr_t Extra(const qvRenderListNode* node) {
        return static_cast<const qvRenderListNodeEx*>(node)->extra;
    }

    qvRenderNodePool* pool = nullptr;
    qvRenderListNode* head = nullptr;
    qvRenderListNode* tail = nullptr;
    qvRenderListNode* cursor = nullptr;
    uint32_t count = 0;
    bool extra = false;

private:
    qvRenderListNode* Take(void* item, uintptr_t extra);
};

// The lists of a list set, in storage order.
enum qvRenderListSetList : int32_t {
    kRenderListBatches = 0,
    kRenderListInstances = 1,
    kRenderListHierarchies = 2,
    kRenderListFrameBatches = 3,
    kRenderListFrameInstances = 4,
    kRenderListFrameHierarchies = 5,
    kRenderListMaterialObjects = 6,
    kRenderListInstanceArrays = 7,
};

struct qvRenderListSet {
    qvRenderNodeList lists[kRenderListSetLists];
    uint32_t references = 0;
};

struct qvRenderClearRequest {
    qvRenderTarget* target;
    uint8_t colour[4];  // red, green, blue, alpha
    uint32_t rect[4];   // left, top, right, bottom in pixels of the target
};

// Called before (`done` false) and after (`done` true) each enabled entry is drawn: the benchmarks
// break a frame down by pass with it. Null in the game.
using qvRenderSceneTimer = void (*)(const void* header, bool done);

class qvRenderSceneList {
public:
    // The bytes Init carves: each block rounded up to 16.
    static uint64_t GetMemorySize(const qvRenderSceneListConfig& config);
    bool Init(const qvRenderSceneListConfig& config);  // false (logged) when the arena is short
    void Reset();

    // The last list set with no references, its lists emptied; null when all are in use.
    qvRenderListSet* TakeListSet();
    // Binds a list set's lists to the pools their items take nodes from.
    void BindListSet(qvRenderListSet& set);
    bool AddScene(qvRenderScene* scene, bool atTail);
    bool AddSceneAfter(qvRenderScene* scene, qvRenderScene* after);
    void RemoveScene(qvRenderScene* scene);
    // Any entry: `header` is its kind word and enabled byte, `owner` the object they belong to (an
    // effect graph's root is evaluated through the renderer's evaluateEffectGraph hook).
    bool AddEntry(void* header, void* owner, bool atTail);
    // Right after the entry `after` (at the tail when it is not in the list).
    bool AddEntryAfter(void* header, void* owner, const void* after);
    void RemoveEntry(const void* header);
    // Nothing for a null target; the whole target without a rectangle. Refused (logged) past
    // kRenderClearQueue requests.
    bool QueueClear(qvRenderTarget* target, const uint8_t colour[4], const uint32_t* rect);
    void RunClears();
    // Forgets the queued clears of a target that goes (they would write through its freed record).
    void DropClears(const qvRenderTarget* target);
    void ClearFrameLists(qvRenderScene& scene);

    qvRenderSceneListConfig config;
    qvRenderNodeList scenes;
    qvRenderNodePool sceneNodes;
    qvRenderListSet* listSets = nullptr;
    uint32_t listSetCount = 0;
    qvRenderNodePool batchNodes;
    qvRenderNodePool instanceNodes;
    qvRenderNodePool hierarchyNodes;
    qvRenderNodePool materialObjectNodes;
    qvRenderNodePool instanceArrayNodes;
    qvRenderClearRequest* clears = nullptr;
    uint32_t clearCapacity = 0;
    uint32_t clearCount = 0;
    bool initialised = false;
    qvRenderSceneTimer timer = nullptr;
};

qvRenderSceneList& qvRenderGetSceneList();

// The mutexes game code holds while it appends to the scenes' lists.
enum qvRenderListMutex : int32_t {
    kRenderMutexBatches = 0,
    kRenderMutexInstances = 1,
    kRenderMutexMaterialObjects = 2,
    kRenderMutexInstanceArrays = 3,
    kRenderMutexHierarchies = 4,
    kRenderMutexCount = 5,
};
qvSysMutex& qvRenderGetListMutex(qvRenderListMutex which);

// What the drawing code reads while a frame is drawn.
struct qvRenderDrawState {
    const qvRenderSceneEntry* sceneEntry = nullptr;
    qvRenderScene* scene = nullptr;
    qvRenderInstance* instance = nullptr;
    const void* owner = nullptr;
    const qvRenderObjectList* parameters = nullptr;  // the render objects of the instance being drawn
    const void* geometryExtra = nullptr;             // a height map's level entries, while it is drawn
    const void* listEntry = nullptr;
    uint32_t listId = 0;
    const void* contextKey = nullptr;
    qvMathMatrix view;        // of the scene being drawn
    qvMathMatrix projection;
    uint64_t layerMask = ~0ull;
};
qvRenderDrawState& qvRenderGetDrawState();
void qvRenderResetDrawState();  // and the render-object stacks

// The library's Init and Term for the scene side (qvRenderSceneList_setup.cpp): the arena share of the
// render lists, the scene list and the instance pools; their carving with the default target and the
// device hooks; and their teardown before the device goes.
uint64_t qvRenderSceneMemorySize(const qvRenderConfig& config);
bool qvRenderSceneSetup(class qvRender& library);
void qvRenderSceneTeardown();

// One frame of the scene list: the queued clears, every enabled entry in order, then the per-frame
// lists emptied (also when `draw` is false, when nothing is drawn and the clears wait).
void qvRenderDrawScenes(bool draw);
// Draws one camera scene's lists (qvRenderSceneList_draw.cpp).
void qvRenderDrawCameraScene(qvRenderScene& scene);
