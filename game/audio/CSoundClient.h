#pragma once
// A sound client: the run-time side of a client description. The service hands clients out by name
// and keeps a use count for each; the last holder's release deletes it.
// Placeholder: there is no audio engine yet, so a client owns no pipeline and plays nothing.

#include "audio/GSAudio.h"

class CSoundClient {
public:
    CSoundClient(GSAudioClientDesc* desc, GSAudioMixer* mix) : description(desc), mixer(mix) {}
    virtual ~CSoundClient() = default;
    CSoundClient(const CSoundClient&) = delete;
    CSoundClient& operator=(const CSoundClient&) = delete;

    GSAudioClientDesc* description = nullptr;
    GSAudioMixer* mixer = nullptr;  // null for "Output" or an unknown mixer
    void* pipeline = nullptr;
    float duckingFactor = 1.0f;
    float smoothedVolume = 0.0f;
    bool stopAll = false;
    void* owner = nullptr;  // the object that took the client on behalf of its users
};

class CStereoSoundClient : public CSoundClient {
public:
    using CSoundClient::CSoundClient;
};
