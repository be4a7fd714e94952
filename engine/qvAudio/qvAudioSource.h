#pragma once
// qvAudioSource: a node that plays one sample. It pulls decoded 16-bit blocks from a decoder, resamples
// them by linear interpolation to the engine rate at its pitch (17.15 fixed-point position, 6.26 step)
// and adds them into its parent's buffer, ramping volume and step across each block so that changes
// never click. Loop ends and cue points cut the blocks, so every event falls on a block boundary.
//
// Play, Stop, Pause, SetSample, SetStream and SetPlayPosition run on the game thread and take the
// engine's graph lock; the mixing thread runs Prepare and Process under it.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "qvAudio/qvAudioByteStream.h"
#include "qvAudio/qvAudioFadeRamp.h"
#include "qvAudio/qvAudioNode.h"

class qvAudioDecoder;
class qvAudioSource;
struct qvAudioDecoderRegistry;

constexpr int32_t kAudioLoopForever = -1;
constexpr int32_t kAudioSourceListenerSlots = 4;
constexpr int32_t kAudioEngineRate = 48000;

enum qvAudioPlayState : int32_t {
    kAudioStopped = 0,
    kAudioPlaying = 1,
    kAudioPaused = 2,
    kAudioStopping = 3,  // stopped after the next pass
    kAudioPausing = 4,   // paused after the next pass
};

// What a source does when its fade ends.
enum qvAudioFadeAction : int32_t { kAudioFadeActionNone = 0, kAudioFadeActionIn = 1, kAudioFadeActionStop = 2, kAudioFadeActionPause = 3 };

// Told of a source's events; the operations run on the thread that caused the event (Play, Stop and
// Pause on the caller's, the rest on the mixing thread under the graph lock).
class qvAudioSourceListener {
public:
    virtual ~qvAudioSourceListener() = default;
    virtual void OnPlay(qvAudioSource* source) {}
    virtual void OnUnused(qvAudioSource* source) {}
    virtual void OnStop(qvAudioSource* source) {}
    virtual void OnPause(qvAudioSource* source) {}
    virtual void OnResume(qvAudioSource* source) {}
    virtual void OnEnd(qvAudioSource* source) {}
    virtual void OnLoop(qvAudioSource* source) {}
    virtual void OnCue(qvAudioSource* source, int32_t cue) {}
};

// Where a source finds its decoders and the time its fades run on; by default the engine's.
struct qvAudioSourceServices {
    qvAudioDecoderRegistry* registry = nullptr;  // null: the engine's
    float (*clock)() = nullptr;                  // null: the engine's GetTime
};
qvAudioSourceServices& qvAudioGetSourceServices();

class qvAudioSource : public qvAudioNode {
public:
    qvAudioSource();
    ~qvAudioSource() override;

    void Attach(qvAudioNode* newParent) override;
    bool Prepare(qvAudioProcessContext& context) override;
    void Process(qvAudioProcessContext& context) override;

    // Plays the sound file held by a sample entry (an XMB image, converted in place when stored in the
    // other byte order); null detaches. False, with the source left without a sample, when the entry
    // has no "Buffers" or "Data" or no decoder accepts the file.
    bool SetSample(void* entry, size_t size, const char* sampleName = nullptr);
    bool SetStream(qvAudioStreamRefill refill, void* user, bool seekable);
    void ReleaseSample();  // detaches; the owning pipeline then destroys the source
    bool IsSampleReleased() const { return sampleReleased; }
    bool HasSample() const { return hasStream; }
    const char* GetSampleName() const { return sampleName; }

    void Play(float fadeSeconds);
    void Stop(float fadeSeconds);
    void Pause(float fadeSeconds);
    bool IsPlaying() const { return playState == kAudioPlaying; }
    bool IsStopped() const { return playState == kAudioStopped; }
    bool IsPaused() const { return playState == kAudioPaused; }
    int32_t GetPlayState() const { return playState; }
    int32_t GetPendingAction() const { return pendingAction; }

    void SetLoopCount(int32_t count);
    void SetLooped(bool looped) { SetLoopCount(looped ? kAudioLoopForever : 0); }
    int32_t GetLoopCount() const { return loopCount; }
    int32_t GetLoopsDone() const { return loopsDone; }
    void SetPlayPosition(float seconds, bool countLoops);
    float GetPlayPosition(bool countLoops) const;

    float GetDuration() const;
    float GetLoopStart() const;
    float GetLoopEnd() const;
    float GetCueTime(int32_t cue) const;
    int32_t GetChannels() const { return channels; }
    int32_t GetRate() const { return sampleRate; }
    int32_t GetCueCount() const { return cueCount; }

    bool AddListener(qvAudioSourceListener* listener);  // false when the four slots are taken
    void RemoveListener(qvAudioSourceListener* listener);

    // The list of the pipeline that holds the source (newest first).
    qvAudioSource* listPrevious = nullptr;
    qvAudioSource* listNext = nullptr;

protected:
    void StopNow();
    void PauseNow();

private:
    bool OpenStream();
    void CloseDecoder();
    void ResetFormat();
    void ClearBlockState();
    void DetachSample();
    float Now() const;
    float PassVolume(float contextVolume);
    static int32_t StepFor(float rate, float pitch);
    // Makes frames available in the current block; false when the sample has nothing more to give.
    bool NextBlock();
    bool ReadBlock();
    bool EndOfBlockEvents();  // false when the source stopped
    int32_t LimitAvailable(int32_t frames) const;
    bool LoopsRemain() const { return loopCount == kAudioLoopForever || loopsDone < loopCount; }
    void MixFrames(qvAudioProcessContext& context, int32_t* frame, float* vol, float dv, int32_t ds);

    // The stream and its decoder.
    qvAudioDecoder* decoder = nullptr;
    qvAudioByteStream stream;
    qvAudioMemoryStreamSource memorySource;
    qvAudioStreamRefill refill = nullptr;
    void* refillUser = nullptr;
    bool seekable = false;
    bool hasStream = false;
    char sampleName[kAudioNodeNameSize] = {};

    // The format, copied from the decoder when the stream opens.
    int32_t channels = 0;
    int32_t blockFrames = 0;
    int32_t sampleRate = kAudioEngineRate;
    int32_t length = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t cueCount = 0;
    int32_t* cues = nullptr;  // from the audio heap

    // Block and position bookkeeping, in frames.
    const int16_t* block = nullptr;  // the decoded block (planar, planes blockFrames apart)
    int32_t blockLength = 0;         // frames the decoder gave in it
    int32_t blockCursor = 0;         // where the current part starts within it
    int32_t available = 0;           // frames of the current part
    bool streamEnded = false;
    int32_t nextCue = 0;
    int32_t pendingStart = -1;
    int32_t position = 0;  // of the current part's first frame

    // Resampling state, carried across blocks and passes.
    int32_t fixedPosition = 0;  // 17.15 within the current part
    float last[kAudioMaxChannels] = {};
    float previousVolume = 0.0f;
    int32_t previousStep = 0;  // 6.26

    qvAudioSourceListener* listeners[kAudioSourceListenerSlots] = {};
    std::atomic<int32_t> playState{kAudioStopped};  // polled by the game thread, changed by passes
    qvAudioFadeRamp fade;
    int32_t pendingAction = kAudioFadeActionNone;
    int32_t loopCount = 0;
    int32_t loopsDone = 0;
    bool restart = false;
    std::atomic<bool> sampleReleased{false};
};
