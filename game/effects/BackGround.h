#pragma once
// "BackGround": what lies beyond the island: a sky dome kept under the viewer whose two pictures are the
// skies of the current and of the next day period, blended as the period goes by. The model comes from
// the sky's dome bank (the shared render resources); the manager listens to the weather for period
// changes and posts the dome into the sky pass ("BACK"). Beside the dome it keeps three sets of sky
// objects: the 3-D clouds of the current and of the next period, cross-faded by the weather's blend, and
// the fixed decor "RANDOM"; they turn slowly and keep their places when the world origin moves.
// Published as the current background while it lives.

#include <cstdint>

#include "effects/SkyObjectSet.h"
#include "frame/CWorldOriginListener.h"
#include "frame/MngBase.h"
#include "qvRender/qvRender.h"
#include "world/GSWeather.h"

class CSkyResource;
struct WeatherConfig;

constexpr float kSkyDomeScale[3] = {30.0f, 10.0f, 30.0f};
constexpr char kSkyDomeModelName[] = "DOME";
constexpr float kSkyNearPlane = 2.0f;
constexpr float kSkyFarPlane = 1.0e9f;
constexpr char kSkyFixedObjectName[] = "RANDOM";
constexpr int32_t kSkySetCount = 3;

class BackGround : public MngBase, public CWeatherListener, public CWorldOriginListener {
public:
    BackGround();
    ~BackGround() override;
    const char* GetName() override { return "BackGround"; }
    void Update(float dt, float t) override;
    void Init() override;
    void Enter() override;
    void Draw() override;
    void Leave() override {}
    void Exit() override;

    void OnPeriodChanged(int32_t period) override { Refresh(period); }
    // Every set's objects placed at their world positions minus the new origin.
    void OnOriginShift(qvMathVec* shift, qvMathVec* previousOrigin, qvMathVec* newOrigin) override;

    // The non-empty sets (first period set, second period set, fixed set) written while below the
    // capacity; answers how many there are.
    int32_t CollectSets(CSkyObjectSet** sets, int32_t capacity);
    // Near parts into the near list, far parts into the far list (each when given).
    static void PostSet(const CSkyObjectSet& set, qvRenderScene* farList, qvRenderScene* nearList);
    CSkyObjectSet* GetCurrentSet() { return currentSet; }
    CSkyObjectSet* GetNextSet() { return nextSet; }
    CSkyObjectSet& GetFixedSet() { return fixedSet; }
    static void SetSetColour(CSkyObjectSet& set, const float rgb[3]) { set.SetColour(rgb); }
    static void SetSetAlpha(CSkyObjectSet& set, float alpha) { set.SetAlpha(alpha); }

    // Clears (visible) or sets (hidden) the hidden flag of the dome's root instance.
    void SetDomeVisible(bool visible);

    // The configuration of period p on the active path (HDR or not), and that of the period after it
    // (the first after the last; a description of one period is its own next); null out of range.
    static const WeatherConfig* PeriodConfig(int32_t p);
    static const WeatherConfig* NextPeriodConfig(int32_t p);
    // For the weather's period p: the dome's pictures (the current period's sky in the first slot, the
    // next one's in the second, linked again against the dome bank's pictures), then the period sets
    // exchanged and each one not built from its period's configuration built again.
    void Refresh(int32_t period);
    // The first picture's weight, 1 - b for the weather's blend b towards the next period.
    float DomeBlend() const;

    static BackGround*& Current() {
        static BackGround* current = nullptr;
        return current;
    }

    uint8_t* domeMaterial = nullptr;  // the first material of the dome's model, null without one
    qvRenderInstanceNode* dome = nullptr;
    bool enabled = true;
    float rotationScale = kSkyRotationScale;
    float fade = 1.0f;  // the period objects' overall opacity

private:
    static CSkyResource& Sky();
    static void SetSkyPlanes();
    void PlaceDome();
    void SetDomePictures(const WeatherConfig* now, const WeatherConfig* after);
    void FillPeriodSet(CSkyObjectSet& set, const WeatherConfig* wanted);
    void SetEmissiveColours();

    CSkyObjectSet periodSets[2];
    CSkyObjectSet fixedSet;
    CSkyObjectSet* currentSet = &periodSets[0];
    CSkyObjectSet* nextSet = &periodSets[1];
};
