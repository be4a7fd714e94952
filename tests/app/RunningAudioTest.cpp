// The running game on the sound layer's test backends: the audio engine starts with the game, its
// mixing and output threads run while the modes do, the mode's fade-in raises the master volume, and
// both threads end with the game. On the memory sink the device plays; with no device the engine
// drains its mix. In FREE RIDE the player's car is heard: its engine loop follows the engine speed. A
// test service then silences the cars and plays a looping 440 Hz tone through an emitter of a spatial
// pipeline, first 10 m to the listener's left, then 10 m ahead, and marks where the sink captured each.
// Last, the game leaves FREE RIDE for LOGIN: the player's car and its sound instance go with the mode,
// and the vehicle sound's next update frees the car's bank.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "audio/GSAudio.h"
#include "audio/GSAudioClientPipeline.h"
#include "audio/GSVehicleSound.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "input/InputSynthetic.h"
#include "flash/GServiceFlash.h"
#include "modes/GMWorld.h"
#include "modes/PC_Options.h"
#include "qvFlash/qvFlash.h"
#include "qvSys/qvSysMutex.h"
#include "qvAudio/qvAudioAdapter.h"
#include "qvAudio/qvAudioBufferNode.h"
#include "qvAudio/qvAudioDirectSoundOutput.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioOutput.h"
#include "qvAudio/qvAudioReverb.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "sound/Sound.h"
#include "sound/SoundMemory.h"
#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SoundSynth.h"

#include "RunningGameFixture.h"

namespace {

constexpr int32_t kListeningFrames = 30;  // frames the game runs at least before it quits
constexpr double kToneHz = 440.0;
constexpr double kToneAmplitude = 16000.0;
constexpr float kToneNear = 5.0f;
constexpr float kToneFar = 500.0f;
constexpr float kToneDistance = 10.0f;
constexpr int64_t kSettleFrames = 16384;  // longer than the ring and the device buffer together
constexpr int64_t kMeasureFrames = 9600;  // 0.2 s
constexpr int32_t kGiveUpFrames = 9000;   // the mode never faded in: the checks fail, the game ends
constexpr int64_t kEngineFrames = 24000;  // 0.5 s of the engine: 2 Hz between the spectrum's lines
constexpr double kEngineBaseHz = 100.0;   // the sample car's engine loop (sample/sound/Default.txt)
constexpr float kEngineFadeFrames = 9600; // the cars' 0.1 s pause fade and the ring, before the tone plays
constexpr uint32_t kEveryCategory = 31;   // the mute mask that silences every car
constexpr int32_t kKeyIgnition = 0x17;    // "CAR_IGNITION": the engine starts while it is held
constexpr int32_t kIgnitionUpdatesAtMost = 300;
constexpr int64_t kStarterFrames = 72000; // the starter's 1.2 s sound and the ring, before the idle
constexpr int32_t kKeyUp = 0xC8;          // "CAR_ACCEL"
constexpr int32_t kKeyH = 0x23;           // "CAR_HORN"
constexpr int32_t kKeyEscape = 0x01;      // "MENU_PAUSE"
constexpr int64_t kLatencyFrames = 16384; // what the ring and the device buffer hold at most
constexpr int64_t kReadingFrames = 4096;  // a throttle reading's window: 85 ms
constexpr float kReadingStepRpm = 600.0f; // the engine speed between two readings
constexpr int32_t kThrottleUpdatesAtMost = 1500;
constexpr int64_t kGearFrames = 12000;    // the gear sample's 0.25 s
constexpr int64_t kHornFrames = kLatencyFrames + 9600;  // the horn is held this long once it sounds
constexpr int32_t kTapUpdates = 3;        // a key tap: held this many updates
constexpr int32_t kViewSettleUpdates = 10;
constexpr int64_t kPauseFrames = 24000;   // 0.5 s: the vehicle's pipeline is paused by then
constexpr int32_t kLeaveFramesAtMost = 3000;  // game frames the way to the login may take
constexpr int32_t kFarChaseView = 20;     // sample/cameras/Cameras.txt: heard from outside, tracked
constexpr int32_t kCockpitView = 24;      // heard from inside: tracking index 1
constexpr int32_t kCockpitUpdates = 40;   // the openness falls by a tenth each update: 0.9^40 = 1.5 %

// What a mix heard through the sink tells: each window's frames, from a mark on.
struct Window {
    int64_t from = -1;
    int64_t to = -1;
    bool Done() const { return to >= 0; }
};

// The tone's chain: emitter → spatial pipeline → a 5-channel buffer → adapter → the main output.
class ToneChain {
public:
    bool Build() {
        qvAudioNode* mainOutput = qvAudioGetEngine().GetMainOutput();
        if (!mainOutput) {
            return false;
        }
        std::vector<double> tone = SoundTone(kToneHz, 1.0, kToneAmplitude, 48000);  // 440 whole cycles: loops seamlessly
        std::string error;
        if (!SoundWriteSampleEntry(SoundWriteWavePCM(SoundMakeWave(tone, 1, 48000)), true, &entry, &error)) {
            return false;
        }
        spatialBuffer = qvAudioNew<qvAudioBufferNode>(5);
        adapter = qvAudioNew<qvAudioAdapter>(5, mainOutput->inputChannels);
        pipeline = qvAudioNew<qvAudioSpatialPipeline>();
        if (!spatialBuffer || !adapter || !pipeline) {
            return false;
        }
        spatialBuffer->SetName("Spatial Pipelines Buffer");
        adapter->SetStandardGains();
        qvAudioNode::AddInput(spatialBuffer, pipeline->GetOutputNode());
        qvAudioNode::AddInput(adapter, spatialBuffer);
        qvAudioNode::AddInput(mainOutput, adapter);
        emitter = pipeline->CreateEmitter();
        if (!emitter || !emitter->SetSample(entry.data(), entry.size(), "tone")) {
            return false;
        }
        emitter->SetLooped(true);
        emitter->SetClipDistances(kToneNear, kToneFar);
        emitter->SetDopplerFactor(0.0f);  // the listener is the game's camera, which may still be moving
        emitter->SetPosition({-kToneDistance, 0.0f, 0.0f, 0.0f}, true);  // to the listener's left
        emitter->Play(0.0f);
        return true;
    }
    void Destroy() {
        if (adapter && adapter->GetParent()) {
            qvAudioNode::RemoveInput(adapter->GetParent(), adapter);
        }
        qvAudioDelete(pipeline);
        qvAudioDelete(adapter);
        qvAudioDelete(spatialBuffer);
        pipeline = nullptr;
        adapter = nullptr;
        spatialBuffer = nullptr;
        emitter = nullptr;
    }

