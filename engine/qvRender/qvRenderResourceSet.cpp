/*
 * Registering an image appends it to a list under a mutex; in a resource set, or for an object
 * bank, the members already present are then walked to write links, so either side may arrive
 * first. Removal takes out the list entry and leaves written links as they are. Instances and
 * hierarchies start from a search of the registered object banks in list order, then take memory
 * from pools that the sets share, and they must go back through the matching Free method, which
 * also keeps the two counters right. The global resource set is built at its first use.
 */
#include "qvRender/qvRenderResourceSet.h"

#include <cstring>
#include <new>

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderTexAnim.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kTagMeshBank = qvRenderTag("MBNK");
constexpr uint32_t kTagHierarchy = qvRenderTag("HIE.");
constexpr uint32_t kTagInstance = qvRenderTag("INS.");

// One mutex per kind of list: resource-set models, textures and animations, instance-set models and textures.
enum SetMutex : int32_t {
    kResourceModels,
    kResourceTextures,
    kResourceAnimations,
    kInstanceModels,
    kInstanceTextures,
    kSetMutexCount,
};

// The array is a function-local static, built at the first call and shared by all sets. That
// matches the lists, since sets of one class draw their nodes from the same pools.
qvSysMutex& MutexOf(SetMutex which) {
    static qvSysMutex mutexes[kSetMutexCount];
    return mutexes[which];
}

// The lock ends with the return, so callers do their linking outside it. They use a false result
// to skip linking an item that did not enter the list.
bool AppendLocked(qvRenderNodeList& list, SetMutex mutex, void* item) {
    qvSysMutexLock lock(MutexOf(mutex));
    return list.Append(item);
}

// Finds without the mutex, unlinks under it.
void RemoveLocked(qvRenderNodeList& list, SetMutex mutex, const void* item) {
    if (!list.Find(item)) {
        return;
    }
    qvSysMutexLock lock(MutexOf(mutex));
    list.Remove(item);
}

// The body of the chunk a container's index names with `key`, with its tag and `bytes` of body, or null.
const uint8_t* NamedBody(const qvRenderObjectBank& bank, const uint8_t* container, uint64_t key, uint32_t tag,
                         uint32_t bytes) {
    // Unloading an object bank leaves the dead link in its containers, so that value is refused
    // along with null.
    if (!container || container == qvRenderDeadLink()) {
        return nullptr;
    }
    const uint8_t* chunk = bank.FindEntry(container, key);
    // The stored size includes the chunk header, hence the added 16: a hierarchy with its 16-byte
    // body header needs a chunk of at least 32 bytes.
    if (!chunk || qvSysReadLE32(chunk) != tag || qvSysReadLE32(chunk + kRenderChunkSize) < 16 + bytes) {
        return nullptr;
    }
    return chunk + kRenderChunkHeaderSize;
}

// The walk has no early exit, so a visitor that wants the first match must ignore later banks
// itself. The cast holds only for lists of object banks.
template <class Visit>
void ForEachBank(const qvRenderNodeList& list, Visit visit) {
    for (const qvRenderListNode* node = list.head; node; node = node->next) {
        visit(*static_cast<qvRenderObjectBank*>(node->item));
    }
}

}  // namespace

// ---- resource sets ----

qvRenderResourceSet::qvRenderResourceSet() {
    qvRenderLibraryPools& pools = qvRenderGetPools();
    models.Bind(&pools.resourceSetModelNodes, false);
    textures.Bind(&pools.resourceSetTextureNodes, false);
    animations.Bind(&pools.resourceSetAnimationNodes, false);
}

void qvRenderResourceSet::AddModel(qvRenderMaterialBank* bank) {
    // A bank that could not be appended gets no links, so it is never linked without being
    // registered.
    if (!bank || !AppendLocked(models, kResourceModels, bank)) {
        return;
    }
    for (const qvRenderListNode* node = textures.head; node; node = node->next) {
        qvRenderMaterialLinkTexture(*bank, *static_cast<qvRenderTexture*>(node->item));
    }
    for (const qvRenderListNode* node = animations.head; node; node = node->next) {
        qvRenderMaterialLinkAnimation(*bank, *static_cast<qvRenderTexAnim*>(node->item));
    }
}

void qvRenderResourceSet::AddTexture(qvRenderTexture* texture) {
    if (texture && AppendLocked(textures, kResourceTextures, texture)) {
        LinkTextures(texture);
    }
}

