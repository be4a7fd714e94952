#pragma once
// qvAudioEngine: the audio engine singleton. It mixes every sound in software at 48000 frames per
// second on its mixing thread: each pass (every 10.666667 ms, 512 frames' worth) fills the free space
// of the main output's ring, at most 1024 frames, under the graph lock; the output thread plays the
// ring (qvAudioDirectSoundOutput). Samples are floats on the scale of 16-bit integers.
//
// The host gives the heap its memory (qvAudioHeapInit) and the window (SetWindow) before Init, and
// calls Term at the end; Init's codes: 0 started, 1 no decoder registry, 2 no output, 3 no mixing
// thread, 4 the heap has no free byte.

#include <atomic>
#include <cstdint>

#include "qvAudio/qvAudioListener.h"
#include "qvMath/qvMathVec.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysThread.h"

class qvAudioNode;
class qvAudioDirectSoundOutput;
struct qvAudioDecoderRegistry;

constexpr int32_t kAudioRate = 48000;
constexpr float kAudioPassPeriod = 0.010666667f;  // 512 frames at 48000 Hz
constexpr float kAudioUsageSmoothing = 0.1f;      // weight of the newest pass in the usage figure
constexpr uint32_t kAudioThreadJoinMs = 2000;
constexpr int32_t kAudioSpeakerCount = 6;         // directions of the spatializer, internal order

constexpr int32_t kAudioDebugLineSize = 64;
enum qvAudioDebugView : int32_t { kAudioDebugOutputView = 0, kAudioDebugProcessingView = 1 };

enum qvAudioInitResult : int32_t {
    kAudioInitOk = 0,
    kAudioInitNoDecoders = 1,
    kAudioInitNoOutput = 2,
    kAudioInitNoThread = 3,
    kAudioInitNoHeap = 4,
};

class qvAudioEngine {
public:
    qvAudioEngine();
    virtual ~qvAudioEngine();
    qvAudioEngine(const qvAudioEngine&) = delete;
    qvAudioEngine& operator=(const qvAudioEngine&) = delete;

    virtual int32_t Init();
    virtual void Term();
    virtual qvAudioNode* GetMainOutput();
    virtual float GetTime();  // seconds since the mixing thread started
    virtual bool CreateOutput();
    virtual void DestroyOutput();
    virtual bool RegisterDecoders();
    virtual bool StartThread();
    virtual void WaitThread();
    virtual void SleepFor(float seconds);  // int(seconds x 1000) milliseconds

    // The window and focus flag are kept for the device; the sound layer has no use for them.
    void SetWindow(void* window, bool globalFocus);
    void SetEngineListener(const qvAudioListener& listener);
    qvAudioListener GetEngineListener();
    qvSysMutex& GetGraphLock() { return graphLock; }
    // The main output's volume (0 to 1), applied to the whole mix before conversion.
    void SetMasterVolume(float volume);
    float GetMasterVolume();

    // One mixing pass: the main output for as many frames as its ring has room for (at most 1024),
    // under the graph lock. Answers the frames mixed.
    int32_t MixPass();
    // The sleep after a pass that took processSeconds, and the smoothed usage after an elapsed time.
    static float SleepAfter(float processSeconds);
    static float SmoothedUsage(float usage, float processSeconds, float elapsedSeconds);

    float GetFrameProcessTime() const { return frameProcessTime.load(); }
    float GetProcessorUsage() const { return processorUsage.load(); }
    float GetThreadSleepTime() const { return threadSleepTime.load(); }
    uint32_t GetSpeakerMask() const { return speakerMask; }
    int32_t GetOutputChannels() const;
    bool IsInitialised() const { return initialised; }
    bool IsMixing() const { return mixThread.IsRunning(); }
    bool IsOutputRunning() const;
    qvAudioDirectSoundOutput* GetDeviceOutput() { return output; }
    qvAudioDecoderRegistry* GetDecoderRegistry() { return decoders; }

    static const char* GetDirectSoundErrorName(int32_t code);

    // The debug page's text of a view (kAudioDebugOutputView or kAudioDebugProcessingView), one line a
    // row; answers the rows written (at most capacity).
    int32_t FormatDebugView(int32_t view, char (*lines)[kAudioDebugLineSize], int32_t capacity);

    qvPlainLibrary library{"qvAudio", 3, 6, 0, "Jul  4 2007", "19:03:43"};
    qvMathVec speakerDirections[kAudioSpeakerCount];

private:
    static uint32_t MixThreadEntry(void* self);
    void MixLoop();

    uint32_t speakerMask = 63;
    qvSysMutex graphLock{"qvAudio graph"};
    qvAudioDecoderRegistry* decoders = nullptr;
    qvAudioListener listener;
    std::atomic<float> frameProcessTime{0.0f};
    std::atomic<float> processorUsage{0.0f};
    std::atomic<float> threadSleepTime{0.0f};
    std::atomic<bool> running{true};
    int64_t counterStart = 0;
    int64_t counterFrequency = 0;
    void* window = nullptr;
    bool globalFocus = false;
    qvSysThread mixThread{"qvAudio mixer"};
    qvAudioDirectSoundOutput* output = nullptr;
    float masterVolume = 1.0f;
    bool initialised = false;
};

qvAudioEngine& qvAudioGetEngine();
