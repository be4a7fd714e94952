#pragma once
// The pass-by sounds ("woosh"): driving fast past a tree, a pole or a bin makes a whoosh, played by
// looped 3D emitters on the world objects beside the road, all with the sample "woosh.wav" of the data
// root's Scenarics folder, through the audio client "ClientWoosh". The scenaric service starts and ends
// it and hands it its tuning. Disabled ("WOOSHENABLED" 0), it does nothing.
// Not done: the 64 emitters themselves, which the world's streaming registers on its qualifying
// objects, and their volume by the followed car's speed.

#include <cstdint>

class qvAudioSpatialPipeline;

constexpr const char* kWooshSampleName = "Scenarics\\woosh.wav";
constexpr const char* kWooshClientName = "ClientWoosh";

// The pass-by sounds' tuning: the speeds (km/h) between which the volume goes from silent to full, the
// emitters' clip distances, refraction and Doppler factors.
struct WooshTuning {
    float minSpeed = 80.0f;
    float maxSpeed = 184.0f;
    float clipNear = 1.76f;
    float clipFar = 12.0f;
    float refraction = 0.75f;
    float doppler = 1.6f;
};

class WooshSounds {
public:
    WooshSounds() = default;
    ~WooshSounds() { Term(); }
    WooshSounds(const WooshSounds&) = delete;
    WooshSounds& operator=(const WooshSounds&) = delete;

    // Enabled: the tuning kept, the sample taken from the boot data when it holds it (not owned), else
    // loaded from its file (owned), and the client's spatial pipeline held. False when disabled (the
    // tuning then stays zero); a missing sample or client is logged and leaves that part out.
    bool Init(const WooshTuning& given);
    // The pipeline let go and an owned sample freed; the tuning back to zero.
    void Term();

    bool IsEnabled() const { return enabled; }
    const uint8_t* GetSample() const { return sample; }
    uint32_t GetSampleSize() const { return sampleSize; }
    bool OwnsSample() const { return ownsSample; }
    qvAudioSpatialPipeline* GetPipeline() const { return pipeline; }

    WooshTuning tuning{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

private:
    bool enabled = false;
    uint8_t* sample = nullptr;
    uint32_t sampleSize = 0;
    bool ownsSample = false;
    qvAudioSpatialPipeline* pipeline = nullptr;
};