    std::vector<uint8_t> entry;
    qvAudioBufferNode* spatialBuffer = nullptr;
    qvAudioAdapter* adapter = nullptr;
    qvAudioSpatialPipeline* pipeline = nullptr;
    qvAudioEmitter* emitter = nullptr;
};

// The engine pitch of the sample car's curve at an engine speed.
double EnginePitch(double rpm) { return rpm < 500.0 ? 0.5 : (rpm > 7000.0 ? 7.0 : rpm / 1000.0); }

// What the player's car does after its idle, one phase after the other: full throttle (engine-speed
// readings and the up-shift's gear sound), the horn and the pause.
struct DriveCheck {
    enum Phase { kThrottle, kHorn, kHornReleased, kCockpit, kPause, kPaused, kResume, kDone };
    // A frame's engine speed and engine pitch, by the captured frame it was read at.
    struct Sample {
        int64_t at = 0;
        float rpm = 0.0f;
        float pitch = 0.0f;
    };
    // The heard frequency and the engine pitches of a reading's window, taken once the sink has played it
    // (the capture keeps only the last 30 s).
    struct Reading {
        int64_t from = -1;
        float rpm = 0.0f;
        float pitch = 0.0f;
        double heard = -1.0;
        double low = 0.0;
        double high = 0.0;
    };

    Phase phase = kThrottle;
    int32_t updates = 0;  // in the phase
    bool resumeChosen = false;  // the root menu's "resume" was sent
    std::vector<Sample> samples;
    Reading readings[3];
    int32_t readingCount = 0;
    // The up-shift: where its sound began, its emitter, and its play position each update while it sounds.
    int64_t gearFrom = -1;
    const qvAudioEmitter* gearEmitter = nullptr;
    bool secondShiftSent = false;
    bool gearRestarted = false;
    bool gearEmitterChanged = false;
    float lastGearPosition = -1.0f;
    int32_t gearPlaysSeen = 0;
    double loopLevel = -1.0;  // before the up-shift
    double gearLevel = -1.0;  // the loudest after it
    // The horn.
    int64_t hornFrom = -1;
    bool hornStoppedWhileHeld = false;
    bool hornStopped = false;
    double hornHeard = -1.0;
    // The vehicle reverb and the spatial chain from its first node up to the main output.
    bool reverbConnected = false;
    std::string chain;
    // The cockpit view: the car followed from the far chase (tracked, the openness near 1), then from
    // inside; the openness, the levels the model gave the reverb, and the reverb's channel 0.
    bool trackedOutside = false;
    float opennessOutside = -1.0f;
    int32_t cockpitFrom = -1;
    float trackingIndex = -1.0f;
    float opennessInside = -1.0f;
    float dry = -1.0f;
    float wet = -1.0f;
    float reverbCutoff = -1.0f;
    int32_t reverbTaps = -1;
    // The pause.
    int64_t mixFrom = -1;  // the menu's mix paused the vehicle client
    int64_t pipelinePausedAt = -1;
    int64_t lastRunningAt = -1;  // the last update after the mix that still saw the pipeline run
    bool clientPaused = false;
    float positionAtPause = -1.0f;
    float positionLater = -1.0f;
    bool resumed = false;
    float positionResumed = -1.0f;
    bool clientBack = false;

    void Next(Phase p) {
        phase = p;
        updates = 0;
    }
};

// Leaving FREE RIDE for LOGIN (game frames counted by the listening service).
struct LeaveCheck {
    bool requested = false;
    int32_t from = -1;
    int32_t instancesBefore = -1;
    bool bankLoadedBefore = false;
    int32_t instanceGoneAt = -1;
    int32_t bankFreedAt = -1;
    bool loginRuns = false;
    bool Done() const { return instanceGoneAt >= 0 && bankFreedAt >= 0 && loginRuns; }
};

// Whether a car bank of the vehicle sound's pool is in use (loaded: and loaded).
bool AnyCarBank(bool loaded) {
    const VehicleSoundBank* banks = GetVehicleSoundService().GetCarBanks();
    for (int32_t i = 0; i < kVsCarBankCount; ++i) {
        if (banks[i].used && (!loaded || banks[i].loaded)) {
            return true;
        }
    }
    return false;
}

class ListeningService : public GService {
public:
    const char* GetName() override { return "Test : Listening"; }

