#pragma once
// The table of live scenaric instances of one owner (a service, a sector): instances are made from
// templates, updated and drawn each frame, and destroyed with their owner.

#include <cstdint>

class Entity;
class qvMemHeap;
class qvRenderScene;

constexpr int32_t kMngActorCapacity = 1024;  // instances of one owner

class MngActor {
public:
    MngActor() = default;
    ~MngActor() { Exit(); }
    MngActor(const MngActor&) = delete;
    MngActor& operator=(const MngActor&) = delete;

    // Appends an instance; false (and logged) when the table is full.
    bool AddInstance(Entity* entity);
    // Removes an instance (the last one takes its place); false when it is not listed.
    bool RemoveInstance(Entity* entity);
    // A new instance of the template from the heap (null: the global heap): copied, registered here
    // and placed at the template's initial matrix. Null when the type is unknown or memory runs out.
    Entity* CreateObject(Entity* templ, qvMemHeap* heap);
    // Takes the instance out of the table, releases it and destroys it.
    void DestroyObject(Entity* entity);
    void Update(float dt, float t);
    void Draw(qvRenderScene* scene);
    // Destroys every instance.
    void Exit();

    int32_t GetCount() const { return count; }
    Entity* GetInstance(int32_t index) const { return index >= 0 && index < count ? instances[index] : nullptr; }

private:
    Entity* instances[kMngActorCapacity] = {};
    int32_t count = 0;
};
