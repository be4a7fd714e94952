#pragma once
// "Service : Ambiance": the kinds of place around the listener. "Sound/Ambiance/common.xmb" describes
// the kinds ("Environments": name, type, class, priority, fades); the world's sectors bring polygons
// ("zones") marking where each kind lies. Every frame the service measures how far the listener is
// from each zone and weighs each environment; the most important one heard lowers the others. Other
// parts ask whether a class of place is heard (the birds, the details).
// Not built yet: the environments' sounds, the reverb presets and the internal-view volume, which
// wait for the audio engine; a tunnel environment is never heard (nothing tells the car is in one).

#include <cstdint>

#include "audio/GSAudio.h"
#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"
#include "qvSys/qvSysMutex.h"

constexpr int32_t kAmbianceZones = 128;
constexpr int32_t kAmbianceZonesPerEnvironment = 16;
constexpr int32_t kAmbianceMaxEnvironments = 64;
constexpr uint32_t kAmbianceZoneHeader = 48;   // zone block: "ESDZ", "ZONE", count at 32, records at 48
constexpr uint32_t kAmbianceZoneRecord = 32;   // a record before its points
constexpr uint32_t kAmbianceZonePoint = 16;
constexpr int32_t kAmbianceNoRank = 100;
extern const char kAmbianceCommonPath[];  // "Sound/Ambiance/common.xmb"

struct AmbianceZone;

struct AmbianceEnvironment {
    const char* typeName = "Unknown";
    int32_t typeId = 0;
    int32_t classId = 0;
    int32_t priorityRank = 0;
    float priorityFactor = 1.0f;
    bool tunnel = false;
    float fadeStart = 0.0f;
    float fadeStop = 100.0f;
    float attenuation = 0.0f;
    AmbianceZone* zones[kAmbianceZonesPerEnvironment] = {};
    int32_t zoneCount = 0;
    float weight = 0.0f;
    bool active = false;

    // The fade curve: 1 at the fade start, 0 at the fade stop (not clamped).
    float Weight(float distance) const;
};

struct AmbianceZone {
    bool used = false;
    const void* key = nullptr;                    // the sector that added it
    AmbianceEnvironment* environment = nullptr;   // none when its index names no environment
    qvMathVec origin;
    int32_t pointCount = 0;
    const uint8_t* points = nullptr;              // in the sector's data: x at 0, z at 8 of each 16 bytes
    float distance = 2.0f;
    float crossing[2] = {};                       // x, z relative to the origin
    float weight = 0.0f;

    float PointX(int32_t i) const;
    float PointZ(int32_t i) const;
};

// Where the listener stands (world coordinates); false when there is none.
using AmbianceListenerSource = bool (*)(qvMathVec& position);

class GSAmbiance : public GService {
public:
    const char* GetName() override { return "Service : Ambiance"; }
    // Reads the environments of "common.xmb" (none without the file); always true.
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Term() override;

    // A sector's zone block, read in place (it stays loaded while its zones exist); false (logged) for a
    // block that is not one. Zones beyond the pool's 128 are dropped (logged).
    bool AddZones(const uint8_t* block, uint32_t size, const void* key);
    void RemoveZones(const void* key);
    // True when some environment of the class is heard, lowered as the most important one heard says.
    bool IsClassAudible(int32_t classId);
    // The birds' word for it: the places of a class around the listener.
    bool IsEnvironmentActive(int32_t classId) { return IsClassAudible(classId); }

    // Environments from an XMB image the caller keeps while the service runs (Init's own loading).
    int32_t ReadEnvironments(const void* image, uint32_t size);
    void SetListenerSource(AmbianceListenerSource source) { listenerSource = source; }
    // One frame's gathering and mix from a listener position (Update's work).
    void UpdateFrom(const qvMathVec& listener);

    int32_t GetEnvironmentCount() const { return environmentCount; }
    const AmbianceEnvironment* GetEnvironment(int32_t i) const {
        return i >= 0 && i < environmentCount ? &environments[i] : nullptr;
    }
    int32_t GetZoneCount() const;
    const AmbianceEnvironment* GetHighest() const { return highest; }

    GSAudioReverbModule* reverbModule = nullptr;  // the audio service's reverb module it plays through

private:
    void Gather(const qvMathVec& listener);
    void Mix();
    static float ZoneDistance(AmbianceZone& zone, float px, float pz);
    void Clear();

    qvSysMutex lock{"GSAmbiance"};
    AmbianceListenerSource listenerSource = nullptr;
    uint8_t* common = nullptr;  // the "common.xmb" image when the service loaded it
    AmbianceEnvironment environments[kAmbianceMaxEnvironments];
    int32_t environmentCount = 0;
    AmbianceZone zones[kAmbianceZones];
    const AmbianceEnvironment* highest = nullptr;
};

inline GSAmbiance& GetAmbianceService() {
    static GSAmbiance service;
    return service;
}