    void Start() override {
        GService::Start();
        if (!built) {
            built = true;
            toneStarted = tone.Build();
        }
    }

    void Term() override {
        tone.Destroy();
        GService::Term();
    }

    // The mode's fade-in: the master volume drops, then rises back to 1; the tone is measured after it.
    void FollowFadeIn() {
        const float master = qvAudioGetEngine().GetMasterVolume();
        const int64_t now = SoundMemoryCapturedFrames();
        if (fadeStart < 0 && master < 1.0f) {
            fadeStart = now;
            lowestMaster = master;
        } else if (fadeStart >= 0 && fadeEnd < 0) {
            lowestMaster = master < lowestMaster ? master : lowestMaster;
            if (master >= 1.0f) {
                fadeEnd = now;
                settleFrom = now;
            }
        }
    }

    // An engine window's capture and the engine speed read over it.
    struct EngineWindow {
        Window window;
        double rpmSum = 0.0;
        int32_t readings = 0;
        float pitch = 0.0f;
        double heard = -1.0;  // the dominant frequency over the window
        double Rpm() const { return readings > 0 ? rpmSum / readings : -1.0; }
    };

    // What the sink held when the last window closed (it keeps only the last thirty seconds, and the way
    // to the login comes after): the engine windows' frequencies, the tone's levels and frequencies on the
    // left and ahead, and the tone's levels over the fade-in, 4096 frames each.
    struct Heard {
        bool taken = false;
        double leftOfLeft = 0.0, rightOfLeft = 0.0, leftHz = 0.0;
        double leftAhead = 0.0, rightAhead = 0.0, aheadHz = 0.0;
        std::vector<double> fadeLevels;
    };

    void TakeWhatWasHeard() {
        heard.taken = true;
        for (EngineWindow* w : {&stopped, &idle}) {
            if (w->window.Done()) {
                w->heard = SoundMemoryDominantFrequency(0, w->window.from, w->window.to - w->window.from);
            }
        }
        if (left.Done()) {
            const int64_t n = left.to - left.from;
            heard.leftOfLeft = SoundMemoryRms(0, left.from, n);
            heard.rightOfLeft = SoundMemoryRms(1, left.from, n);
            heard.leftHz = SoundMemoryDominantFrequency(0, left.from, n);
        }
        if (ahead.Done()) {
            const int64_t m = ahead.to - ahead.from;
            heard.leftAhead = SoundMemoryRms(0, ahead.from, m);
            heard.rightAhead = SoundMemoryRms(1, ahead.from, m);
            heard.aheadHz = SoundMemoryDominantFrequency(1, ahead.from, m);
        }
        const int64_t latency = 8192;
        for (int64_t at = fadeStart + latency; fadeStart >= 0 && at + 4096 <= fadeEnd; at += 4096) {
            heard.fadeLevels.push_back(SoundMemoryRms(0, at, 4096));
        }
    }

    // Measures a window from `from` on; true once it is done.
    static bool Measure(EngineWindow& w, int64_t now, int64_t from, const CarState& car, const VehicleSoundInstance& sound) {
        if (w.window.Done()) {
            return true;
        }
        if (w.window.from < 0 && now >= from) {
            w.window.from = now;
        } else if (w.window.from >= 0 && now < w.window.from + kEngineFrames) {
            w.rpmSum += car.phys.rpm;
            ++w.readings;
            w.pitch = sound.model.channels[0].pitch;
        } else if (w.window.from >= 0) {
            w.window.to = now;
        }
        return w.window.Done();
    }

    // The player's car: once its engine loop plays (the tone paused meanwhile), a settled window with the
    // engine stopped; then the ignition key starts it and a window of its idle; then every car is muted
    // and the tone plays again.
    bool ListenToTheEngine() {
        const int64_t now = SoundMemoryCapturedFrames();
        if (mutedAt >= 0) {
            if (now >= mutedAt + kEngineFadeFrames && tone.emitter && tone.emitter->IsPaused()) {
                tone.emitter->Play(0.0f);
                settleFrom = now;
            }
            return !tone.emitter || !tone.emitter->IsPaused();
        }
        const CarState* car = GMWorld::PlayerCar();
        const auto* instance = car ? static_cast<const VehicleSoundInstance*>(car->soundInstance) : nullptr;
        const qvAudioEmitter* loop = instance ? instance->model.channels[0].emitters[0] : nullptr;
        if (!instance || (engineHeardFrom < 0 && (!loop || !loop->IsPlaying()))) {
            return false;  // the loop stands still while the pause lasts: only its start is waited for
        }
        if (engineHeardFrom < 0) {
            engineHeardFrom = now;
            if (tone.emitter) {
                tone.emitter->Pause(0.0f);
            }
        }
        if (!Measure(stopped, now, engineHeardFrom + kSettleFrames, *car, *instance)) {
            return false;
        }
        if (startedAt < 0) {
            InputSyntheticKey(kKeyIgnition, true);
            if (car->phys.engineRunning || ++ignitionUpdates >= kIgnitionUpdatesAtMost) {
                InputSyntheticKey(kKeyIgnition, false);
                startedAt = now;
            }
            return false;
        }
        if (Measure(idle, now, startedAt + kStarterFrames, *car, *instance) && Drive(now, *car, *instance)) {
            GetVehicleSoundService().muteMask = kEveryCategory;
            mutedAt = now;
        }
        return false;
    }

