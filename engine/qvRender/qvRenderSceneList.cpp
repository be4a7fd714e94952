/*
 * Keeps the scenes in drawing order, with the pools, list sets and queued clears behind them. Init
 * carves these from the render arena; a scene then takes a list set, whose lists draw nodes from
 * the shared pools, and enters the scene list as a header with its owner beside it.
 * qvRenderDrawScenes runs the queued clears, walks the list from the head and empties the
 * per-frame lists afterwards. The draw state it resets each time is kept here too.
 */
#include "qvRender/qvRenderSceneList.h"

#include <new>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderObjectList.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

static_assert(kRenderListNodeBytes == kRenderListNodeSize, "the set pools are carved for these nodes");

namespace {

qvRenderSceneList g_sceneList;
qvRenderDrawState g_drawState;

// The node pool of each list of a list set, and whether its nodes carry a second word.
struct ListPool {
    qvRenderNodePool qvRenderSceneList::*pool;
    bool extra;
};
// Indexed by list number. Batches, instances and hierarchies each have two lists on one pool, so
// either list can use up the nodes of the other. The flag must agree with the node size Init
// carves for the pool, or the second word would be written past the node.
const ListPool kListPools[kRenderListSetLists] = {
    {&qvRenderSceneList::batchNodes, false},         {&qvRenderSceneList::instanceNodes, false},
    {&qvRenderSceneList::hierarchyNodes, false},     {&qvRenderSceneList::batchNodes, false},
    {&qvRenderSceneList::instanceNodes, false},      {&qvRenderSceneList::hierarchyNodes, false},
    {&qvRenderSceneList::materialObjectNodes, true}, {&qvRenderSceneList::instanceArrayNodes, true},
};

// Material objects and instance arrays have no persistent list, so they must be added again for
// each frame.
const int32_t kFrameLists[] = {kRenderListFrameBatches, kRenderListFrameInstances, kRenderListFrameHierarchies,
                               kRenderListMaterialObjects, kRenderListInstanceArrays};

uint64_t ListSetBlock(uint32_t sets) {
    // The first alignof(qvRenderListSet) bytes hold the set count that Init writes; the sets
    // follow, still aligned.
    return qvRenderArenaRound(alignof(qvRenderListSet) + static_cast<uint64_t>(sets) * sizeof(qvRenderListSet));
}

// Entries reach the list as untyped pointers, so each must begin as qvRenderSceneEntry does: the
// kind in the first word, the enabled byte right after it.
uint32_t HeaderKind(const void* header) { return *static_cast<const uint32_t*>(header); }
bool HeaderEnabled(const void* header) { return static_cast<const uint8_t*>(header)[sizeof(uint32_t)] != 0; }

}  // namespace

// ---- lists ----

void qvRenderNodeList::Bind(qvRenderNodePool* nodes, bool withExtra) {
    pool = nodes;
    extra = withExtra;
    // The links are dropped without giving nodes back, so a list that still holds any must be
    // cleared first.
    head = tail = cursor = nullptr;
    count = 0;
}

qvRenderListNode* qvRenderNodeList::Take(void* item, uintptr_t value) {
    qvRenderListNode* node = pool ? static_cast<qvRenderListNode*>(pool->Take()) : nullptr;
    QV_GUARD_RET(qvRenderGetLibrary(), node != nullptr, nullptr, "qvRenderNodeList: every node (%u) is in use",
                 pool ? pool->Capacity() : 0u);
    node->item = item;
    // A list bound without the second word drops the value, as its nodes have no room for it.
    if (extra) {
        static_cast<qvRenderListNodeEx*>(node)->extra = value;
    }
    ++count;
    return node;
}

bool qvRenderNodeList::Append(void* item, uintptr_t value) {
    qvRenderListNode* node = Take(item, value);
    if (!node) {
        return false;
    }
    node->next = nullptr;
    node->prev = tail;
    (tail ? tail->next : head) = node;
    tail = node;
    return true;
}

