#pragma once
// "BackGround": what lies beyond the island: a sky dome kept under the viewer whose two pictures are the
// skies of the current and of the next day period, blended as the period goes by. The model comes from
// the sky's dome bank (the shared render resources); the manager listens to the weather for period
// changes and posts the dome into the sky pass ("BACK"). Published as the current background while it
// lives.

#include <cstdint>

#include "frame/MngBase.h"
#include "qvRender/qvRender.h"
#include "world/GSWeather.h"

class CSkyResource;
struct WeatherConfig;

constexpr float kSkyDomeScale[3] = {30.0f, 10.0f, 30.0f};
constexpr char kSkyDomeModelName[] = "DOME";
constexpr float kSkyNearPlane = 2.0f;
constexpr float kSkyFarPlane = 1.0e9f;

class BackGround : public MngBase, public CWeatherListener {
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

    // Clears (visible) or sets (hidden) the hidden flag of the dome's root instance.
    void SetDomeVisible(bool visible);

    // The configuration of period p on the active path (HDR or not), and that of the period after it
    // (the first after the last; a description of one period is its own next); null out of range.
    static const WeatherConfig* PeriodConfig(int32_t p);
    static const WeatherConfig* NextPeriodConfig(int32_t p);
    // The dome's pictures for the weather's period p: the current period's sky in the first slot, the
    // next one's in the second, linked again against the dome bank's pictures.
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

private:
    static CSkyResource& Sky();
    static void SetSkyPlanes();
    void PlaceDome();
    void SetDomePictures(const WeatherConfig* now, const WeatherConfig* after);
};