// This links without registering, so it also serves a texture that is not in the list. The loop
// condition makes a null texture a no-op.
void qvRenderResourceSet::LinkTextures(qvRenderTexture* texture) {
    for (const qvRenderListNode* node = models.head; texture && node; node = node->next) {
        qvRenderMaterialLinkTexture(*static_cast<qvRenderMaterialBank*>(node->item), *texture);
    }
}

void qvRenderResourceSet::AddAnimation(qvRenderTexAnim* animation) {
    if (!animation || !AppendLocked(animations, kResourceAnimations, animation)) {
        return;
    }
    for (const qvRenderListNode* node = models.head; node; node = node->next) {
        qvRenderMaterialLinkAnimation(*static_cast<qvRenderMaterialBank*>(node->item), *animation);
    }
}

void qvRenderResourceSet::RemoveModel(qvRenderMaterialBank* bank) { RemoveLocked(models, kResourceModels, bank); }
void qvRenderResourceSet::RemoveTexture(qvRenderTexture* texture) {
    RemoveLocked(textures, kResourceTextures, texture);
}
void qvRenderResourceSet::RemoveAnimation(qvRenderTexAnim* animation) {
    RemoveLocked(animations, kResourceAnimations, animation);
}

// ---- instance sets ----

qvRenderInstanceSet::qvRenderInstanceSet() {
    qvRenderLibraryPools& pools = qvRenderGetPools();
    models.Bind(&pools.instanceSetModelNodes, false);
    textures.Bind(&pools.instanceSetTextureNodes, false);
    // Geometry banks use the texture node pool, which is why their list is changed under the
    // texture mutex.
    geometries.Bind(&pools.instanceSetTextureNodes, false);
}

// Every entry of the lists' bank whose hashcode names an object of the holder gets that object's chunk.
void qvRenderInstanceSet::ResolveMeshBanks(qvRenderObjectBank& lists, const qvRenderObjectBank& holder) {
    uint8_t* container = lists.meshBanks;
    if (!container || container == qvRenderDeadLink() || !holder.objects || holder.objects == qvRenderDeadLink()) {
        return;
    }
    const uint32_t size = qvSysReadLE32(container + kRenderChunkSize);
    const uint32_t child = qvSysReadLE32(container + kRenderChunkChild);
    // Offsets count from the container's start and advance by each child's own size: with size
    // 200, child 48 and children of 64 and 88 bytes, `at` runs 48, 112 and stops at 200.
    for (uint32_t at = child; at < size; at += qvSysReadLE32(container + at + kRenderChunkSize)) {
        uint8_t* list = container + at;
        const uint32_t listSize = qvSysReadLE32(list + kRenderChunkSize);
        // Children with other tags are stepped over. The size test also keeps the subtraction
        // below from wrapping.
        if (qvSysReadLE32(list) != kTagMeshBank || listSize < 16 + kRenderMeshBankHeader) {
            continue;
        }
        // The number of entries that fit bounds the stored count: a list of 80 bytes has room for
        // (80 - 16 - 16) / 16 = 3, so a count of 5 still visits only 3.
        const uint64_t room = (listSize - 16 - kRenderMeshBankHeader) / kRenderMeshBankEntry;
        const uint32_t count = qvSysReadLE32(list + 16);
        for (uint32_t i = 0; i < count && i < room; ++i) {
            uint8_t* entry = list + 16 + kRenderMeshBankHeader + i * kRenderMeshBankEntry;
            const uint64_t key = qvRenderSortedEntryKey(entry);
            if (const uint8_t* object = holder.FindEntry(holder.objects, key)) {
                const uintptr_t address = reinterpret_cast<uintptr_t>(object);
                // The slot receives a run-time address, not an image offset. Copying bytes asks no
                // alignment of the image.
                memcpy(entry + 8, &address, sizeof address);
            }
        }
    }
}

void qvRenderInstanceSet::AddModel(qvRenderObjectBank* bank) {
    if (!bank || !AppendLocked(models, kInstanceModels, bank)) {
        return;
    }
    ForEachBank(models, [&](qvRenderObjectBank& other) {
        // The new bank is already in the list here and must be passed over; entries naming objects
        // of their own bank are not filled by this pass.
        if (&other != bank) {
            ResolveMeshBanks(*bank, other);
            ResolveMeshBanks(other, *bank);
        }
    });
}

void qvRenderInstanceSet::AddTexture(qvRenderTexture* texture) {
    if (texture) {
        // Nothing is linked to textures in an instance set, so the result of the append is not
        // needed.
        AppendLocked(textures, kInstanceTextures, texture);
    }
}

void qvRenderInstanceSet::AddTexture(qvRenderGeometryBank* geometry) {
    if (geometry) {
        AppendLocked(geometries, kInstanceTextures, geometry);
    }
}