    // The names of a node and of its parents up to the root, joined by " > ".
    static std::string ChainAbove(const qvAudioNode* node) {
        std::string names;
        for (; node; node = node->GetParent()) {
            names += names.empty() ? "" : " > ";
            names += node->GetName();
        }
        return names;
    }

    static qvAudioPipeline* VehiclePipeline() {
        GSAudio& audio = GetAudioService();
        const GSAudioClientDesc* client = audio.FindClient("ClientVehicle");
        for (const GSAudioPipelineUse& use : audio.pipelineUses) {
            if (use.pipeline && client && use.client == client - audio.clients) {
                return &use.pipeline->GetPipeline();
            }
        }
        return nullptr;
    }

    // Taps a key: held for kTapUpdates updates of the phase; true once it is up again.
    // The root menu's "resume", as its item sends it.
    static bool ResumeThroughMenu() {
        GServiceFlash& flash = GetFlashService();
        qvFlashHandle movie = flash.GetPlayerByName("CONFIGPC");
        if (!movie) {
            return false;
        }
        {
            qvSysMutexLock hold(flash.flashLock);
            qvFlashSetVariableInt(movie, "/options_root/cursor:choice", 0);
        }
        return GetPCOptions().OnCommand("menu", movie);
    }

    static bool Tap(int32_t key, int32_t updates) {
        InputSyntheticKey(key, updates < kTapUpdates);
        return updates >= kTapUpdates;
    }

    // Full throttle until three readings of a rising engine speed and an up-shift's sound were taken. A
    // second gear-up comes while the gear sound plays (the remembered gear lowered by one).
    bool Throttle(int64_t now, const CarState& car, VehicleSoundInstance& sound) {
        InputSyntheticKey(kKeyUp, true);
        const float pitch = sound.model.channels[0].pitch;
        drive.samples.push_back({now, car.phys.rpm, pitch});
        const float lastRpm = drive.readingCount > 0 ? drive.readings[drive.readingCount - 1].rpm : idle.Rpm();
        if (drive.readingCount < 3 && car.phys.rpm >= lastRpm + kReadingStepRpm) {
            drive.readings[drive.readingCount++] = {now, car.phys.rpm, pitch};
        }
        const qvAudioEmitter* gear = sound.model.channels[kVsChannelGearUp].emitters[0];
        if (drive.gearFrom < 0 && gear && gear->IsPlaying()) {
            drive.gearFrom = now;
            drive.gearEmitter = gear;
        } else if (drive.gearFrom >= 0 && gear && gear->IsPlaying()) {
            const float position = gear->GetPlayPosition(false);
            drive.gearRestarted |= position < drive.lastGearPosition;
            drive.gearEmitterChanged |= gear != drive.gearEmitter;
            drive.lastGearPosition = position;
            ++drive.gearPlaysSeen;
            if (!drive.secondShiftSent) {
                sound.inputs.lastGear -= 1.0f;  // the next fill sees one more gear up
                drive.secondShiftSent = true;
            }
        }
        for (int32_t i = 0; i < drive.readingCount; ++i) {
            if (drive.readings[i].heard < 0.0 && now >= drive.readings[i].from + kReadingFrames) {
                Hear(drive.readings[i]);
            }
        }
        const int64_t gearHeardBy = drive.gearFrom + kGearFrames + kLatencyFrames;
        const bool gearDone = drive.gearFrom >= 0 && (!gear || !gear->IsPlaying()) && now >= gearHeardBy;
        if (gearDone && drive.gearLevel < 0.0) {
            drive.loopLevel = SoundMemoryRms(0, drive.gearFrom - 8192, 8192);
            drive.gearLevel = 0.0;
            for (int64_t at = drive.gearFrom; at + 2048 <= gearHeardBy; at += 1024) {
                drive.gearLevel = std::max(drive.gearLevel, SoundMemoryRms(0, at, 2048));
            }
        }
        return (drive.readingCount == 3 && drive.readings[2].heard >= 0.0 && gearDone) ||
               drive.updates >= kThrottleUpdatesAtMost;
    }

    // The frequency heard over a reading's window and the engine pitches while that sound was mixed. A
    // pitch holds from the update that set it to the next one: on a busy machine an update can come long
    // after the last, so the samples taken around the mixing time reach out to the update before it and
    // to the one after the window.
    void Hear(DriveCheck::Reading& r) {
        r.low = 1e9;
        r.high = 0.0;
        const int64_t mixedFrom = r.from - kLatencyFrames;
        const int64_t mixedTo = r.from + kReadingFrames;
        const auto first = std::find_if(drive.samples.rbegin(), drive.samples.rend(),
                                        [&](const DriveCheck::Sample& s) { return s.at <= mixedFrom; });
        const auto last = std::find_if(drive.samples.begin(), drive.samples.end(),
                                       [&](const DriveCheck::Sample& s) { return s.at >= mixedTo; });
        for (const DriveCheck::Sample& sample : drive.samples) {
            const bool around = (first != drive.samples.rend() && &sample == &*first) ||
                                (last != drive.samples.end() && &sample == &*last);
            if (around || (sample.at >= mixedFrom && sample.at <= mixedTo)) {
                r.low = std::min(r.low, EnginePitch(sample.rpm));
                r.high = std::max(r.high, EnginePitch(sample.rpm));
            }
        }
        r.heard = SoundMemoryDominantFrequency(0, r.from, kReadingFrames);
    }

