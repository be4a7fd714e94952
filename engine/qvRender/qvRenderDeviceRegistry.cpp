/*
 * Keeps a set of object addresses in hashed, doubly linked chains whose nodes come from a fixed
 * pool. Init must carve the pool before anything can be inserted. Objects are only pointed at,
 * never owned or dereferenced here. Public operations on the chains take the lock, and some call
 * each other while holding it.
 */
#include "qvRender/qvRenderDeviceRegistry.h"

#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"

uint64_t qvRenderDeviceRegistry::MemorySize(uint32_t nodes) { return qvRenderNodePool::MemorySize(sizeof(Node), nodes); }

bool qvRenderDeviceRegistry::Init(qvRenderArena& arena, uint32_t nodes, const char* registryName) {
    qvSysMutexLock hold(lock);
    Term();
    name = registryName;
    return pool.Carve(arena, sizeof(Node), nodes);
}

void qvRenderDeviceRegistry::Term() {
    qvSysMutexLock hold(lock);
    // The heads point into the pool, so they are cleared along with it; otherwise a chain would
    // lead to nodes handed out again.
    for (Node*& head : buckets) {
        head = nullptr;
    }
    pool.Reset();
}

// Duplicates are not looked for: an object inserted twice takes two nodes and needs two removals.
bool qvRenderDeviceRegistry::Insert(void* object) {
    if (!object) {
        return false;
    }
    qvSysMutexLock hold(lock);
    Node* node = static_cast<Node*>(pool.Take());
    if (!node) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderDeviceRegistry::Insert %s registry full (%u nodes): %p not registered",
                   name, pool.Capacity(), object);
        return false;
    }
    // Address 0x12340 shifted by 4 is 0x1234, whose low byte selects bucket 0x34.
    Node*& head = buckets[BucketOf(object)];
    *node = Node{nullptr, head, object};
    if (head) {
        head->prev = node;
    }
    head = node;
    return true;
}

// Takes no lock itself; callers hold it.
qvRenderDeviceRegistry::Node* qvRenderDeviceRegistry::FindNode(const void* object) const {
    for (Node* node = buckets[BucketOf(object)]; node; node = node->next) {
        if (node->object == object) {
            return node;
        }
    }
    return nullptr;
}

bool qvRenderDeviceRegistry::Remove(const void* object) {
    qvSysMutexLock hold(lock);
    Node* node = object ? FindNode(object) : nullptr;
    if (!node) {
        return false;
    }
    if (node->prev) {
        node->prev->next = node->next;
    } else {
        // A node without a predecessor is its bucket's head, so the bucket itself must move on.
        buckets[BucketOf(object)] = node->next;
    }
    if (node->next) {
        node->next->prev = node->prev;
    }
    pool.Give(node);
    return true;
}

bool qvRenderDeviceRegistry::Find(const void* object) const {
    qvSysMutexLock hold(lock);
    return object && FindNode(object);
}

uint32_t qvRenderDeviceRegistry::Count() const {
    qvSysMutexLock hold(lock);
    return pool.InUse();
}

void qvRenderDeviceRegistry::ForEach(Visitor visitor, void* context) const {
    qvSysMutexLock hold(lock);
    for (Node* head : buckets) {
        // The next link is read after the visitor returns, so the visited node must still be in
        // its chain.
        for (Node* node = head; node; node = node->next) {
            visitor(node->object, context);
        }
    }
}
