#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// A registry of live device objects (textures made at install, primitives, geometry batches) that a
// device reset walks: 256 buckets by address, nodes from a pool carved from the render arena. Resources
// install from the main thread and from the application's workers (a spot's logos), so every operation
// holds the registry's lock.

#include <cstdint>

#include "qvRender/qvRenderArena.h"
#include "qvSys/qvSysMutex.h"

constexpr int kRenderRegistryBuckets = 256;  // bucket = (address >> 4) & 255

class qvRenderDeviceRegistry {
public:
    using Visitor = void (*)(void* object, void* context);

    static uint64_t MemorySize(uint32_t nodes);
    bool Init(qvRenderArena& arena, uint32_t nodes, const char* name);
    void Term();

    // False for a null object, or (logged) when every node is in use: the object is then not registered.
    bool Insert(void* object);
    bool Remove(const void* object);  // false when absent
    bool Find(const void* object) const;
    // Buckets in order, each from its head; the visitor must not change the registry.
    void ForEach(Visitor visitor, void* context) const;
    uint32_t Count() const;

private:
    struct Node {
        Node* prev;
        Node* next;
        void* object;
    };
    static int BucketOf(const void* object) {
        return static_cast<int>((reinterpret_cast<uintptr_t>(object) >> 4) & (kRenderRegistryBuckets - 1));
    }
    Node* FindNode(const void* object) const;

    Node* buckets[kRenderRegistryBuckets] = {};
    qvRenderNodePool pool;
    mutable qvSysMutex lock{"DeviceRegistry"};  // recursive: a visitor may look objects up
    const char* name = "";
};
