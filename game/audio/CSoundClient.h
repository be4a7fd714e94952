#pragma once
// A sound client: the run-time side of a client description. The service hands clients out by name
// and keeps a use count for each; the last holder's release deletes it.
// Placeholder: there is no audio engine yet, so a client owns no pipeline and plays nothing.

#include <cstdint>

#include "audio/GSAudio.h"

// An emitter kept in a client's list through its two links. The client deletes the emitters it still
// holds when it goes.
class CSoundClientEmitter {
public:
    virtual void Delete() = 0;  // destroys the emitter and gives its memory back

    CSoundClientEmitter* next = nullptr;
    CSoundClientEmitter* prev = nullptr;

protected:
    ~CSoundClientEmitter() = default;
};

// A client's run state: paused, and a second byte cleared with it.
struct CSoundClientState {
    uint8_t paused = 0;
    uint8_t second = 0;
};

class CSoundClient {
public:
    CSoundClient(GSAudioClientDesc* desc, GSAudioMixer* mix) : description(desc), mixer(mix) {}
    virtual ~CSoundClient();
    CSoundClient(const CSoundClient&) = delete;
    CSoundClient& operator=(const CSoundClient&) = delete;

    GSAudioClientDesc* description = nullptr;
    GSAudioMixer* mixer = nullptr;  // null for "Output" or an unknown mixer
    void* pipeline = nullptr;
    float duckingFactor = 1.0f;
    float smoothedVolume = 0.0f;
    bool stopAll = false;
    void* owner = nullptr;  // the object that took the client on behalf of its users

    // Links the emitter at the head of the list.
    void AddEmitter(CSoundClientEmitter* emitter);
    CSoundClientEmitter* emitters = nullptr;
    CSoundClientState state;
};

class CStereoSoundClient : public CSoundClient {
public:
    using CSoundClient::CSoundClient;
};
