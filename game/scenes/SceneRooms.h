#pragma once
// The two rooms of a house and an estate agency that hold no cars: `SceneLiving`, the living room of
// the LIVING and ESTATES modes, and `SceneEstates`, the realtor's office of ESTATES. Each loads its
// interior bank (the name the interior modes build for the current spot, else its default room) and
// hands it to its `Scene`; the living room opens on a fixed view of the room.

#include <cstdint>

#include "data/GSBankFile.h"
#include "scenes/Scene.h"

constexpr char kSceneLivingDefaultBank[] = "%sInterior/LPH_L3A.bnk";
constexpr char kSceneEstatesDefaultBank[] = "%sInterior/ire_a.bnk";
constexpr float kSceneLivingNear = 0.5f;
constexpr float kSceneLivingFar = 10000.0f;
constexpr int32_t kSceneLivingCameraId = 1;

// A room over one interior bank: `bankName` (a full path) or the default under the data folder.
class SceneRoom : public SceneBase {
public:
    SceneRoom(const char* defaultBank, const char* source) : defaultBank(defaultBank), source(source) {}
    ~SceneRoom() override { SceneRoom::Unload(); }
    // False when the bank cannot be read; once open, the room loads (not at once, not a preview).
    bool LoadBank(const char* bankName);
    void Unload() override;
    void Update(float) override { scene.Update(); }
    Scene& GetScene() override { return scene; }
    // The path LoadBank read, for the log and the tests.
    const char* GetBankPath() const { return bankPath; }

    Scene scene;
    GSBankFile bankFile;

private:
    const char* defaultBank;
    const char* source;
    char bankPath[kSCBankNameSize] = {};
};

class SceneLiving : public SceneRoom {
public:
    SceneLiving() : SceneRoom(kSceneLivingDefaultBank, "SceneLiving") {}
    // Camera 1 looks from the room's corner: eye (0, 0, 0), target (9, 2, -8), near 0.5, far 10000.
    void Show() override;
};

class SceneEstates : public SceneRoom {
public:
    SceneEstates() : SceneRoom(kSceneEstatesDefaultBank, "SceneEstates") {}
    void Show() override {}
};
