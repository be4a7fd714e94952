#pragma once
// "Service : Pedestrian": the shared resources of the walking characters that scenaric pedestrians
// place: the character bank "PEDESTRIANS" of the data folder "CHARACTERS", a pool of 20 pedestrian
// instances and a pool of 20 animation records. A scenaric pedestrian takes one of each when it
// starts and gives them back when it stops; the service does nothing per frame.

#include <cstdint>

#include "frame/GService.h"
#include "qvRender/qvRender.h"
#include "world/PedestrianAnimRecord.h"
#include "world/PedestrianBank.h"
#include "world/PedestrianInstance.h"

constexpr int32_t kPedestrianInstances = 20;
constexpr int32_t kPedestrianAnimRecords = 20;

// The scenaric side the service reaches: the first scenaric pedestrian of the loaded banks, whose set
// and group the bank loader sets. Installed by the scenaric service; none by default.
class PedestrianScenaricHooks {
public:
    virtual bool SetKindOfFirst(int32_t set, uint32_t group) = 0;

protected:
    ~PedestrianScenaricHooks() = default;
};

class GServicePedestrian : public GService {
public:
    GServicePedestrian() : bank(instanceSet) {}

    const char* GetName() override { return "Service : Pedestrian"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override {}
    void Draw() override {}
    void Term() override;

    PedestrianInstance* AcquireInstance(int32_t tag);
    PedestrianAnimRecord* AcquireAnimRecord(int32_t tag);
    int32_t CountInstancesInUse() const;
    // Gives the first scenaric pedestrian its set and variant group; nothing without one.
    void SetKindOfFirst(int32_t set, uint32_t group);
    // The set of a scenaric object by its name: "Pietonne..." 1, "Pieton..." 0 (any case), else -1.
    static int32_t SetOfObjectName(const char* name);

    PedestrianInstance* instances = nullptr;
    int32_t instanceCount = 0;
    PedestrianAnimRecord* animRecords = nullptr;
    int32_t animRecordCount = 0;
    qvRenderInstanceSet instanceSet;
    PedestrianBank bank;
    PedestrianScenaricHooks* scenaric = nullptr;
};

GServicePedestrian& GetPedestrianService();
