#pragma once
// The table of live scenaric instances of one owner (a service, a sector): instances are made from
// templates, updated and drawn each frame, and destroyed with their owner. A manager of its owner's
// lifecycle like the others (MngBase), so an owner below the scenaric area (a world sector) runs it
// through that interface.

#include <cstdint>

#include "frame/MngBase.h"

class Entity;
class qvMemHeap;
class qvRenderScene;

constexpr int32_t kMngActorCapacity = 1024;  // instances of one owner

class CGameMech;

class MngActor : public MngBase {
public:
    MngActor() = default;
    ~MngActor() override { Exit(); }
    MngActor(const MngActor&) = delete;
    MngActor& operator=(const MngActor&) = delete;

    // Appends an instance; false (and logged) when the table is full.
    bool AddInstance(Entity* entity);
    // Removes an instance (the last one takes its place); false when it is not listed.
    bool RemoveInstance(Entity* entity);
    // A new instance of the template from the heap (null: the global heap): copied, registered here
    // and placed at the template's initial matrix. Null when the type is unknown or memory runs out.
    Entity* CreateObject(Entity* templ, qvMemHeap* heap) { return CreateObject(templ, this, heap); }
    // Takes the instance out of the table, releases it and destroys it.
    void DestroyObject(Entity* entity) { DestroyObject(entity, this); }
    // The same for an instance registered with the given manager, or with none (null).
    static Entity* CreateObject(Entity* templ, MngActor* manager, qvMemHeap* heap);
    static void DestroyObject(Entity* entity, MngActor* manager);
    const char* GetName() override { return "MngActor"; }
    void Init() override {}
    void Enter() override {}
    void Leave() override {}
    void Update(float dt, float t) override;
    // Into the scene GetRenderScene answers.
    void Draw() override { Draw(GetRenderScene()); }
    void Draw(qvRenderScene* scene);
    // Destroys every instance.
    void Exit() override;
    // The world scene, where open-world objects post their draws (null while there is none).
    virtual qvRenderScene* GetRenderScene();

    // The world scene comes from the world area above; the game installs its source.
    static void SetWorldSceneSource(qvRenderScene* (*source)());

    // The mode's game mechanics, which the actors answer to (null when the mode runs none).
    void SetGameMech(CGameMech* mechanics) { gameMech = mechanics; }
    CGameMech* GetGameMech() const { return gameMech; }

    int32_t GetCount() const { return count; }
    Entity* GetInstance(int32_t index) const { return index >= 0 && index < count ? instances[index] : nullptr; }

private:
    Entity* instances[kMngActorCapacity] = {};
    int32_t count = 0;
    CGameMech* gameMech = nullptr;
};