void qvRenderInstanceSet::RemoveModel(qvRenderObjectBank* bank) { RemoveLocked(models, kInstanceModels, bank); }
void qvRenderInstanceSet::RemoveTexture(qvRenderTexture* texture) {
    RemoveLocked(textures, kInstanceTextures, texture);
}
void qvRenderInstanceSet::RemoveTexture(qvRenderGeometryBank* geometry) {
    RemoveLocked(geometries, kInstanceTextures, geometry);
}

qvRenderInstance* qvRenderInstanceSet::CreateInstance(const uint8_t* object, uint32_t key) {
    const qvRenderObjectBank* holder = nullptr;
    ForEachBank(models, [&](qvRenderObjectBank& bank) {
        // The first bank containing the object is kept. An offset of 0 counts as not being in that
        // image.
        holder = !holder && object && bank.OffsetOf(object) != 0 ? &bank : holder;
    });
    if (!holder) {
        return nullptr;
    }
    qvRenderNodePool& pool = qvRenderGetPools().instances;
    void* memory = qvRenderTakeShared(pool);
    QV_GUARD_RET(qvRenderGetLibrary(), memory != nullptr, nullptr,
                 "qvRenderInstanceSet::CreateInstance: every instance (%u) is in use", pool.Capacity());
    // The object lives in pool memory, so it is released with FreeInstance and not with delete.
    qvRenderInstance* instance = new (memory) qvRenderInstance;
    instance->Init();
    instance->object = object;
    instance->key = key;
    instance->image = holder;
    instance->levelCount = 1;
    instance->levels[0].object = object;
    ++instancesMade;
    return instance;
}

qvRenderInstance* qvRenderInstanceSet::CreateInstanceOf(uint64_t key) {
    const qvRenderObjectBank* holder = nullptr;
    const uint8_t* templ = nullptr;
    ForEachBank(models, [&](qvRenderObjectBank& bank) {
        if (!templ) {
            templ = NamedBody(bank, bank.instances, key, kTagInstance, kTemplateBodySize);
            // Assigned on each try until a template is found, so it ends on the bank that owns the
            // template. Without a match it is not used.
            holder = &bank;
        }
    });
    if (!templ) {
        return nullptr;
    }
    qvRenderNodePool& pool = qvRenderGetPools().instances;
    void* memory = qvRenderTakeShared(pool);
    QV_GUARD_RET(qvRenderGetLibrary(), memory != nullptr, nullptr,
                 "qvRenderInstanceSet::CreateInstanceOf: every instance (%u) is in use", pool.Capacity());
    qvRenderInstance* instance = new (memory) qvRenderInstance;
    instance->Init();
    const uint32_t levelZero = qvSysReadLE32(templ + kTemplateLevels);
    // Level zero is stored as an offset into the holder's image; 0 means no object, and setup then
    // receives null.
    const uint8_t* object = levelZero ? holder->ResolveChunk(levelZero) : nullptr;
    if (!instance->SetupFromTemplate(*holder, templ, object, static_cast<uint32_t>(key))) {
        // The block goes straight back to the pool, because FreeInstance would lower a counter
        // that has not been raised yet.
        qvRenderGiveShared(pool, memory);
        return nullptr;
    }
    // Setup received only the low 32 bits of the key; the name keeps all 64.
    instance->name = key;
    ++instancesMade;
    return instance;
}

