// The police radio: the dispatcher's and the patrol cars' voice files on two channels, the lines each
// event says, what follows a line, and the 30 s before a file may be heard again.

#include <cstdio>
#include <cstring>

#include "ai/AiCopMng.h"
#include "audio/GSAudio.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceCarState.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "player/GServicePlayerData.h"
#include "qvAudio/qvAudioMonoPipeline.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysLog.h"

namespace {

// Say turns a radio event into a voice number, PlayVoice refuses it or starts an asynchronous
// load, and OnVoiceLoaded starts the sample when the file arrives. Once a normal voice has ended
// and its sample is freed, ChainVoice picks the follower from the channel's last voice, so a
// dialogue advances one load at a time. Each channel numbers its loads, which lets a late
// completion be told from the current one. A requested road block waits for its two lines, so the
// paths that drop one of them without a cancel set roadBlockCleared instead.
constexpr const char* kCopVoiceClient = "ClientVoiceCop";

// Voices 46 to 93 (0 to 45 are the dispatcher's files 001 to 046).
constexpr const char* kLaterVoices[kCopVoiceCount - 46] = {
    "V_M_Police_Car1_001.wav",       "V_M_Police_Car1_002.wav",       "V_F_Police_Dispatcher_047.wav",
    "V_F_Police_Dispatcher_048.wav", "V_M_Police_Car1_003.wav",       "V_M_Police_Car1_004.wav",
    "V_M_Police_Car2_001.wav",       "V_M_Police_Car2_002.wav",       "V_M_Police_Car1_005.wav",
    "V_F_Police_Dispatcher_049.wav", "V_M_Police_Car3_001.wav",       "V_M_Police_Car2_003.wav",
    "V_M_Police_Car3_002.wav",       "V_F_Police_Dispatcher_050.wav", "V_F_Police_Dispatcher_051.wav",
    "V_M_Police_Car1_006.wav",       "V_M_Police_Car1_007.wav",       "V_M_Police_Car2_004.wav",
    "V_M_Police_Car3_003.wav",       "V_M_Police_Car1_008.wav",       "V_M_Police_Car2_005.wav",
    "V_M_Police_Car3_004.wav",       "V_F_Police_Dispatcher_052.wav", "V_M_Police_Car3_005.wav",
    "V_F_Police_Dispatcher_053.wav", "V_M_Police_Car2_006.wav",       "V_F_Police_Dispatcher_054.wav",
    "V_F_Police_Dispatcher_055.wav", "V_M_Police_Car1_009.wav",       "V_F_Police_Dispatcher_056.wav",
    "V_M_Police_Car1_010.wav",       "V_M_Police_Car2_007.wav",       "V_M_Police_Car3_006.wav",
    "V_M_Police_Car1_011.wav",       "V_M_Police_Car2_008.wav",       "V_M_Police_Car3_007.wav",
    "V_M_Police_Car1_012.wav",       "V_M_Police_Car2_009.wav",       "V_M_Police_Car3_008.wav",
    "V_M_Police_Car1_013.wav",       "V_M_Police_Car2_010.wav",       "V_M_Police_Car3_009.wav",
    "V_M_Police_Car1_014.wav",       "V_M_Police_Car2_011.wav",       "V_M_Police_Car3_010.wav",
    "V_M_Police_Car1_015.wav",       "V_M_Police_Car2_012.wav",       "V_M_Police_Car3_011.wav",
};

// The unit reports by the drawn number: one chaser speaks with the first car's files only.
constexpr int32_t kUnitReports[9] = {76, 79, 82, 77, 80, 83, 78, 81, 84};

// The makes the dispatcher names, by the make code of the car database; the first match counts.
struct MakeVoice {
    // Compared exactly, upper and lower case included.
    const char* make;
    int32_t voice;
};
constexpr MakeVoice kMakeVoices[] = {
    {"MAR", 0}, {"VAL", 1}, {"ORB", 2}, {"SOL", 3}, {"CAP", 4},
};

// A request's user value is the number of the channel's load it serves.
void OnVoiceLoaded(bool priority, GSFileRequest* request, const GSFileStatus* status, int32_t flag) {
    GSFile& files = GetFileService();
    // Both the completed status and a flag of 1 are required; anything else is passed on as a
    // failed load, so the channel is still freed.
    const bool loaded = status && status->words[0] == kFileStatusCompleted && flag == 1;
    const uint32_t load = request ? static_cast<uint32_t>(request->userData) : 0;
    // The manager is told before the request is released, because the load number and the
    // destination buffer are read from the request.
    GetAiCopMng().OnVoiceLoaded(priority, loaded, load, request ? request->destination : nullptr);
    files.ReleaseRequest(request);
}

// The completion callback has no argument for the channel, so each channel has its own function
// and the user value stays free for the load number.
void OnNormalVoiceLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag) {
    OnVoiceLoaded(false, request, status, flag);
}

void OnPriorityVoiceLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag) {
    OnVoiceLoaded(true, request, status, flag);
}

}  // namespace

// The dispatcher's names are built on first use in a static table, so a returned pointer stays
// valid. Index 0 gives file 001, 45 gives 046, and 46 is the first entry of kLaterVoices. A name
// takes 29 characters plus its terminator, which fits the 32 bytes.
const char* AiCopVoiceFile(int32_t index) {
    static char dispatcher[46][32];
    if (index < 0 || index >= kCopVoiceCount) {
        return nullptr;
    }
    if (index >= 46) {
        return kLaterVoices[index - 46];
    }
    if (dispatcher[index][0] == '\0') {
        std::snprintf(dispatcher[index], sizeof dispatcher[index], "V_F_Police_Dispatcher_%03d.wav", index + 1);
    }
    return dispatcher[index];
}

// On every failure the source stays null, which HasEnded reads as ended, so a silent voice does
// not block its channel.
void AiCopVoiceChannel::Start(qvAudioMonoPipeline* pipeline) {
    qvAudioSource* made = pipeline ? pipeline->CreateSource() : nullptr;
    if (!made) {
        return;
    }
    stream = qvAudioMemoryStreamSource{};
    stream.data = buffer;
    stream.size = size;
    // The source is handed the address of the channel's own stream member, so the channel must
    // stay in place, and its buffer alive, until the source releases the sample.
    if (!buffer || !made->SetStream(qvAudioMemoryStreamRefill, &stream, true)) {
        QV_LOG_ERR(g_gameLibrary, "AiCopMng: the voice %s cannot be played; it stays silent", label);
        made->ReleaseSample();  // the pipeline deletes it at its next block
        return;
    }
    made->SetName(sourceName);
    made->Play(0.0f);
    source = made;
}

bool AiCopVoiceChannel::HasEnded() const { return !source || source->IsStopped(); }

// Stops the sound but keeps the buffer and the source; FreeSample gives them back. A second call
// does nothing, so stops counts each voice once.
void AiCopVoiceChannel::Stop() {
    if (playing) {
        playing = false;
        ++stops;
        if (source) {
            source->Stop(0.0f);
        }
    }
}

void AiCopVoiceChannel::FreeSample() {
    // The source lets go of the sample before the buffer is freed, otherwise it could read freed
    // memory. The channel's last voice is kept, since PlayVoice and ChainVoice still need it.
    if (source) {
        source->ReleaseSample();  // no longer reads the buffer; the pipeline deletes it at its next block
        source = nullptr;
    }
    if (buffer) {
        qvMemFree(buffer);
    }
    buffer = nullptr;
    size = 0;
    holdsSample = false;
    label[0] = '\0';
}

int32_t AiCopMng::SuspectVoice(const char* makeCode, bool motorbike) {
    for (const MakeVoice& entry : kMakeVoices) {
        if (makeCode && std::strcmp(makeCode, entry.make) == 0) {
            return entry.voice;
        }
    }
    return motorbike ? kCopVoiceUnknownBike : kCopVoiceUnknownCar;
}

void AiCopMng::Say(int32_t event) {
    if (!active) {
        return;
    }
    // With speech switched off no line will ever end, so a road block request is cleared here at
    // once; other events need nothing.
    if (!GetCarPoliceSettings().policeSpeech) {
        if (event == kCopRadioRoadBlock) {
            roadBlockCleared = true;
        }
        return;
    }
    CarState* player = AiCopPlayerCar();
    if (!player || event < 0 || event > kCopRadioUnitReport) {
        return;
    }
    const CarInfringement& record = player->infringement;
    switch (event) {
    case kCopRadioSuspect: {
        // Our car rows carry no make code: every suspect is of a make the table lacks.
        const qvPhysVehicle* vehicle = player->GetPhysVehicle();
        PlayVoice(SuspectVoice(nullptr, vehicle && vehicle->drivetrain.isBike == 1), false);
        break;
    }
    case kCopRadioFirstUnit:
        // The line is said only while exactly one car chases; if more have joined by now it is
        // skipped.
        if (record.chasers == 1) {
            PlayVoice(Coin() ? 46 : 47, false);
        }
        break;
    case kCopRadioSecondUnit: PlayVoice(Coin() ? 50 : 51, false); break;
    case kCopRadioThirdUnit: PlayVoice(54, false); break;
    case kCopRadioRoadBlock: PlayVoice(kCopVoiceRoadBlock, false); break;
    case kCopRadioAggressive: PlayVoice(60, false); break;
    case kCopRadioWitnessed: PlayVoice(61, false); break;
    case kCopRadioLost:
        if (record.wantedChasers >= 1 && record.wantedChasers <= 3) {
            // The draw widens with the count: 1 gives voice 65, 2 gives 65 or 66, 3 gives 65 to
            // 67.
            PlayVoice(65 + random.GetInt(0, record.wantedChasers - 1), false);
        }
        break;
    case kCopRadioSearchOver:
        if (record.wantedChasers >= 0 && record.wantedChasers <= 2) {
            // Counts 0, 1 and 2 give voices 73, 71 and 69, each the opening of a different
            // exchange in ChainVoice.
            PlayVoice(73 - 2 * record.wantedChasers, false);
        }
        break;
    case kCopRadioUnitReport:
        if (record.chasers >= 1 && record.chasers <= 3) {
            // One chaser draws from the first three entries (76, 79, 82), two from the first six,
            // three from all nine, so a car not in the chase is not heard.
            PlayVoice(kUnitReports[random.GetInt(0, 3 * record.chasers - 1)], false);
        }
        break;
    default: break;  // 7: no line
    }
}

