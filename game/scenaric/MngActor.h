#pragma once
// The table of live scenaric instances of one owner (a service, a sector): instances are made from
// templates, updated and drawn each frame, and destroyed with their owner. A manager of its owner's
// lifecycle like the others (MngBase), so an owner below the scenaric area (a world sector) runs it
// through that interface. While it exists it listens to the world origin (in the first free of the
// listener slots; none free: it gets no shift notices) and moves its instances with it.

#include <cstdint>

#include "frame/CWorldOriginListener.h"
#include "frame/MngBase.h"

class Entity;
class SCSpotContent;
class qvMemHeap;
class qvRenderScene;

constexpr int32_t kMngActorCapacity = 1024;  // instances of one owner

class CGameMech;

class MngActor : public MngBase, public CWorldOriginListener {
public:
    MngActor() = default;
    ~MngActor() override { Exit(); }
    MngActor(const MngActor&) = delete;
    MngActor& operator=(const MngActor&) = delete;

    // Appends an instance; false (and logged) when the table is full.
    bool AddObject(Entity* entity);
    // Removes an instance (the last one takes its place); false when it is not listed.
    bool RemoveObject(Entity* entity);
    bool AddInstance(Entity* entity) { return AddObject(entity); }
    bool RemoveInstance(Entity* entity) { return RemoveObject(entity); }
    // The first listed instance of that exact name (case counts), of that type code; null for none.
    Entity* FindObjectByName(const char* name) const;
    Entity* FindObjectByType(uint32_t code) const;
    // A new instance of the template from the heap (null: the global heap), copied from it, registered
    // here and given its physics. Null when the type is unknown, memory runs out or the table is full
    // (the new object is destroyed again, logged).
    Entity* CreateObject(Entity* templ, qvMemHeap* heap) { return CreateObject(templ, this, heap); }
    // Takes an instance out of the table (or a zone or volume out of the zone manager), releases it and
    // destroys it. Nothing for a template, which belongs to its bank.
    void DestroyObject(Entity* entity) { DestroyObject(entity, this); }
    // The same for an instance registered with the given manager, or with none (null).
    static Entity* CreateObject(Entity* templ, MngActor* manager, qvMemHeap* heap);
    static void DestroyObject(Entity* entity, MngActor* manager);
    // The attached object first, then every instance, in table order.
    void OnOriginShift(qvMathVec* shift, qvMathVec* previousOrigin, qvMathVec* newOrigin) override;
    const char* GetName() override { return "MngActor"; }
    void Init() override {}
    void Enter() override {}
    void Leave() override {}
    void Update(float dt, float t) override;
    // Into the scene GetRenderScene answers.
    void Draw() override { Draw(GetRenderScene()); }
    void Draw(qvRenderScene* scene);
    // Destroys every instance made from a template; templates listed here stay.
    void Exit() override;
    // The world scene, where open-world objects post their draws (null while there is none).
    virtual qvRenderScene* GetRenderScene();

    // The world scene comes from the world area above; the game installs its source.
    static void SetWorldSceneSource(qvRenderScene* (*source)());

    // The scenaric content of the world's loaded nearest spots (at most `max` into `out`; the count).
    using SpotContentSource = int32_t (*)(const SCSpotContent** out, int32_t max);
    static constexpr int32_t kSpotDetectionSpots = 3;
    static void SetSpotContentSource(SpotContentSource source);
    // The matrix's position (null: the player's car, false without one) lies in a "Spot_Detection"
    // volume of one of the nearest spots' content.
    static bool IsInSpotDetection(const qvMathMatrix* m);

    // The mode's game mechanics, which the actors answer to (null when the mode runs none).
    void SetGameMech(CGameMech* mechanics) { gameMech = mechanics; }
    CGameMech* GetGameMech() const { return gameMech; }

    int32_t GetCount() const { return count; }
    Entity* GetInstance(int32_t index) const { return index >= 0 && index < count ? instances[index] : nullptr; }

    // An object owned elsewhere that is told of an origin shift before the instances (null: none).
    Entity* attached = nullptr;
    void* updateContext = nullptr;  // handed to every instance's Update (a challenge, ...); the owner's to set

private:
    Entity* instances[kMngActorCapacity] = {};
    int32_t count = 0;
    CGameMech* gameMech = nullptr;
};