bool qvRenderNodeList::Prepend(void* item, uintptr_t value) {
    qvRenderListNode* node = Take(item, value);
    if (!node) {
        return false;
    }
    node->prev = nullptr;
    node->next = head;
    (head ? head->prev : tail) = node;
    head = node;
    return true;
}

bool qvRenderNodeList::InsertAfter(qvRenderListNode* after, void* item, uintptr_t value) {
    // Null stands for the place before the head, which also makes insertion into an empty list
    // work.
    if (!after) {
        return Prepend(item, value);
    }
    qvRenderListNode* node = Take(item, value);
    if (!node) {
        return false;
    }
    node->prev = after;
    node->next = after->next;
    (after->next ? after->next->prev : tail) = node;
    after->next = node;
    return true;
}

qvRenderListNode* qvRenderNodeList::Find(const void* item) const {
    for (qvRenderListNode* node = head; node; node = node->next) {
        if (node->item == item) {
            return node;
        }
    }
    return nullptr;
}

bool qvRenderNodeList::Remove(const void* item) {
    qvRenderListNode* node = Find(item);
    if (!node) {
        return false;
    }
    (node->prev ? node->prev->next : head) = node->next;
    (node->next ? node->next->prev : tail) = node->prev;
    // The pool may hand this node out again, so the cursor must not keep pointing at it.
    cursor = cursor == node ? nullptr : cursor;
    --count;
    pool->Give(node);
    return true;
}

void qvRenderNodeList::Clear() {
    if (head && pool) {
        pool->GiveChain(head, tail, count);
    }
    head = tail = cursor = nullptr;
    count = 0;
}

// ---- the scene list ----

uint64_t qvRenderSceneList::GetMemorySize(const qvRenderSceneListConfig& config) {
    // Each term answers one allocation in Init with the same element size and count; a pool added
    // there needs its term here.
    return qvRenderNodePool::MemorySize(kRenderListNodeExBytes, config.sceneNodes) + ListSetBlock(config.listSets) +
           qvRenderNodePool::MemorySize(kRenderListNodeBytes, config.batchNodes) +
           qvRenderNodePool::MemorySize(kRenderListNodeBytes, config.instanceNodes) +
           qvRenderNodePool::MemorySize(kRenderListNodeExBytes, config.materialObjectNodes) +
           qvRenderNodePool::MemorySize(kRenderListNodeExBytes, config.instanceArrayNodes) +
           qvRenderArenaRound(static_cast<uint64_t>(kRenderClearQueue) * sizeof(qvRenderClearRequest)) +
           qvRenderNodePool::MemorySize(kRenderListNodeBytes, config.hierarchyNodes);
}

bool qvRenderSceneList::Init(const qvRenderSceneListConfig& wanted) {
    // Reset replaces config as well, so the wanted one is stored after it.
    Reset();
    config = wanted;
    qvRenderArena& arena = qvRenderGetArena();
    if (!sceneNodes.Carve(arena, kRenderListNodeExBytes, config.sceneNodes)) {
        return false;
    }
    uint8_t* block = static_cast<uint8_t*>(arena.Alloc(ListSetBlock(config.listSets)));
    if (!block) {
        return false;
    }
    *reinterpret_cast<uint32_t*>(block) = config.listSets;
    listSets = reinterpret_cast<qvRenderListSet*>(block + alignof(qvRenderListSet));
    for (uint32_t i = 0; i < config.listSets; ++i) {
        new (&listSets[i]) qvRenderListSet;
    }
    listSetCount = config.listSets;
    if (!batchNodes.Carve(arena, kRenderListNodeBytes, config.batchNodes) ||
        !instanceNodes.Carve(arena, kRenderListNodeBytes, config.instanceNodes) ||
        !materialObjectNodes.Carve(arena, kRenderListNodeExBytes, config.materialObjectNodes) ||
        !instanceArrayNodes.Carve(arena, kRenderListNodeExBytes, config.instanceArrayNodes)) {
        return false;
    }
    clears = static_cast<qvRenderClearRequest*>(
        arena.Alloc(static_cast<uint64_t>(kRenderClearQueue) * sizeof(qvRenderClearRequest)));
    if (!clears || !hierarchyNodes.Carve(arena, kRenderListNodeBytes, config.hierarchyNodes)) {
        return false;
    }
    clearCapacity = kRenderClearQueue;
    clearCount = 0;
    // The second word of a scene node carries the owner pointer, which is why sceneNodes is carved
    // with the larger node. The initialised flag comes last: an Init that fails part way does not
    // set it.
    scenes.Bind(&sceneNodes, true);
    initialised = true;
    return true;
}