bool AiCopMng::PlayVoice(int32_t index, bool priority) {
    const char* file = AiCopVoiceFile(index);
    if (!file) {
        return false;
    }
    const float clock = CarGameClock();
    float elapsed = clock - voiceLastPlayed[index];
    // A stamp ahead of the clock means the clock went back. With a stamp of 500 and a clock of 100
    // the elapsed time would be -400 and the voice refused until 530; clearing the stamp makes it
    // 100.
    if (voiceLastPlayed[index] > clock) {
        voiceLastPlayed[index] = 0.0f;
        elapsed = clock;
    }
    AiCopVoiceChannel& channel = priority ? priorityVoice : normalVoice;
    if (!priority) {
        // These three refusals hold for the normal channel only; a priority voice is refused just
        // while its channel holds a sample.
        if (elapsed < kCopVoiceCooldown || index == normalVoice.last || normalVoice.holdsSample) {
            LetRoadBlockThrough(index);  // the block never waits for the radio
            return false;
        }
        if (index >= kCopVoiceUnitReportFirst && index <= kCopVoiceUnitReportLast) {
            // Stamped only once the report is accepted; ShouldReportUnits measures its delay from
            // here.
            lastUnitReportTime = clock;
        }
    } else if (channel.holdsSample) {
        return false;
    }
    char path[256];
    std::snprintf(path, sizeof path, "%sSound\\Voices\\%s\\%s", GetFileService().GetDataRoot(),
                  GetPlayerDataService().GetLanguage(), file);
    // A load still pending is superseded: its buffer stays its request's, freed when it completes. A
    // road block's line superseded so lets the block through, as one refused.
    if (channel.loading && channel.wanted) {
        LetRoadBlockThrough(channel.last);
    }
    channel.buffer = nullptr;
    channel.size = 0;
    // The new number travels with the request as its user value; from here on a completion with an
    // older number is treated as superseded.
    const uint32_t load = ++channel.load;
    channel.loading = GetFileService().LoadFileAsync(nullptr, path, &channel.buffer, &channel.size,
                                                     priority ? &OnPriorityVoiceLoaded : &OnNormalVoiceLoaded,
                                                     load, 0, "AiCopMng");
    channel.wanted = channel.loading;
    voiceLastPlayed[index] = clock;  // a file that does not load is not asked for again within 30 s
    channel.last = index;
    if (!channel.loading) {
        LetRoadBlockThrough(index);  // nothing will play it, nor follow it
    }
    return true;
}

void AiCopMng::LetRoadBlockThrough(int32_t index) {
    if (index == kCopVoiceRoadBlock || index == kCopVoiceRoadBlockAnswer) {
        roadBlockCleared = true;
    }
}

// Passing the channel's own number and buffer means the superseded branch is never taken.
void AiCopMng::OnVoiceLoaded(bool priority, bool loaded) {
    const AiCopVoiceChannel& channel = priority ? priorityVoice : normalVoice;
    OnVoiceLoaded(priority, loaded, channel.load, channel.buffer);
}