    // Esc opens the menu and the menu's mix pauses the vehicle client: a key press reaches the game a few
    // updates later, and on a busy machine those take long, so the pause is timed from the mix.
    void FollowTheMenuMix(int64_t now) {
        const GSAudioClientDesc* client = GetAudioService().FindClient("ClientVehicle");
        if (client && client->paused) {
            drive.clientPaused = true;
            drive.mixFrom = drive.mixFrom < 0 ? now : drive.mixFrom;
        }
        qvAudioPipeline* pipeline = VehiclePipeline();
        if (drive.mixFrom >= 0 && drive.pipelinePausedAt < 0 && pipeline &&
            !pipeline->GetOutputNode()->paused.load()) {
            drive.lastRunningAt = now;
        }
    }

    // The phases after the idle; true once they are all done.
    bool Drive(int64_t now, const CarState& car, const VehicleSoundInstance& constSound) {
        auto& sound = const_cast<VehicleSoundInstance&>(constSound);
        ++drive.updates;
        const qvAudioEmitter* horn = sound.model.channels[kVsChannelHorn].emitters[0];
        switch (drive.phase) {
        case DriveCheck::kThrottle:
            if (Throttle(now, car, sound)) {
                InputSyntheticKey(kKeyUp, false);
                drive.Next(DriveCheck::kHorn);
            }
            break;
        case DriveCheck::kHorn:
            InputSyntheticKey(kKeyH, true);
            if (drive.hornFrom < 0 && horn && horn->IsPlaying()) {
                drive.hornFrom = now;
            } else if (drive.hornFrom >= 0) {
                drive.hornStoppedWhileHeld |= !horn || !horn->IsPlaying();
                if (now >= drive.hornFrom + kHornFrames) {
                    drive.hornHeard = SoundMemoryDominantFrequency(0, drive.hornFrom + kLatencyFrames,
                                                                   kHornFrames - kLatencyFrames);
                    InputSyntheticKey(kKeyH, false);
                    drive.Next(DriveCheck::kHornReleased);
                }
            }
            if (drive.updates >= kThrottleUpdatesAtMost) {
                InputSyntheticKey(kKeyH, false);
                drive.Next(DriveCheck::kHornReleased);
            }
            break;
        case DriveCheck::kHornReleased:
            drive.hornStopped = !horn || !horn->IsPlaying();
            if (drive.hornStopped || drive.updates >= kViewSettleUpdates) {
                const qvAudioReverb* world = GetAudioService().FindReverb("ReverbWorld");
                drive.reverbConnected = world && sound.model.reverb == world && sound.model.reverb->GetChannel(0);
                drive.chain = ChainAbove(GetAudioService().GetSpatialBuffer());
                drive.trackedOutside = sound.inputs.tracked != 0;
                drive.opennessOutside = sound.model.openness;
                GetCameraService().RequestView(kCockpitView);
                drive.Next(DriveCheck::kCockpit);
            }
            break;
        case DriveCheck::kCockpit:
            if (drive.cockpitFrom < 0 && sound.inputs.cockpit) {
                drive.cockpitFrom = drive.updates;
                drive.trackingIndex = sound.inputs.slots[kVsSlotTrackingIndex];
            }
            if (drive.cockpitFrom >= 0 && drive.updates >= drive.cockpitFrom + kCockpitUpdates) {
                drive.opennessInside = sound.model.openness;
                drive.dry = sound.model.lastDry;
                drive.wet = sound.model.lastWet;
                qvSysMutexLock graph(qvAudioGetEngine().GetGraphLock());
                qvAudioReverb* reverb = sound.model.reverb;
                if (const qvAudioReverbChannel* channel = reverb ? reverb->GetChannel(0) : nullptr) {
                    drive.reverbCutoff = channel->GetCutoff();
                    drive.reverbTaps = channel->GetTapCount();
                }
            }
            if (drive.opennessInside >= 0.0f || drive.updates >= kThrottleUpdatesAtMost) {
                GetCameraService().RequestView(kFarChaseView);
                drive.Next(DriveCheck::kPause);
            }
            break;
        case DriveCheck::kPause:
            FollowTheMenuMix(now);
            if (Tap(kKeyEscape, drive.updates)) {
                drive.Next(DriveCheck::kPaused);
            }
            break;
        case DriveCheck::kPaused: {
            qvAudioPipeline* pipeline = VehiclePipeline();
            FollowTheMenuMix(now);
            const qvAudioEmitter* loop = sound.model.channels[0].emitters[0];
            if (drive.pipelinePausedAt < 0 && pipeline && pipeline->GetOutputNode()->paused.load()) {
                drive.pipelinePausedAt = now;
                drive.positionAtPause = loop ? loop->GetPlayPosition(true) : -1.0f;
            }
            if (drive.pipelinePausedAt >= 0 && now >= drive.pipelinePausedAt + kMeasureFrames) {
                drive.positionLater = loop ? loop->GetPlayPosition(true) : -1.0f;
                drive.Next(DriveCheck::kResume);
            } else if ((drive.mixFrom >= 0 && now >= drive.mixFrom + 4 * kPauseFrames) ||
                       drive.updates >= kThrottleUpdatesAtMost) {
                drive.Next(DriveCheck::kResume);
            }
            break;
        }
        case DriveCheck::kResume: {
            if (!drive.resumeChosen) {  // Esc opened the options' root menu: its "resume" goes on
                drive.resumeChosen = ResumeThroughMenu();
            }
            qvAudioPipeline* pipeline = VehiclePipeline();
            const GSAudioClientDesc* client = GetAudioService().FindClient("ClientVehicle");
            const qvAudioEmitter* loop = sound.model.channels[0].emitters[0];
            if (drive.updates > kTapUpdates && client && !client->paused && pipeline &&
                !pipeline->GetOutputNode()->paused.load()) {
                drive.clientBack = true;
                if (drive.updates > kTapUpdates + kViewSettleUpdates) {
                    drive.positionResumed = loop ? loop->GetPlayPosition(true) : -1.0f;
                    drive.Next(DriveCheck::kDone);
                }
            } else if (drive.updates >= kThrottleUpdatesAtMost) {
                drive.Next(DriveCheck::kDone);
            }
            break;
        }
        case DriveCheck::kDone:
            return true;
        }
        return false;
    }