void qvRenderSceneList::Reset() { *this = qvRenderSceneList{}; }

void qvRenderResetDrawState() {
    g_drawState = qvRenderDrawState{};
    qvRenderResetObjectStacks();
}

// A set whose last user let go can still hold nodes, so they go back to the pools it is bound to
// before BindListSet drops its links. The set is not counted here: until the caller raises its
// references, the next call would return the same one. The search runs from the last set down.
qvRenderListSet* qvRenderSceneList::TakeListSet() {
    for (uint32_t i = listSetCount; i-- > 0;) {
        if (listSets[i].references == 0) {
            for (qvRenderNodeList& list : listSets[i].lists) {
                list.Clear();
            }
            return &listSets[i];
        }
    }
    return nullptr;
}

void qvRenderSceneList::BindListSet(qvRenderListSet& set) {
    for (int32_t i = 0; i < kRenderListSetLists; ++i) {
        set.lists[i].Bind(&(this->*kListPools[i].pool), kListPools[i].extra);
    }
}

bool qvRenderSceneList::AddEntry(void* header, void* owner, bool atTail) {
    QV_GUARD_RET(qvRenderGetLibrary(), header != nullptr, false, "qvRenderSceneList::AddEntry of a null entry");
    return atTail ? scenes.Append(header, reinterpret_cast<uintptr_t>(owner))
                  : scenes.Prepend(header, reinterpret_cast<uintptr_t>(owner));
}

bool qvRenderSceneList::AddEntryAfter(void* header, void* owner, const void* after) {
    QV_GUARD_RET(qvRenderGetLibrary(), header != nullptr, false, "qvRenderSceneList::AddEntryAfter of a null entry");
    qvRenderListNode* node = scenes.Find(after);
    // An unknown entry to follow puts the new one at the tail; on an empty list the tail is null
    // too, and InsertAfter then prepends.
    return scenes.InsertAfter(node ? node : scenes.tail, header, reinterpret_cast<uintptr_t>(owner));
}

void qvRenderSceneList::RemoveEntry(const void* header) { scenes.Remove(header); }

bool qvRenderSceneList::AddScene(qvRenderScene* scene, bool atTail) {
    // The header is the scene's qvRenderSceneEntry part and the owner is the scene itself: drawing
    // reads the kind through the first and gets the scene from the second.
    return AddEntry(static_cast<qvRenderSceneEntry*>(scene), scene, atTail);
}

bool qvRenderSceneList::AddSceneAfter(qvRenderScene* scene, qvRenderScene* after) {
    qvRenderListNode* node = scenes.Find(static_cast<qvRenderSceneEntry*>(after));
    return scenes.InsertAfter(node ? node : scenes.tail, static_cast<qvRenderSceneEntry*>(scene),
                              reinterpret_cast<uintptr_t>(scene));
}

void qvRenderSceneList::RemoveScene(qvRenderScene* scene) { scenes.Remove(static_cast<qvRenderSceneEntry*>(scene)); }

bool qvRenderSceneList::QueueClear(qvRenderTarget* target, const uint8_t colour[4], const uint32_t* rect) {
    if (!target) {
        return true;
    }
    QV_GUARD_RET(qvRenderGetLibrary(), clearCount < clearCapacity, false,
                 "qvRenderSceneList::QueueClear: kRenderClearQueue (%u) clears are queued", kRenderClearQueue);
    qvRenderClearRequest& request = clears[clearCount++];
    request.target = target;
    for (int32_t i = 0; i < 4; ++i) {
        request.colour[i] = colour ? colour[i] : 0;
    }
    const uint32_t whole[4] = {0, 0, qvRenderTarget::GetWidth(target), qvRenderTarget::GetHeight(target)};
    for (int32_t i = 0; i < 4; ++i) {
        request.rect[i] = rect ? rect[i] : whole[i];
    }
    return true;
}