void AiCopMng::OnVoiceLoaded(bool priority, bool loaded, uint32_t load, uint8_t* buffer) {
    AiCopVoiceChannel& channel = priority ? priorityVoice : normalVoice;
    if (load != channel.load) {
        // A later file took the channel meanwhile: this one's buffer is nobody else's.
        if (buffer && buffer != channel.buffer) {
            qvMemFree(buffer);
        }
        ++channel.superseded;
        return;
    }
    // Copied before the flag is cleared, because the test below must still tell a cancelled load
    // from a failed one.
    const bool wanted = channel.wanted;
    channel.loading = false;
    channel.wanted = false;
    // A normal voice that arrives while a priority voice loads or plays is dropped, not queued.
    const bool othersBusy = !priority && (priorityVoice.loading || priorityVoice.playing);
    if (!loaded || !wanted || othersBusy) {
        if (wanted) {
            LetRoadBlockThrough(channel.last);  // dropped, not cancelled: nothing follows it
        }
        // Also frees a file that did load but is no longer wanted.
        channel.FreeSample();
        return;
    }
    channel.holdsSample = true;
    // The source name and the label are filled before Start, which gives the one to the source and
    // logs the other on failure.
    std::snprintf(channel.sourceName, sizeof channel.sourceName, "%s",
                  priority ? "Police Voice Instance HP" : "Police Voice Instance");
    const char* file = AiCopVoiceFile(channel.last);
    // The label stops before the first dot: "V_M_Police_Car1_001.wav" gives its first 19
    // characters.
    const size_t length = file ? std::strcspn(file, ".") : 0;
    std::snprintf(channel.label, sizeof channel.label, "%.*s", static_cast<int>(length), file ? file : "");
    channel.playing = true;
    ++channel.plays;
    channel.Start(voicePipeline);
    if (priority) {
        // The normal voice is cut only now that the priority voice has started, so a priority load
        // that fails never silences it.
        normalVoice.Stop();
    }
}

void AiCopMng::TakeVoiceClient() {
    if (!voicePipeline) {
        voicePipeline = GetAudioService().GetMonoPipeline(kCopVoiceClient);
    }
}

void AiCopMng::ReleaseVoices() {
    // The samples are released before the pipeline they play on. A load still pending completes
    // later as unwanted and frees its own buffer.
    CancelVoices();
    if (voicePipeline) {
        GetAudioService().ReleasePipeline(voicePipeline);
        voicePipeline = nullptr;
    }
}

// The ended sample must already be freed when this runs, or PlayVoice refuses the follower.
// Followers also obey the 30 s rule, so an exchange can break off early.
void AiCopMng::ChainVoice() {
    CarState* player = AiCopPlayerCar();
    const bool wanted = player && player->infringement.GetLevel() >= GetCarPoliceSettings().InfLimit;
    switch (normalVoice.last) {
    case 46:
    case 47: PlayVoice(Coin() ? 48 : 49, false); break;
    case 50:
    case 51: PlayVoice(Coin() ? 52 : 53, false); break;
    case 54: PlayVoice(55, false); break;
    case 55: PlayVoice(56, false); break;
    case 56: PlayVoice(57, false); break;
    // If the answer is refused, PlayVoice itself lets the block through; if it plays, the next
    // case does so at its end.
    case 58: PlayVoice(kCopVoiceRoadBlockAnswer, false); break;
    case 59: roadBlockCleared = true; break;
    case 65:
    case 66:
    case 67: PlayVoice(68, false); break;
    case 69: PlayVoice(70, false); break;
    case 71: PlayVoice(72, false); break;
    case 73:
        // While the player is wanted, 74 always follows 73 and the exchange ends there. Otherwise
        // a coin decides on 74, and 75 then closes it.
        if (wanted || Coin()) {
            PlayVoice(74, false);
        }
        break;
    case 74:
        if (!wanted) {
            PlayVoice(75, false);
        }
        break;
    default: break;
    }
}

void AiCopMng::CancelVoices() {
    for (AiCopVoiceChannel* channel : {&normalVoice, &priorityVoice}) {
        channel->wanted = false;  // a pending load is dropped when it completes
        channel->Stop();
        // While a load is pending its buffer is still being filled, so it is left for
        // OnVoiceLoaded to free.
        if (!channel->loading) {
            channel->FreeSample();
        }
    }
}

bool AiCopMng::ShouldReportUnits() {
    CarState* player = AiCopPlayerCar();
    if (!player || player->infringement.chasers <= 0 || normalVoice.loading || normalVoice.holdsSample) {
        return false;
    }
    // The delay is drawn once and kept over the following calls; a fresh draw on each call would
    // favour short waits.
    if (unitReportDelay < 0.0f) {
        unitReportDelay = static_cast<float>(random.GetInt(3, 10));
    }
    // With a delay of 7 and the last report at 100, the answer is false at 107 and true just
    // after. The report time is not moved here, so if PlayVoice refuses the line, the next wait is
    // still measured from 100.
    if (CarGameClock() - lastUnitReportTime > unitReportDelay) {
        unitReportDelay = -1.0f;
        return true;
    }
    return false;
}