    // Settles, then measures a window, for the emitter on the left and then ahead.
    void Listen() {
        if (!ListenToTheEngine()) {
            return;
        }
        const int64_t now = SoundMemoryCapturedFrames();
        Window& window = ahead.from >= 0 || left.Done() ? ahead : left;
        if (window.from < 0 && now >= settleFrom + kSettleFrames) {
            window.from = now;
        } else if (window.from >= 0 && !window.Done() && now >= window.from + kMeasureFrames) {
            window.to = now;
            if (&window == &left && tone.emitter) {
                tone.emitter->SetPosition({0.0f, 0.0f, kToneDistance, 0.0f}, true);  // ahead
                settleFrom = now;
            }
        }
    }

    // Asks for the login once, then follows the instance and the bank; true once both went (or the way
    // took too long).
    bool LeaveForTheLogin() {
        GSVehicleSound& sound = GetVehicleSoundService();
        if (!leave.requested) {
            leave.requested = true;
            leave.from = frames;
            leave.instancesBefore = sound.GetInstanceCount();
            leave.bankLoadedBefore = AnyCarBank(true);
            GetApplication()->SetNextGameMode(GAME_MODE_LOGIN);
            if (GameMode* mode = GetCurrentGameMode()) {
                mode->RequestQuit();  // free ride ends at its next frame
            }
            return false;
        }
        const GameMode* mode = GetCurrentGameMode();
        leave.loginRuns |= mode && mode->ownModeId == GAME_MODE_LOGIN;
        if (leave.instanceGoneAt < 0 && sound.GetInstanceCount() == 0) {
            leave.instanceGoneAt = frames;
        }
        if (leave.instanceGoneAt >= 0 && leave.bankFreedAt < 0 && !AnyCarBank(false)) {
            leave.bankFreedAt = frames;
        }
        return leave.Done() || frames >= leave.from + kLeaveFramesAtMost;
    }

    void Update(float, float) override {
        qvAudioEngine& engine = qvAudioGetEngine();
        if (++frames == 1) {
            initialised = engine.IsInitialised();
            mixing = engine.IsMixing();
            outputRunning = engine.IsOutputRunning();
            speakers = qvAudioSpeakerLabel(engine.GetSpeakerMask());
            channels = engine.GetOutputChannels();
            hasDevice = engine.GetDeviceOutput() && engine.GetDeviceOutput()->HasDevice();
            masterVolume = engine.GetMasterVolume();
            firstCaptured = SoundMemoryCapturedFrames();
        }
        const bool listening = toneStarted && SoundMemoryIsOpen();
        if (listening) {
            FollowFadeIn();
            if (fadeEnd >= 0) {
                Listen();
            }
        }
        bool done = !listening || ahead.Done() || frames >= kGiveUpFrames;
        if (done && listening && frames >= kListeningFrames && !quitting) {
            if (!heard.taken) {
                TakeWhatWasHeard();
            }
            done = LeaveForTheLogin();
        }
        if (frames >= kListeningFrames && !quitting && done) {
            lastCaptured = SoundMemoryCapturedFrames();
            quitting = true;  // the game takes a few frames more to leave
            GameModeSetQuitRequested(true);
        }
    }

    int32_t frames = 0;
    bool initialised = false;
    bool mixing = false;
    bool outputRunning = false;
    bool hasDevice = false;
    std::string speakers;
    int32_t channels = 0;
    float masterVolume = -1.0f;
    int64_t firstCaptured = 0;
    int64_t lastCaptured = 0;
    bool quitting = false;

    ToneChain tone;
    bool built = false;
    bool toneStarted = false;
    int64_t settleFrom = 0;
    int64_t fadeStart = -1;
    int64_t fadeEnd = -1;
    float lowestMaster = 1.0f;
    Window left;
    Window ahead;
    EngineWindow stopped;
    EngineWindow idle;
    DriveCheck drive;
    LeaveCheck leave;
    Heard heard;
    int64_t mutedAt = -1;
    int64_t engineHeardFrom = -1;
    int64_t startedAt = -1;
    int32_t ignitionUpdates = 0;
};

// The level of a sound of the tone's RMS at a distance in the distance law (curve 0, far gain 0).
double DistanceGain(double d) { return kToneNear / d - kToneNear / kToneFar / (kToneFar - kToneNear) * (d - kToneNear); }

double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

class ListeningGame : public GGameApplication {
public:
    ListeningGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&listening); }
    ListeningService listening;
};