// The queue holds plain pointers that RunClears follows, so a target's requests must be dropped
// before it goes. Kept requests slide forward in order: dropping A from A, B, A, C moves B to 0
// and C to 1 and leaves a count of 2.
void qvRenderSceneList::DropClears(const qvRenderTarget* target) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < clearCount; ++i) {
        if (clears[i].target != target) {
            clears[kept++] = clears[i];
        }
    }
    clearCount = kept;
}

void qvRenderSceneList::RunClears() {
    // Requests run in the order queued, so of two clears on one target the later one lands on top.
    for (uint32_t i = 0; i < clearCount; ++i) {
        const qvRenderClearRequest& request = clears[i];
        const GfxRect rect{static_cast<int32_t>(request.rect[0]), static_cast<int32_t>(request.rect[1]),
                           static_cast<int32_t>(request.rect[2]), static_cast<int32_t>(request.rect[3])};
        request.target->Fill(request.colour, &rect);
    }
    clearCount = 0;
}

void qvRenderSceneList::ClearFrameLists(qvRenderScene& scene) {
    if (!scene.listSet) {
        return;
    }
    // Scenes that share a set clear it more than once, which does nothing after the first time.
    for (int32_t list : kFrameLists) {
        scene.listSet->lists[list].Clear();
    }
}

qvRenderSceneList& qvRenderGetSceneList() { return g_sceneList; }
qvRenderDrawState& qvRenderGetDrawState() { return g_drawState; }

qvSysMutex& qvRenderGetListMutex(qvRenderListMutex which) {
    static qvSysMutex mutexes[kRenderMutexCount];
    return mutexes[which >= 0 && which < kRenderMutexCount ? which : 0];
}

void qvRenderDrawScenes(bool draw) {
    qvRenderSceneList& list = g_sceneList;
    // With draw false the clears stay queued and no scene is drawn, yet the per-frame lists are
    // still emptied below, so items do not pile up over skipped frames.
    if (draw) {
        list.RunClears();
    }
    g_drawState.sceneEntry = nullptr;
    g_drawState.scene = nullptr;
    g_drawState.instance = nullptr;
    g_drawState.owner = nullptr;
    g_drawState.listEntry = nullptr;
    for (qvRenderListNode* node = draw ? list.scenes.head : nullptr; node; node = node->next) {
        if (!HeaderEnabled(node->item)) {
            continue;
        }
        void* owner = reinterpret_cast<void*>(qvRenderNodeList::Extra(node));
        if (list.timer) {
            list.timer(node->item, false);
        }
        if (HeaderKind(node->item) == kRenderSceneCamera) {
            qvRenderScene& scene = *static_cast<qvRenderScene*>(owner);
            g_drawState.sceneEntry = static_cast<const qvRenderSceneEntry*>(node->item);
            PushRenderObjects(kRenderStackKeyScene, &scene.objects);
            qvRenderDrawCameraScene(scene);
            PopRenderObjects(kRenderStackKeyScene);
        } else if (HeaderKind(node->item) == kRenderSceneEffectGraph) {
            qvRenderer& renderer = qvRenderGetRenderer();
            // Without this function in the renderer the graph is passed over, though the timer
            // still gets both of its calls.
            if (renderer.ops.evaluateEffectGraph) {
                renderer.ops.evaluateEffectGraph(owner);
            }
        }
        if (list.timer) {
            list.timer(node->item, true);
        }
    }
    if (!list.initialised) {
        return;
    }
    // Emptying waits until the drawing loop is over, because copies share one list set: clearing
    // after the first scene would leave the next without its items. Disabled scenes are included,
    // as their lists fill up too.
    for (qvRenderListNode* node = list.scenes.head; node; node = node->next) {
        if (HeaderKind(node->item) == kRenderSceneCamera) {
            list.ClearFrameLists(*reinterpret_cast<qvRenderScene*>(qvRenderNodeList::Extra(node)));
        }
    }
}