qvRenderInstanceNode* qvRenderInstanceSet::CreateHierarchy(uint64_t key) {
    qvRender& library = qvRenderGetLibrary();
    const uint8_t* body = nullptr;
    uint32_t room = 0;
    ForEachBank(models, [&](qvRenderObjectBank& bank) {
        if (!body) {
            body = NamedBody(bank, bank.hierarchies, key, kTagHierarchy, kRenderHierarchyHeader);
            // Stepping back 16 bytes from the body reaches the chunk header. A chunk of 208 bytes
            // has room for (208 - 16 - 16) / 88 = 2 elements.
            room = body ? (qvSysReadLE32(body - 16 + kRenderChunkSize) - 16 - kRenderHierarchyHeader) /
                              kRenderHierarchyElement
                        : 0;
        }
    });
    const uint32_t count = body ? qvSysReadLE32(body) : 0;
    // Refusing a count of 0 also guarantees that a root exists after the loop.
    QV_GUARD_RET(library, body && count > 0 && count <= room, nullptr,
                 "qvRenderInstanceSet::CreateHierarchy: no sound hierarchy of that name (%u elements, room for %u)",
                 count, room);
    // The nodes are chained through `next` in element order, which puts a node's descendants
    // directly behind it. FreeHierarchy counts along this chain.
    qvRenderInstanceNode* root = nullptr;
    qvRenderInstanceNode* last = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* element = body + kRenderHierarchyHeader + i * kRenderHierarchyElement;
        const uint16_t descendants = qvSysReadLE16(element + 16);
        qvRenderInstance* instance =
            descendants < count - i ? CreateInstanceOf(qvRenderSortedEntryKey(element + 8)) : nullptr;
        void* memory = instance ? qvRenderTakeShared(qvRenderGetPools().hierarchyNodes) : nullptr;
        if (!memory) {
            QV_LOG_ERR(library, "qvRenderInstanceSet::CreateHierarchy: element %u has no template, a descendant count "
                       "past the hierarchy, or no node is left", i);
            // This instance has no node yet, so freeing the hierarchy would not reach it.
            if (instance) {
                FreeInstance(instance);
            }
            if (root) {
                // The root must count just the nodes made so far: a failure at element 3 leaves
                // nodes 0 to 2, hence 2 descendants. A root exists only from i = 1 on, so this
                // cannot go below zero.
                root->descendants = static_cast<uint16_t>(i - 1);
                FreeHierarchy(root);
            }
            return nullptr;
        }
        for (int32_t m = 0; m < 16; ++m) {
            // The matrix is stored row by row from byte 24 of the element: m = 6 is row 1, column
            // 2, read at byte 48.
            instance->matrix[m / 4][m % 4] = qvSysReadLEFloat(element, 24 + 4 * m);
        }
        instance->UpdateFromMatrix();
        qvRenderInstanceNode* node = new (memory) qvRenderInstanceNode;
        node->Init();
        node->Setup(qvSysReadLE32(element), instance, descendants);
        ++nodesMade;
        (last ? last->next : root) = node;
        last = node;
    }
    // Parents are set in a second pass because the walk needs the finished chain and the
    // descendant counts.
    qvRenderInstanceNode::ForEachDescendant(
        root, [](qvRenderInstanceNode* child, qvRenderInstanceNode* parent) { child->parent = parent; });
    return root;
}

void qvRenderInstanceSet::FreeInstance(qvRenderInstance* instance) {
    qvRenderNodePool& pool = qvRenderGetPools().instances;
    // Null and memory from outside the pool are ignored, so the counter falls only for pool
    // instances.
    if (!instance || !pool.Owns(instance)) {
        return;
    }
    // The destructor is not run here, so the list is emptied explicitly. This and the marks come
    // before the block is given back, since it may then be taken again.
    instance->objects.RemoveAll();
    instance->key = kRenderDeadMarker;
    instance->flags = kRenderDeadMarker;
    instance->levels[0].words[0] = kRenderDeadMarker;
    instance->levels[1].words[0] = kRenderDeadMarker;
    qvRenderGiveShared(pool, instance);
    --instancesMade;
}

// The node must be non-null and from the pool, which FreeHierarchy checks for the top node. Its
// instance goes first, while the node can still be read.
void qvRenderInstanceSet::FreeNode(qvRenderInstanceNode* node) {
    FreeInstance(node->instance);
    qvRenderGiveShared(qvRenderGetPools().hierarchyNodes, node);
    --nodesMade;
}

void qvRenderInstanceSet::FreeHierarchy(qvRenderInstanceNode* node) {
    if (!node || !qvRenderGetPools().hierarchyNodes.Owns(node)) {
        return;
    }
    qvRenderInstanceNode* member = node->next;
    for (int32_t i = 0; i < node->descendants && member; ++i) {
        // The link is read before the node is freed, because its memory then belongs to the pool.
        qvRenderInstanceNode* following = member->next;
        FreeNode(member);
        member = following;
    }
    FreeNode(node);
}

namespace {
qvRenderResourceSet* g_globalResources = nullptr;
// Static storage avoids an allocation and delays the constructor, which needs the library's pools,
// until the first request.
alignas(qvRenderResourceSet) uint8_t g_globalMemory[sizeof(qvRenderResourceSet)];
}  // namespace

qvRenderResourceSet& qvRenderGlobalResources() {
    if (!g_globalResources) {
        g_globalResources = new (g_globalMemory) qvRenderResourceSet;
    }
    return *g_globalResources;
}

void qvRenderForgetGlobalResources() {
    if (g_globalResources) {
        // Placement new calls for an explicit destructor call. With the pointer cleared, the next
        // request builds a new set bound to the pools of that moment.
        g_globalResources->~qvRenderResourceSet();
        g_globalResources = nullptr;
    }
}