// Full throttle: at each reading the engine's pitch is the curve's, and the loop heard over the reading's
// window is at the base frequency times a pitch the engine had while that sound was mixed (the ring and
// the device buffer hold it back by up to kLatencyFrames). The up-shift's gear sound plays once, a
// transient over the loop, and a second gear-up while it sounds does not restart it. The horn sounds
// until released. The vehicle reverb sits on the spatial chain. The pause's mix stops the vehicle's
// pipeline within 0.5 s and leaving the pause brings it back from where it stood.
void ExpectTheDrive(const DriveCheck& d) {
    ASSERT_EQ(d.readingCount, 3) << "full throttle raised the engine speed";
    for (const DriveCheck::Reading& r : d.readings) {
        const double pitch = EnginePitch(r.rpm);
        EXPECT_NEAR(r.pitch, pitch, pitch * 0.05) << "the model's pitch at " << r.rpm << " rpm";
        EXPECT_GE(r.heard, kEngineBaseHz * r.low * 0.95) << "at " << r.rpm << " rpm";
        EXPECT_LE(r.heard, kEngineBaseHz * r.high * 1.05) << "at " << r.rpm << " rpm";
    }
    EXPECT_GE(d.readings[2].rpm, d.readings[0].rpm + 2.0f * kReadingStepRpm);

    ASSERT_GE(d.gearFrom, 0) << "an up-shift played the gear sound";
    EXPECT_TRUE(d.secondShiftSent);
    EXPECT_GE(d.gearPlaysSeen, 2);
    EXPECT_FALSE(d.gearRestarted) << "the second gear-up did not start it over";
    EXPECT_FALSE(d.gearEmitterChanged);
    EXPECT_GT(d.gearLevel, 1.2 * d.loopLevel) << "the gear sound over the loop";

    ASSERT_GE(d.hornFrom, 0) << "the horn sounded";
    EXPECT_FALSE(d.hornStoppedWhileHeld);
    EXPECT_TRUE(d.hornStopped) << "released, it stops";
    EXPECT_NEAR(d.hornHeard, 440.0, 440.0 * 0.05);

    EXPECT_TRUE(d.reverbConnected) << "the vehicle reverb is \"ReverbWorld\", on the spatial chain";
    EXPECT_EQ(d.chain, "Spatial Pipelines Buffer > Spatial Pipelines Mixer > Reverb buffer > ReverbWorld > "
                       "Spatial Pipeline Output > Spatial Pipelines Adapter > Output");

    // The cockpit: the far chase follows the car from outside (openness near 1); from inside the openness
    // falls towards 0 and the levels reach the car's cockpit preset (sample/sound/Common.txt preset 1:
    // dry 0.6, wet 0.5, cutoff 6000 Hz, 8 taps), which the cockpit's entry put on the reverb.
    EXPECT_TRUE(d.trackedOutside) << "the far chase follows the player's car";
    EXPECT_GT(d.opennessOutside, 0.9f);
    ASSERT_GE(d.cockpitFrom, 0) << "the cockpit view was never heard from inside";
    EXPECT_FLOAT_EQ(d.trackingIndex, 1.0f);
    EXPECT_LT(d.opennessInside, 0.05f);
    EXPECT_NEAR(d.dry, 0.6f, 0.02f);
    EXPECT_NEAR(d.wet, 0.5f, 0.02f);
    EXPECT_FLOAT_EQ(d.reverbCutoff, 6000.0f / 48000.0f);
    EXPECT_EQ(d.reverbTaps, 8);

    EXPECT_TRUE(d.clientPaused) << "Esc selected the menu's mix";
    ASSERT_GE(d.pipelinePausedAt, 0) << "the vehicle's pipeline paused";
    // Updates are as far apart as the machine makes them: the pause is bounded by the last update that
    // still saw the pipeline run, not by the first that saw it stopped.
    EXPECT_LE(std::max(d.lastRunningAt, d.mixFrom) - d.mixFrom, kPauseFrames);
    EXPECT_FLOAT_EQ(d.positionLater, d.positionAtPause) << "the engine loop stood still";
    EXPECT_TRUE(d.clientBack) << "leaving the pause brought the mode's mix back";
    EXPECT_GT(d.positionResumed, d.positionAtPause) << "from where it stopped";
}

class RunningAudioTest : public SampleGameFixture {
protected:
    void TearDown() override {
        GetVehicleSoundService().muteMask = 0;
        SoundSetBackend(kSoundBackendSDL);
        SoundMemoryResetSettings();
        SampleGameFixture::TearDown();
    }
};

TEST_F(RunningAudioTest, TheEnginePlaysOnTheMemorySinkWhileTheGameRuns) {
    SoundSetBackend(kSoundBackendMemory);
    SoundMemoryResetSettings();
    GetAudioService().SetMasterVolume(0.0f);  // what a mode's fade-out leaves
    ListeningGame game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const ListeningService& seen = game.listening;
    // The player's car: the engine loop at its base frequency times the pitch of the engine speed (the
    // pitch curve is the speed over 1000 from 500 rpm on, 0.5 below), engine stopped and idling.
    ASSERT_TRUE(seen.idle.window.Done()) << "the player's engine was never heard idling";
    for (const ListeningService::EngineWindow* w : {&seen.stopped, &seen.idle}) {
        const double rpm = w->Rpm();
        ASSERT_GE(rpm, 0.0);
        const double pitch = rpm < 500.0 ? 0.5 : rpm / 1000.0;
        EXPECT_NEAR(w->heard, kEngineBaseHz * pitch, kEngineBaseHz * pitch * 0.05) << "at " << rpm << " rpm";
        EXPECT_NEAR(w->pitch, pitch, pitch * 0.05);
    }
    EXPECT_GT(seen.idle.Rpm(), 500.0) << "the ignition started the engine";
    ExpectTheDrive(seen.drive);
    // Leaving for the login: the instance goes with the car, its bank with the next service update.
    EXPECT_EQ(seen.leave.instancesBefore, 1) << "the player's car sounded";
    EXPECT_TRUE(seen.leave.bankLoadedBefore);
    EXPECT_TRUE(seen.leave.loginRuns);
    ASSERT_GE(seen.leave.instanceGoneAt, 0) << "the instance was destroyed with the car";
    ASSERT_GE(seen.leave.bankFreedAt, 0) << "the bank was freed";
    EXPECT_LE(seen.leave.bankFreedAt - seen.leave.instanceGoneAt, 1) << "by the next service update";
    ASSERT_GE(seen.frames, kListeningFrames) << "the mode loop ran";
    EXPECT_TRUE(seen.initialised);
    EXPECT_TRUE(seen.mixing);
    EXPECT_TRUE(seen.outputRunning);
    EXPECT_TRUE(seen.hasDevice);
    EXPECT_EQ(seen.speakers, "Stereophonic");
    EXPECT_EQ(seen.channels, 2);
    EXPECT_EQ(kAudioRate, 48000);
    EXPECT_FLOAT_EQ(seen.masterVolume, 1.0f) << "the mode's fade-in raised it";
    EXPECT_GT(seen.lastCaptured, seen.firstCaptured) << "the sink played on its own clock";

    ASSERT_TRUE(seen.toneStarted) << "the tone's chain was built in the audio heap";
    ASSERT_TRUE(seen.left.Done() && seen.ahead.Done());
    // 10 m to the left: the left speakers at 0.707 each, mixed down to the left channel at 0.5 each.
    const double toneRms = kToneAmplitude / std::sqrt(2.0);
    const double expectedLeft = toneRms * DistanceGain(kToneDistance) * 0.707;
    ASSERT_TRUE(seen.heard.taken);
    const double leftOfLeft = seen.heard.leftOfLeft;
    const double rightOfLeft = seen.heard.rightOfLeft;
    EXPECT_NEAR(seen.heard.leftHz, kToneHz, 2.0);
    EXPECT_NEAR(Decibels(leftOfLeft / expectedLeft), 0.0, 1.0) << leftOfLeft << " for " << expectedLeft;
    EXPECT_LT(Decibels((rightOfLeft + 1e-9) / leftOfLeft), -40.0) << "the right channel stays quiet";
    // 10 m ahead: the front speakers at 0.707 (the centre is not mixed into stereo), both sides alike.
    const double leftAhead = seen.heard.leftAhead;
    const double rightAhead = seen.heard.rightAhead;
    EXPECT_NEAR(seen.heard.aheadHz, kToneHz, 2.0);
    EXPECT_NEAR(Decibels(leftAhead / rightAhead), 0.0, 1.0);
    EXPECT_NEAR(Decibels(leftAhead / (toneRms * DistanceGain(kToneDistance) * 0.3535)), 0.0, 1.0);
    // The mode's fade-in: the master volume rose from near 0, and the tone's level with it.
    ASSERT_GE(seen.fadeEnd, 0) << "the mode faded in";
    EXPECT_LT(seen.lowestMaster, 0.1f);
    const std::vector<double>& levels = seen.heard.fadeLevels;
    ASSERT_GE(levels.size(), 3u);
    double sum = 0.0;
    for (double level : levels) {
        sum += level;
    }
    EXPECT_LT(sum / static_cast<double>(levels.size()), 0.9 * leftOfLeft) << "the tone was lower during the fade";
    EXPECT_FALSE(qvAudioGetEngine().IsInitialised());
    EXPECT_FALSE(qvAudioGetEngine().IsMixing()) << "the mixing thread ended with the game";
    EXPECT_FALSE(qvAudioGetEngine().IsOutputRunning()) << "the output thread ended with the game";
    EXPECT_FALSE(SoundMemoryIsOpen());
}

TEST_F(RunningAudioTest, WithoutASoundDeviceTheGameRunsSilent) {
    SoundSetBackend(kSoundBackendNone);
    ListeningGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const ListeningService& seen = game.listening;
    ASSERT_GE(seen.frames, kListeningFrames);
    EXPECT_TRUE(seen.initialised);
    EXPECT_TRUE(seen.mixing);
    EXPECT_TRUE(seen.outputRunning) << "the output drains the mix";
    EXPECT_FALSE(seen.hasDevice);
    EXPECT_FALSE(qvAudioGetEngine().IsMixing());
    EXPECT_FALSE(qvAudioGetEngine().IsOutputRunning());
}

}  // namespace
