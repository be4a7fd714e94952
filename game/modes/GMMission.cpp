/*
 * Runs one challenge as a game mode, from reading its description to choosing the mode that
 * follows. Init reads the challenge, picks the synchronisation object, builds the mechanic and
 * gives it the gates found among the created objects; Enter finds the start and starts the
 * mechanic; Update tracks the player's car and counts down a restart; Leave and Exit take it all
 * apart. The checkpoints reach the mission through plain functions that look it up in
 * g_currentMission, so they serve one mission at a time. Four-letter commands from the HUD movie
 * arrive in OnScreenCommandText and drive the countdown, results, restart and way out.
 */
#include "modes/GMMission.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "cars/CarState.h"
#include "cars/SCCarPosition.h"
#include "challenge/CCheckpointsComponent.h"
#include "challenge/CDriveInResults.h"
#include "challenge/ChallengePack.h"
#include "challenge/CurrentChallenge.h"
#include "challenge/IGEFile.h"
#include "challenge/IGEMissionList.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSTimer.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "flash/GServiceFlash.h"
#include "flash/MngFlashLocalize.h"
#include "hud/MngDistrict.h"
#include "p2p/CP2PGameService.h"
#include "challenge/ChallengeTextIds.h"
#include "modes/GMFreeRide.h"
#include "physics/GServicePhysics.h"
#include "player/GServicePlayerData.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/CheckPT.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/MngActor.h"
#include "world/CRoadPos.h"
#include "world/CWorldPosTracker.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "modes/CarParking.h"
#include "online/DriveInRecord.h"
#include "online/LobbySwitches.h"

namespace {

// Set by Init, cleared by Exit or the destructor. Both clear it only if it still points at the
// mission going away, so the end of an old mission does not unhook a newer one.
GMMission* g_currentMission = nullptr;

// Packs four characters into one number, the first in the top byte, so that commands compare in
// one step: "rest" becomes 0x72657374. Each character passes through uint8_t first, because a
// negative char would otherwise spread its sign over the higher bytes.
constexpr uint32_t MissionCode(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

// What the gates ask of the mission: whether its run goes on, the player's car's moves and the passages.
bool GatesRunning(void* context, int32_t& kind) {
    GMMission* mission = g_currentMission;
    // The context has to be the address of the mission's own actors, the value Init stores in
    // updateContext. A caller with another context is told that no run goes on, and kind is left
    // untouched.
    if (!mission || context != &mission->actors || !mission->mech ||
        mission->mech->state != kGameMechStateRunning) {
        return false;
    }
    kind = mission->mech->kind;
    return true;
}

// Hands out both ends of the car's last move as TrackPlayerCar left them. While no position is
// known the outputs stay untouched and the answer is false.
bool GatesPlayerCar(qvMathVec& previous, qvMathVec& current) {
    GMMission* mission = g_currentMission;
    if (!mission || !mission->carKnown) {
        return false;
    }
    previous = mission->carPrevious;
    current = mission->carCurrent;
    return true;
}

// The solo run has the player alone, in slot 0, with no car id.
bool GatesParticipant(void* context, int32_t slot, uint32_t& carId, qvMathVec& previous, qvMathVec& current) {
    GMMission* mission = g_currentMission;
    if (!mission || context != &mission->actors || slot != 0 || !mission->carKnown) {
        return false;
    }
    carId = 0;
    previous = mission->carPrevious;
    current = mission->carCurrent;
    return true;
}

// A lap race passes its gates once a lap: a gate is open while it is the slot's next; other runs pass each
// gate once.
bool GatesPassedBy(void* context, int32_t index, int32_t slot, int32_t passCount) {
    GMMission* mission = g_currentMission;
    // Without a mission, a mechanic or a matching context this stays null, and the gate's own
    // passCount decides.
    const CCheckpointsComponent* checkpoints =
        mission && context == &mission->actors && mission->mech ? mission->mech->GetCheckpoints() : nullptr;
    if (!checkpoints || !checkpoints->lapsOn) {
        return passCount > 0;
    }
    return checkpoints->HasPassedGate(slot, index);
}

// Turns a passage into a raw command for the mechanic. The record lives on this function's stack
// and its address travels as the integer argument, so it is valid only until Process returns; a
// receiver that needs it later has to copy it.
void GatesPassed(void* context, int32_t index, uint32_t carId, int32_t slot) {
    GMMission* mission = g_currentMission;
    if (!mission || context != &mission->actors || !mission->mech) {
        return;
    }
    CGatePassage passage;
    passage.index = index;
    passage.carId = carId;
    passage.slot = slot;
    mission->mech->Process(0, kGameMechCommandRaw, reinterpret_cast<uintptr_t>(&passage));
}

}  // namespace

// Null while no mission stands between its Init and its Exit, so callers have to test it.
GMMission* GetCurrentMission() { return g_currentMission; }

GMMission::GMMission() : GMWorld(kWorldOptionsDriving) {
    mechKind = kGameMechKindNone;  // the challenge's own kind once it is read
}

// Repeats the releases of Exit for a mission destroyed without it. After a normal Exit the tests
// on the listener and on g_currentMission fail, and ReleaseSync has no object left to delete.
GMMission::~GMMission() {
    if (CActionListDatabase::listener == &databaseListener) {
        CActionListDatabase::listener = previousDatabaseListener;  // a mode destroyed without its Exit
    }
    ReleaseSync();
    blockedRoads.Exit();
    RemoveManager(&blockedRoads);
    UnloadChallenge();
    if (g_currentMission == this) {
        g_currentMission = nullptr;
    }
}

CGameModeDesc* GMMission::GetCurrentDescription() { return &GetCurrentChallenge().description; }

const char* GMMission::ChallengePackFor(bool passenger) {
    return passenger ? kChallengeExtraPackName : kChallengePackName;
}

// Fills the current description from the challenge's source and sets the flags that later pick the
// mode to return to. When it returns false, Init chooses no synchronisation object and builds
// neither mechanic nor course.
bool GMMission::LoadChallenge() {
    CurrentChallenge& current = GetCurrentChallenge();
    const int32_t source = current.description.source;
    if (source != kChallengeSourceTrialRun && source != kChallengeSourceMissionFile &&
        source != kChallengeSourceInstant && source != kChallengeSourceDriveIn) {
        QV_LOG_WARN(g_gameLibrary, "GMMission: a challenge of source %d is not read; the description stays", source);
        return false;
    }
    if (!bankLoaded) {
        // The pack the lobby handed over, else loaded here.
        const char* pack = ChallengePackFor(passengerMission);
        bankLoaded = GetChallengePack().Load(pack);
        // A failed load does not end the read: the reader is then given a null bank, and
        // bankLoaded stays false so that a later call tries again.
        if (!bankLoaded) {
            QV_LOG_ERR(g_gameLibrary, "GMMission: the challenge bank \"%s\" could not be loaded", pack);
        }
    }
    // The name is copied out first because the read fills this same description. Name and source
    // are both put back afterwards, whether the read succeeded or not.
    char name[kDescNameSize];
    std::snprintf(name, sizeof name, "%s", current.description.name);
    // The bank and the actors are lent to the reader for this one read. They are taken back below
    // before any return, so the reader keeps no pointer to a pack that is unloaded later.
    IGEFile::SetChallengeBank(bankLoaded ? &GetChallengePack().bank : nullptr, &actors);
    bool read = false;
    if (source == kChallengeSourceMissionFile) {
        read = IGEMissions::LoadMission(name, current.description, false);
    } else {
        // The editor's trial run, the instant challenge or the drive-in's challenge: the image handed over.
        std::vector<uint8_t>& image = source == kChallengeSourceTrialRun ? current.trialRunImage
                                      : source == kChallengeSourceInstant ? current.instantImage
                                                                          : current.driveInImage;
        read = !image.empty() &&
               IGEFile::ParseMission(current.description.controls, &CGameModeDesc::ResetToDefaults, &current.description,
                                     image.data(), static_cast<uint32_t>(image.size()), false, false);
        if (source == kChallengeSourceInstant) {
            // Swapping with an empty vector gives the memory back, which clear() need not do. The
            // images of the trial run and of the drive-in stay and can be read again.
            std::vector<uint8_t>().swap(image);  // read once
        }
    }
    IGEFile::SetChallengeBank(nullptr, nullptr);
    current.description.source = source;
    std::snprintf(current.description.name, sizeof current.description.name, "%s", name);
    if (!read) {
        QV_LOG_ERR(g_gameLibrary, "GMMission: the challenge \"%s\" (source %d) could not be read", name, source);
        return false;
    }
    if (source == kChallengeSourceDriveIn) {
        trialRun = false;
        driveIn = true;  // the run goes back to the drive-in
    } else if (source == kChallengeSourceTrialRun) {
        // With driveIn already set the run does not count as a trial run. It still goes back to
        // the editor, since NextModeFor tests returnToEditor before driveIn.
        trialRun = !driveIn;
        returnToEditor = true;  // the trial run goes back to the editor that launched it
    } else if (source == kChallengeSourceInstant) {
        // A race between players, or against a computer driver when it is solo.
        instantChallenge = true;
        // The type is read before it is overwritten. Everything other than solo, an unset type
        // included, becomes multi.
        const bool solo = current.description.GetType() == kGameMechTypeSolo;
        current.description.kind.SetValue(kGameMechKindRace, false);
        current.description.type.SetValue(solo ? kGameMechTypeSolo : kGameMechTypeMulti, false);
    }
    return true;
}

// Picks the synchronisation object and returns the type the mechanic is to be built with. The
// mission wants an object of its own when an online game runs, for an instant challenge that is
// not solo, and for a multi challenge that did not come from the lobby. In the other cases the
// shared solo object serves and the type becomes solo: a multi challenge from the lobby with no
// online game running is built as a solo one.
int32_t GMMission::ChooseSync(int32_t type) {
    ReleaseSync();
    participants.ResetToLocalPlayer();
    const bool ownObject = OnlineGameRuns() || (instantChallenge ? type != kGameMechTypeSolo
                                                                 : type == kGameMechTypeMulti && !fromLobby);
    if (ownObject) {
        ownedSync = MakeNetworkSync();
        if (ownedSync) {
            sync = ownedSync;
            return type;
        }
        QV_LOG_WARN(g_gameLibrary, "GMMission: the race's synchronisation object could not be made; the solo one stands in");
    }
    CSoloGameModeSync& solo = GetSoloGameModeSync();
    solo.SetTable(&participants);
    sync = &solo;
    // When the solo object only stands in for the mission's own, the requested type is kept, so an
    // instant race of type multi stays multi.
    return ownObject ? type : kGameMechTypeSolo;
}

void GMMission::ReleaseSync() {
    // The mechanic lets go of the object before the delete below, or it would keep a pointer to
    // freed memory.
    if (mech && mech->GetSync() == sync) {
        mech->SetSync(nullptr);
    }
    // The solo object is shared, while the table it was given is a member of this mission, so the
    // table must not stay set once the mission is gone. The comparison leaves alone a table that
    // somebody else has set since.
    CSoloGameModeSync& solo = GetSoloGameModeSync();
    if (solo.GetTable() == &participants) {
        solo.SetTable(nullptr);
    }
    delete ownedSync;
    ownedSync = nullptr;
    sync = nullptr;
}

CGameModeSync* GMMission::MakeNetworkSync() {
    // The networked object comes with the online races' sessions.
    return nullptr;
}

// Builds the mechanic's course from the checkpoints among the objects the read created, in the
// order of that list and not sorted by index. Checkpoints with a negative index stay out. The
// entity pointers are borrowed from the actors, which is why UnloadChallenge empties the list when
// the objects are gone.
void GMMission::MakeCourse() {
    if (!mech) {
        return;
    }
    mech->gates.clear();
    for (const IGEObject& object : IGEFile::GetCreatedObjects()) {
        auto* checkpoint = dynamic_cast<CheckPT*>(object.entity);
        if (!checkpoint || checkpoint->index < 0) {
            continue;
        }
        CCourseGate gate;
        gate.index = checkpoint->index;
        gate.kind = static_cast<int32_t>(object.checkpointKind);
        // Row 3 of a matrix is its translation, here the gate's place in the world.
        gate.position = checkpoint->GetWorldMatrix().row[3];
        gate.entity = checkpoint;
        mech->gates.push_back(gate);
    }
    mech->Setup();  // the components over the course
}

// The order matters: ChooseSync can change the type and so comes before SetGameMech, and the
// mechanic gets its synchronisation object and run flags before MakeCourse calls its Setup. An
// unset type counts as solo.
void GMMission::Init() {
    g_currentMission = this;
    leaving = false;
    // The listener found here is kept, and Exit or the destructor puts it back.
    previousDatabaseListener = CActionListDatabase::listener;
    CActionListDatabase::listener = &databaseListener;
    GMWorld::Init();
    challengeLoaded = LoadChallenge();
    if (challengeLoaded) {
        CGameModeDesc& description = GetCurrentChallenge().description;
        const int32_t type = ChooseSync(description.GetType() == kGameMechTypeUnset ? kGameMechTypeSolo
                                                                                    : description.GetType());
        SetGameMech(description.GetKind(), type);
        if (mech) {
            mech->SetSync(sync);
            mech->trialRun = trialRun;
            mech->practiceRun = GetLobbySwitches().practiceRun;  // the lobby's training run
            mech->instantChallenge = instantChallenge;
            actors.SetGameMech(mech);
            hud.SetGameMech(mech);
            MakeCourse();
        }
        // A forced route: the side roads of the route through the gates get their turn boards.
        if (description.forcedRoute.GetValue() != 0) {
            blockedRoads.enabled = true;
            blockedRoads.Start(mech, bankLoaded ? &GetChallengePack().bank : nullptr, this);
        }
        // A time attack, a race and a passenger's run draw no trail on the minimap.
        const int32_t kind = description.GetKind();
        if (kind == kGameMechKindTimeAttack || kind == kGameMechKindRace || kind == kGameMechKindPassenger) {
            hud.trailShown = false;
        }
    }
    lastRacerShown = false;
    actors.updateContext = &actors;
    // The hooks are set even when the challenge could not be read. Each function tests for the
    // mission, and where it needs one for the mechanic, before it uses them.
    CheckPTChallengeHooks hooks;
    hooks.running = GatesRunning;
    hooks.playerCar = GatesPlayerCar;
    hooks.participant = GatesParticipant;
    hooks.passed = GatesPassed;
    hooks.passedBy = GatesPassedBy;
    CheckPTSetChallengeHooks(hooks);
}

// Finds the start before GMWorld::Enter, so that playerStart is already filled in when the base
// class enters. Without a car park hasStartMatrix stays false and ComputeGridSlot gives out no
// slots.
void GMMission::Enter() {
    hasStartMatrix = false;
    const SCCarPosition* park = CarParking::FindCarPark(actors, kMissionCarParkKind);
    if (!park) {
        park = CarParking::FindCarPark(actors, kCarParkAnyKind);  // a mission whose car park names no kind
    }
    if (park) {
        startMatrix = CarParking::Upright(park->GetWorldMatrix());
        hasStartMatrix = true;
        hasPlayerStart = true;
        playerStart = startMatrix;
    }
    GMWorld::Enter();
    ReleaseLobbyHold();
    if (MngDistrict* districts = MngDistrict::Current()) {
        districts->SetEnabled(false);  // no district names over a run
    }
    // The flags of an earlier run are cleared before the mechanic starts. With carKnown false, the
    // first tracked move has zero length and cannot cross a gate.
    carKnown = false;
    resultsShown = false;
    restartPending = false;
    replayFlag = false;
    replayOffered = false;
    continueTimeSet = false;
    if (mech) {
        mech->Start();
    }
}

// The lobby leaves the player's car held for the mission: it drives again from here.
void GMMission::ReleaseLobbyHold() {
    CarState* car = PlayerCar();
    if (qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr) {
        vehicle->RequestResume(1);
    }
}

// Keeps the car's last two positions, the two ends of the move that the gate hooks hand out.
// Without a car or a position carKnown drops, and the next sample starts afresh.
void GMMission::TrackPlayerCar() {
    CarState* car = PlayerCar();
    if (!car || !car->GetPosition()) {
        carKnown = false;
        return;
    }
    const qvMathVec& local = *car->GetPosition();
    // The car's position is relative to the tracker's origin. Adding the origin makes two frames
    // comparable even if it moved between them: a local x of 20 with an origin x of 1000 gives
    // 1020.
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const qvMathVec at{local.x + origin.x, local.y + origin.y, local.z + origin.z, 1.0f};
    // After a gap the new position serves as both ends. Joining it to the old one would make a
    // jump look like a drive through the gates between.
    carPrevious = carKnown ? carCurrent : at;
    carCurrent = at;
    carKnown = true;
}

void GMMission::Update(float dt, float t) {
    // Tracking comes before the world's update, so that the hooks called during it answer with
    // this frame's move and not the last one's.
    TrackPlayerCar();
    GMWorld::Update(dt, t);
    CheckLastRacer();
    if (restartPending) {
        // The count starts at kMissionRestartFade, set by the "rest" command. Another "rest"
        // during the fade sets it back to the full time.
        restartFade -= GetTimer().frameTime;  // real time: the fade runs behind a paused world too
        if (restartFade <= 0.0f) {
            restartPending = false;
            RestartStep();
        }
    }
}

// Carries out the restart once the fade is over: the HUD returns to its label, the pause ends, and
// then the mechanic restarts.
void GMMission::RestartStep() {
    GotoClipLabel("/", "hud", false);
    // OnPauseExit leaves the pause standing for "rest", so it is ended here. The flags are cleared
    // by hand and LeavePause is called directly, which also frees a car held during a race that
    // went on.
    if (paused) {
        paused = false;
        pausedByFocus = false;
        menuShown = false;
        LeavePause(true);
    }
    if (mech) {
        mech->Restart();
    }
    blockedRoads.ClearRoute();
}

void GMMission::Leave() {
    // Set first, because database answers and failures arriving from now on are dropped by testing
    // it.
    leaving = true;
    // SelectNextMode has normally ended the state already. This covers a mission that is left by
    // another way.
    if (mech && mech->state != kStateNone) {
        mech->SetState(kStateNone);
    }
    // A run left before its "go" lets the car go all the same.
    GServicePhysics& physics = GetPhysicsService();
    physics.SetStartHold(0, 0);
    physics.raceFlag = 0;
    if (MngDistrict* districts = MngDistrict::Current()) {
        districts->SetEnabled(true);
    }
    // driveIn and clubExit help to choose the next mode, so SelectNextMode has to have run before
    // they are cleared here.
    cinematicFlag = false;
    driveIn = false;
    clubExit = false;
    GMWorld::Leave();
}

// Undoes Init from the outside in. The callers go first, the database listener and the checkpoint
// hooks; then the synchronisation object, before the base class exits; then the world with its
// actors; and last the blocked roads and the pack.
void GMMission::Exit() {
    if (CActionListDatabase::listener == &databaseListener) {
        CActionListDatabase::listener = previousDatabaseListener;
    }
    previousDatabaseListener = nullptr;
    // The switch belongs to the lobby and outlives the mission. Left set, it would make the next
    // mission a training run when its Init reads it.
    GetLobbySwitches().practiceRun = false;
    CheckPTSetChallengeHooks(CheckPTChallengeHooks{});
    actors.updateContext = nullptr;
    ReleaseSync();
    GMWorld::Exit();
    blockedRoads.Exit();  // its boards before the bank they were made from
    RemoveManager(&blockedRoads);
    blockedRoads.enabled = false;
    UnloadChallenge();
    if (g_currentMission == this) {
        g_currentMission = nullptr;
    }
    lastRacerShown = false;
    fromLobby = false;
    driveIn = false;
    clubExit = false;
}

void MissionDatabaseListener::OnAnswer(uint16_t answerId, uint8_t result, int) {
    mission.OnDatabaseAnswer(answerId, result);
}

void MissionDatabaseListener::OnFailure(uint16_t messageId, int) { mission.OnDatabaseFailure(messageId); }

// An answer can come in after the mission has begun to leave. It is dropped then, since handling
// it needs the mission and its checkpoints.
void GMMission::OnDatabaseAnswer(uint16_t answerId, uint8_t result) {
    if (leaving) {
        return;
    }
    const CPlayerCarSlot* slot = GetPlayerDataService().GetCurrentCarSlot();
    // Without a mechanic the checkpoints are passed as null, and without a current car slot the
    // vehicle is passed as 0.
    CDriveInResults::OnAnswer(answerId, result, GetDriveInRecord(), this, mech ? mech->GetCheckpoints() : nullptr,
                              CActionListDatabase::userId, slot ? static_cast<uint32_t>(slot->GetVehicle()) : 0u);
}

void GMMission::OnDatabaseFailure(uint16_t messageId) {
    if (!leaving) {
        CDriveInResults::OnFailure(messageId, this);
    }
}

// The gate entries and the reader's object list refer to objects that are already destroyed, so
// both are emptied before the pack goes. Exit and the destructor both come through here, so it has
// to bear running twice.
void GMMission::UnloadChallenge() {
    // The course's objects went with the mode's actors (their Exit destroys every instance).
    if (mech) {
        mech->gates.clear();
    }
    IGEFile::ForgetCreatedObjects();
    // The bank always leaves the scenaric service before it goes, whatever the challenge's source.
    GetChallengePack().Unload();  // also a pack the lobby handed over to a mission that read nothing
    bankLoaded = false;
}

// Places a car on a grid laid out in the start matrix's own axes, row 0 sideways and row 2
// forward, so that the grid turns with the start. Only the translation changes; the car faces as
// the start does.
qvMathMatrix GMMission::FallbackGridSlot(const qvMathMatrix& start, int32_t slot, int32_t count) {
    qvMathMatrix out = start;
    const qvMathVec& side = start.row[0];
    const qvMathVec& forward = start.row[2];
    float along = 0.0f;
    float across = 0.0f;
    if (count > 2) {
        // The highest slot stands in front. With four cars slot 3 has k 0 and stands level with
        // the start, slot 2 has k 1 and stands one row step back in the other column, and slot 0
        // has k 3 and stands three steps back.
        const int32_t k = count - slot - 1;
        along = -kGridRowStep * static_cast<float>(k);
        across = -kGridColumnOffset + (k % 2 != 0 ? kGridColumnGap : 0.0f);
    } else {
        // For two cars the factor is 0.5 + 0 - 1 = -0.5 for slot 0 and 0.5 for slot 1. A single
        // car gets 0 + 0 - 1 = -1, one kGridSingleSpacing to the side.
        const float spacing = count == 1 ? kGridSingleSpacing : kGridPairSpacing;
        // In floating point: two cars stand either side of the start, not on one spot.
        across = (static_cast<float>(count - 1) / 2.0f + static_cast<float>(slot) - 1.0f) * spacing;
    }
    out.row[3].x += forward.x * along + side.x * across;
    out.row[3].y += forward.y * along + side.y * across;
    out.row[3].z += forward.z * along + side.z * across;
    return out;
}

// Works out a car's place on the road behind the start: back is its own distance, lateral its
// offset from the centre, and fit the length of road the whole grid asks for. fit does not depend
// on the slot. As in FallbackGridSlot, the highest slot stands in front.
GMMission::RoadGridOffsets GMMission::RoadGridSlot(int32_t slot, int32_t count, int32_t lanes, float halfGap) {
    RoadGridOffsets out;
    const int32_t k = count - slot - 1;
    const bool wide = lanes >= 2;
    // Even k goes to one side and odd k to the other. A road of one lane has no room for two
    // columns, so the cars stand in single file.
    const float side = wide ? (k % 2 != 0 ? halfGap : -halfGap) : 0.0f;
    if (count > 2) {
        const float step = wide ? kRoadGridStepWide : kRoadGridStep;
        out.fit = static_cast<float>(count - 1) * step + kRoadGridFront;
        // With four cars on a wide road slot 0 has k 3 and stands three wide steps plus
        // kRoadGridFront back, which equals fit. Slot 3 has k 0 and stands kRoadGridFront back.
        out.back = static_cast<float>(k) * step + kRoadGridFront;
        out.lateral = side;
        return out;
    }
    if (!wide) {
        out.fit = static_cast<float>(count) * kRoadGridStep + kRoadGridFront;
        out.back = static_cast<float>(k) * kRoadGridStep + kRoadGridFront;
        return out;
    }
    // Two cars stand side by side: k is 1 and 0, and k / 2 is 0 for both, so they share one
    // distance and differ only in lateral. For one car or two, fit comes to one step plus
    // kRoadGridFront.
    out.fit = static_cast<float>((count + 1) / 2) * kRoadGridStep + kRoadGridFront;
    out.back = static_cast<float>(k / 2) * kRoadGridStep + kRoadGridFront;
    out.lateral = side;
    return out;
}

// Puts a slot on the road itself, for the race kind alone. Each false return sends ComputeGridSlot
// to the plain grid, and out is written only after the last test, so a refusal leaves it
// untouched.
bool GMMission::ComputeRoadGridSlot(qvMathMatrix& out, int32_t slot, int32_t count) {
    if (!mech || mech->kind != kGameMechKindRace) {
        return false;
    }
    // The start gate's place, facing as the start does.
    qvMathMatrix frame = startMatrix;
    // The first start gate gives the place. If the course has none, the start matrix keeps its own
    // position.
    for (const CCourseGate& gate : mech->gates) {
        if (gate.kind == kGateKindStart) {
            frame.row[3] = gate.position;
            break;
        }
    }
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    CRoad* road = graph ? graph->LocatePosition(frame.row[3], true) : nullptr;
    CRoadData* data = road ? road->GetData() : nullptr;
    CRoadPos at;
    if (!data || !CRoad::FindNearestPosition(data, frame, &at, nullptr, false) || !at.road) {
        return false;
    }
    const float length = data->GetTotalLength();
    const CRoadProfile* profile = at.GetProfile();
    if (length <= 0.0f || !profile) {
        return false;
    }
    float inner[2] = {};
    float height = 0.0f;
    profile->GetLaneCentre(0, 0, &inner[0], &height);
    profile->GetLaneCentre(0, 1, &inner[1], &height);
    // Half the distance between the two lane centres: centres at -2 and 2 give 2, so the columns
    // stand 2 either side of the road's centre. A gap that comes out too small is replaced by the
    // default, or the cars would overlap.
    float halfGap = std::fabs(inner[1] - inner[0]) * 0.5f;
    if (halfGap < kRoadGridLeastHalfGap) {
        halfGap = kRoadGridDefaultHalfGap;
    }
    const RoadGridOffsets place = RoadGridSlot(slot, count, profile->GetLaneCount(), halfGap);
    // Behind the start: back along the road when the start faces the road's own direction.
    const bool along = at.direction == 1;
    // u is a fraction of the road's length, so distances are divided by length. On a road of
    // length 500, a start at u 0.4 and a car 25 back give 0.35 when the start faces along the
    // road, and 0.45 when it faces against it.
    const float startU = CRoad::SegmentPosToU(data, at);
    const float fitU = along ? startU - place.fit / length : startU + place.fit / length;
    // The test uses fit and not back, so that it gives the same answer for every slot of a grid
    // instead of splitting the cars between the two layouts. Written in the negative, it also
    // refuses a value that is not a number.
    if (!(fitU > 0.0f && fitU < 1.0f)) {
        return false;
    }
    const float u = along ? startU - place.back / length : startU + place.back / length;
    CRoadPos spot;
    CRoad::UToSegmentPos(data, u, &spot);
    if (!spot.road) {
        return false;
    }
    // The spot takes over the start's direction of travel before its forward and right vectors are
    // read.
    spot.SetDirection(at.direction, true);
    const qvMathVec forward = spot.GetDirection();
    // The horizontal length of the direction. One that is almost vertical has no heading, and
    // dividing by its length would blow up the rows below.
    const float flat = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    if (flat < 1e-4f) {
        return false;
    }
    // The start matrix turned about the vertical to face the road's travel, at the road's point.
    out = startMatrix;
    // Leaving out forward.y keeps the car upright on a slope. Row 0 is the heading turned by a
    // quarter: a forward of (0, 0, 1) gives (1, 0, 0).
    out.row[0] = qvMathVec{forward.z / flat, 0.0f, -forward.x / flat, 0.0f};
    out.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    out.row[2] = qvMathVec{forward.x / flat, 0.0f, forward.z / flat, 0.0f};
    const qvMathVec right = spot.GetRightVector();
    const qvMathVec centre = spot.GetOffsetPoint(0.0f, 0.0f);
    out.row[3] = qvMathVec{centre.x + right.x * place.lateral, centre.y, centre.z + right.z * place.lateral, 1.0f};
    return true;
}

// Tries the road first and falls back to the plain grid, so once a start is known there is a
// result for every kind of challenge. It returns false only when Enter found no car park.
bool GMMission::ComputeGridSlot(qvMathMatrix& out, int32_t slot, int32_t count) {
    if (!hasStartMatrix) {
        return false;
    }
    if (ComputeRoadGridSlot(out, slot, count)) {
        return true;
    }
    out = FallbackGridSlot(startMatrix, slot, count);
    return true;
}

// Returns the checkpoint that now stands for the gate: the new one, or the old one when there is
// no bank or no fitting template. On success the old entity is destroyed, so the caller has to
// replace every pointer it kept to it.
CheckPT* GMMission::ReplaceGateEntity(CheckPT* entity, int32_t index, int32_t kind) {
    if (!entity || !bankLoaded) {
        return entity;
    }
    // The template of that kind for the same width of road.
    Entity* templ = GetChallengePack().bank.FindCheckpoint(kind, entity->IsTaken());
    auto* made = templ ? dynamic_cast<CheckPT*>(MngActor::CreateObject(templ, &actors, nullptr)) : nullptr;
    if (!made) {
        QV_LOG_WARN(g_gameLibrary, "GMMission: no gate of kind %d to replace gate %d", kind, index);
        return entity;
    }
    // Index and place are set before the old checkpoint is destroyed, because the matrix is read
    // from it.
    made->index = index;
    made->SetMatrixAndPhysics(entity->GetWorldMatrix(), true);
    MngActor::DestroyObject(entity, &actors);
    return made;
}

bool GMMission::IsStartLoaded() {
    CarState* car = PlayerCar();
    return !awaitingGround && car && car->GetPhysVehicle();
}

// Both outputs are written in either case, as zero without a car. Only the return value tells a
// car standing still from no car at all.
bool GMMission::ReadPlayerCar(float& speed, float& odometer) {
    const CarState* car = PlayerCar();
    speed = car ? car->motion.speed : 0.0f;
    odometer = car ? car->phys.odometerMetres : 0.0f;
    return car != nullptr;
}

void GMMission::PlacePlayerCar(const qvMathMatrix& transform, bool) {
    CarState* car = PlayerCar();
    qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr;
    if (!vehicle) {
        return;
    }
    vehicle->TeleportLocked(transform, qvMathVec{0.0f, 0.0f, 0.0f, 0.0f}, nullptr, 1, 1, nullptr);
    carKnown = false;  // the move is no drive through a gate
}

// The tests run in order of precedence, since several flags can be set at once: with
// returnToEditor and driveIn both set, the editor wins. clubExit leads to the lobby just as a
// start from there does, and with no flag set the player goes to free ride.
int32_t GMMission::NextModeFor(const ExitFlags& flags) {
    if (flags.returnToEditor) {
        return GAME_MODE_EDITOR;
    }
    if (flags.driveIn) {
        return GAME_MODE_DRIVEIN;
    }
    if (flags.clubMeeting) {
        return GAME_MODE_CLUB;
    }
    return flags.lobby || flags.clubExit ? GAME_MODE_LOBBY : GAME_MODE_FREERIDE;
}

GMMission::ExitFlags GMMission::ExitFlagsNow() const {
    ExitFlags flags;
    flags.returnToEditor = returnToEditor;
    flags.driveIn = driveIn;
    flags.clubMeeting = clubMeeting;
    flags.lobby = fromLobby;
    flags.clubExit = clubExit;
    return flags;
}

// Ends the mechanic's state, requests the quit and names the next mode. The club takes its own
// path, which makes the quit request itself, so this function returns straight after it.
void GMMission::SelectNextMode() {
    if (mech) {
        mech->SetState(kStateNone);
    }
    const int32_t next = NextModeFor(ExitFlagsNow());
    if (next == GAME_MODE_CLUB) {
        ReturnToClubSpot();
        return;
    }
    RequestQuit();
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(next);
    }
}

// clubReturned lets only the first call through. Clearing clubMeeting means that a later
// SelectNextMode no longer chooses the club.
void GMMission::ReturnToClubSpot() {
    if (clubReturned) {
        return;
    }
    clubReturned = true;
    QV_LOG_WARN(g_gameLibrary, "GMMission: no club spot is kept for the player's car; back to free ride");
    clubMeeting = false;
    clubExit = false;
    RequestQuit();
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(GAME_MODE_FREERIDE);
    }
}

// whereTo is the target the pause page left in the movie. "quit" chooses the next mode and then
// goes on to the base class's "paou" handling, as every target except "rest" does.
bool GMMission::OnPauseExit(const char* whereTo) {
    if (std::strcmp(whereTo, "rest") == 0) {
        return true;  // the page's "rest" comes next: its restart leaves the pause
    }
    if (std::strcmp(whereTo, "quit") == 0) {
        LeaveOnlineGame();
        quitRequestedByPlayer = true;
        SelectNextMode();
    }
    return GMWorld::OnScreenCommandText("paou");
}

// A multi or club race cannot stand still for one player, but a trial run or a mission from the
// lobby can. EnterPause and LeavePause each ask anew, so nothing tested here may change during a
// pause; otherwise the car's hold would be set without being lifted, or the reverse.
bool GMMission::PauseStopsWorld() {
    CGameModeDesc* description = GetCurrentDescription();
    if ((mech && mech->trialRun) || fromLobby || !description) {
        return true;
    }
    const int32_t type = description->GetType();
    return type != kGameMechTypeMulti && type != kGameMechTypeClub;
}

void GMMission::HoldCarForPause(qvPhysVehicle& vehicle, bool pausing) {
    if (pausing) {
        vehicle.RequestCollisionMode(kMissionPauseCollisionMode, 0.0f);
        GServicePhysics& physics = GetPhysicsService();
        // recovery is written under the physics lock, since the physics service works on the
        // vehicle too.
        physics.Lock();
        vehicle.recovery.forced = 1;  // the third reset request: the driving state's reset clears it
        physics.Unlock();
    } else {
        vehicle.RequestCollisionMode(kMissionResumeCollisionMode, kMissionResumeCollisionTime);
    }
}

void GMMission::EnterPause(bool show) {
    const bool stops = PauseStopsWorld();
    // The base class is called in both cases, but gets show as true only when the world really
    // stops.
    GMWorld::EnterPause(show && stops);
    if (stops) {
        return;
    }
    // A multi or club race goes on behind the menu: the player's car stays out of it meanwhile.
    CarState* car = PlayerCar();
    if (qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr) {
        HoldCarForPause(*vehicle, true);
    }
    cinematicFlag = true;
}

void GMMission::LeavePause(bool show) {
    const bool stops = PauseStopsWorld();
    GMWorld::LeavePause(show && stops);
    if (stops) {
        return;
    }
    cinematicFlag = false;
    CarState* car = PlayerCar();
    if (qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr) {
        HoldCarForPause(*vehicle, false);
    }
}

void GMMission::SetClipProperty(const char* path, int32_t property, float value) {
    qvFlashHandle movie = hud.Movie();
    if (!movie || !path) {
        return;
    }
    GServiceFlash& flash = GetFlashService();
    // The clip is looked up and changed under one hold of the flash lock, so that its handle is
    // not used after somebody else has altered the movie.
    qvSysMutexLock hold(flash.flashLock);
    qvFlashClipHandle clip;
    if (qvFlashGetTarget(&clip, movie, path)) {
        qvFlashClipSetProperty(clip, property, value);
    }
}

bool GMMission::HasMovie() { return hud.Movie() != nullptr; }

// The path "/" stands for the movie itself and goes to its own timeline; other paths, null
// included, are passed on as clips.
void GMMission::GotoClipLabel(const char* path, const char* label, bool play) {
    if (path && std::strcmp(path, "/") == 0) {
        hud.GotoLabel(label, play);
    } else {
        hud.GotoClipLabel(path, label, play);
    }
}

// Splits hundredths of a second over three counters. 12345 gives 45 hundredths, then (12300 %
// 6000) / 100 = 3 seconds, then (12345 - 300 - 45) / 6000 = 2 minutes. There are no hours, so
// minutes run on past 59. The counters for seconds and hundredths have to follow the one for
// minutes in hud.chronometers.
void GMMission::SetChrono(uint32_t hundredths, bool countdown) {
    const int32_t first = countdown ? kHudCountdownMinutes : kHudChronoMinutes;
    const uint32_t cents = hundredths % 100u;
    const uint32_t seconds = ((hundredths - cents) % 6000u) / 100u;
    const uint32_t minutes = (hundredths - seconds * 100u - cents) / 6000u;
    hud.chronometers[first].Set(static_cast<int32_t>(minutes));
    hud.chronometers[first + 1].Set(static_cast<int32_t>(seconds));
    hud.chronometers[first + 2].Set(static_cast<int32_t>(cents));
}

void GMMission::SetObjective(int32_t slot, const qvMathVec& position, const char* label) {
    if (slot < 0 || slot >= kHudObjectiveSlots) {
        return;
    }
    hud.objectives.slots[slot].position = position;
    hud.objectives.slots[slot].label = label ? label : "";
}

void GMMission::OnFlashReady() {
    GMWorld::OnFlashReady();
    qvFlashHandle movie = hud.Movie();
    MngFlashLocalize* localize = MngFlashLocalize::Get();
    if (!movie || !localize) {
        return;
    }
    // The level is copied out in a block of its own, so that the physics lock is released before
    // the flash lock is taken. Holding both at once could deadlock with a thread that takes them
    // in the other order.
    int32_t level = -1;
    {
        GServicePhysics& physics = GetPhysicsService();
        qvSysMutexLock hold(physics.lock);
        level = physics.playerDrivingOptions.drivingHelpLevel;
    }
    // A text id of 0 means there is nothing to show for this level, and the movie's field stays as
    // it is.
    if (const uint64_t text = GMFreeRide::DrivingHelpText(level); text != 0) {
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        localize->SetVariableText(movie, "/:DVLevel", text, kNoLocalizeArguments);
    }
}

// Leaves out as an empty string when there is no movie or the variable cannot be read. It is
// emptied again after a failed read, so that no partial text reaches the caller.
void GMMission::ReadMovieText(const char* path, char (&out)[kFlashTextSize]) {
    out[0] = '\0';
    if (HasMovie() && !qvFlashGetVariable(hud.Movie(), path, out)) {
        out[0] = '\0';
    }
}

bool GMMission::ReplayAllowed(bool instant, CGameModeDesc* description) {
    if (instant) {
        return false;
    }
    if (!description) {
        return true;
    }
    // Traffic and police rule out a replay only when switched on with a level other than 0;
    // switched on at level 0 they do not count.
    const bool traffic = description->trafficOn.GetValue() != 0 && description->trafficLevel.GetValue() != 0;
    const bool police = description->copsOn.GetValue() != 0 && description->copsLevel.GetValue() != 0;
    return !traffic && !police;
}

// Offers the replay if replayFlag was raised during the countdown and the conditions still hold
// now. The movie's variable is written in both cases, which takes back an earlier offer, while
// replayOffered stays set until Enter clears it.
void GMMission::ShowReplayOffer() {
    if (!HasMovie()) {
        return;
    }
    const bool offer = replayFlag && !(mech && mech->IsOnline() && OnlineGameRuns()) &&
                       ReplayAllowed(instantChallenge, GetCurrentDescription()) && !(mech && mech->trialRun);
    hud.SetVariableInt("/:IsReplay", offer ? 1 : 0);
    if (offer) {
        replayOffered = true;
    }
}

// Rows count from 1: row 1 is the head of the ranking and row 3 is two links further. A row past
// the end gives null, and so does 0, which is what std::atoi makes of empty text.
const CRacePlayer* GMMission::FindResultEntry(int32_t row) const {
    const CCheckpointsComponent* checkpoints = mech ? mech->GetCheckpoints() : nullptr;
    const CRacePlayer* entry = checkpoints ? checkpoints->rankingHead : nullptr;
    for (int32_t i = 1; entry && i < row; ++i) {
        entry = entry->nextInRanking;
    }
    return row >= 1 ? entry : nullptr;
}

// A started service with a single active player does not count as an online game.
bool GMMission::OnlineGameRuns() {
    const CP2PGameService& p2p = GetP2PGameService();
    return p2p.IsStarted() && p2p.GetActiveCount() > 1;
}

int32_t GMMission::CountRacersLeft(const CGameMech& mech) {
    int32_t left = 0;
    for (int32_t i = 0; i < mech.playerCount; ++i) {
        // A negative finalRank marks a racer still without a final place: active players with
        // ranks 0, 1 and -1 give a count of 1.
        left += mech.players[i].active && mech.players[i].finalRank < 0 ? 1 : 0;
    }
    return left;
}

// Called from each Update and shows the popup once, when a single active racer is left without a
// final rank. It does not ask whether that racer is the player. lastRacerShown keeps the popup
// from coming back every frame.
bool GMMission::CheckLastRacer() {
    if (!mech || !mech->IsOnline() || instantChallenge || lastRacerShown || quitRequested || !OnlineGameRuns()) {
        return false;
    }
    if (mech->state != kGameMechStateRunning || CountRacersLeft(*mech) != 1) {
        return false;
    }
    lastRacerShown = true;
    cinematicFlag = true;
    // The answer comes back later through answerListener, which passes it to OnPopupAnswer.
    GetFlashService().popup.ShowPopup(kPopupAlert, false, kTextLastRacer, DB_MENUS, nullptr, &answerListener, 0, 0,
                                      nullptr, true, false);
    return true;
}

void MissionAnswerListener::OnPopupResult(int32_t answer, int32_t, int32_t) { mission.OnPopupAnswer(answer); }

void GMMission::OnPopupAnswer(int32_t answer) {
    if (answer == 1) {
        // Copied before the flag is cleared, because it still has to decide whether the mission is
        // left. Answer 1 can stay in the mode this way, answer 2 cannot, and other values change
        // nothing.
        const bool keep = panelKeepsMode;
        panelWaiting = false;
        panelKeepsMode = false;
        if (!keep) {
            SelectNextMode();
        }
        LeaveOnlineGame();
    } else if (answer == 2) {
        cinematicFlag = false;
        SelectNextMode();
        LeaveOnlineGame();
    }
}

void GMMission::LeaveOnlineGame() {
    if (OnlineGameRuns()) {
        // The online game service that takes its leave request comes with the online races.
        qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "GMMission: the online game is left");
    }
}

// Handles a command by its first four characters and ignores what follows them. Null and shorter
// texts go straight to the base class, since there would not be four characters to read.
bool GMMission::OnScreenCommandText(const char* command) {
    if (!command || std::strlen(command) < 4) {
        return GMWorld::OnScreenCommandText(command);
    }
    char four[5] = {command[0], command[1], command[2], command[3], '\0'};
    const uint32_t code = MissionCode(four);
    if (code == MissionCode("321g")) {
        char what[kFlashTextSize] = {};
        if (HasMovie()) {
            qvFlashGetVariable(hud.Movie(), "/:WhatCam", what);
        }
        CarState* car = PlayerCar();
        // Only the first character of the movie's variable counts: '3' is the beginning of the
        // countdown and 'g' its end, and other values do nothing. On 'g' the mechanic is told, the
        // start hold is lifted and the car's driving state is reset.
        if (what[0] == 'g') {
            cinematicFlag = false;
            if (mech) {
                mech->goReceived = true;
            }
            GetPhysicsService().SetStartHold(0, 0);
            if (car) {
                car->ResetDrivingState();
            }
        } else if (what[0] == '3') {
            if (car) {
                car->ResetDrivingState();
            }
            if (!mech || (!mech->trialRun && !mech->IsLapElimination())) {
                // Whether a replay can be offered is settled here, at the start of the run;
                // ShowReplayOffer reads the flag when the results come. A trial run or a lap
                // elimination only switches the movie's variable off.
                replayFlag = ReplayAllowed(instantChallenge, GetCurrentDescription()) && !(mech && mech->IsOnline());
                hud.SetVariableInt("/:IsReplay", replayFlag ? 1 : 0);
            } else {
                hud.SetVariableInt("/:IsReplay", 0);
            }
        }
        return false;
    }
    if (code == MissionCode("rqre")) {
        return GMWorld::OnScreenCommandText(command);  // the options menu's permission is the pause page's
    }
    if (code == MissionCode("plre") || code == MissionCode("plgc")) {
        char player[kFlashTextSize];
        ReadMovieText("/:num_player", player);
        return false;
    }
    if (code == MissionCode("frre")) {
        char player[kFlashTextSize];
        ReadMovieText("/:num_player", player);
        const CRacePlayer* entry = FindResultEntry(std::atoi(player));
        if (entry) {
            // The presence service that carries friend requests is not there yet: the request is logged.
            qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "GMMission: friend request to \"%s\"", entry->name);
        }
        return false;
    }
    if (code == MissionCode("caic") || code == MissionCode("btic")) {
        qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "%s", code == MissionCode("caic") ? "CAIC" : "BTIC");
        return false;
    }
    if (code == MissionCode("cont")) {
        // In an online game the first "cont" notes the time and shows the waiting clip, and later
        // ones are ignored. With no online game running there is nobody to wait for, and the
        // mission is left at once.
        if (continueTimeSet) {
            return false;
        }
        if (!OnlineGameRuns()) {
            LeaveOnlineGame();
            quitRequestedByPlayer = true;
            SelectNextMode();
            return false;
        }
        continueTimeSet = true;
        continueTime = GetTimer().scaledTotalTime;
        if (HasMovie()) {
            hud.GotoClipLabel("/back_lobby", "waiting_pop", true);
        }
        return false;
    }
    if (code == MissionCode("pain")) {
        // Set before the command is passed on, so that the variable is in place when the base
        // class handles the pause.
        hud.SetVariableInt("/:state_club", clubMeeting ? 1 : 0);
        return GMWorld::OnScreenCommandText(command);
    }
    if (code == MissionCode("lead") || code == MissionCode("your")) {
        return false;  // the leaderboards answer nothing while there is no server
    }
    if (code == MissionCode("spne") || code == MissionCode("sppr")) {
        return false;  // spectating needs other players of an online race
    }
    if (code == MissionCode("resu")) {
        transitionEnabled = false;
        ShowReplayOffer();
        return false;
    }
    if (code == MissionCode("revg")) {
        qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "REVG");
        ShowReplayOffer();
        return false;
    }
    if (code == MissionCode("paou")) {
        // Zeroed so that without a movie the target is empty. OnPauseExit then matches neither
        // "rest" nor "quit" and simply lets the base class close the pause.
        char whereTo[kFlashTextSize] = {};
        if (HasMovie()) {
            qvFlashGetVariable(hud.Movie(), "/:WhereTo", whereTo);
        }
        return OnPauseExit(whereTo);
    }
    if (code == MissionCode("rest")) {
        // Only notes the request: Update counts the fade down and then calls RestartStep.
        restartPending = true;
        restartFade = kMissionRestartFade;
        return true;
    }
    if (code == MissionCode("quit")) {
        LeaveOnlineGame();
        quitRequestedByPlayer = true;
        SelectNextMode();
        return false;
    }
    if (code == MissionCode("goch")) {
        cinematicFlag = false;
        return GMWorld::OnScreenCommandText(command);
    }
    if (code == MissionCode("endr")) {
        if (mech) {
            mech->EndCommand();  // the radar traps' and the speed components' end
        }
        return false;
    }
    if (code == MissionCode("vgcd") || code == MissionCode("rewa")) {
        return false;
    }
    if (code == MissionCode("rfhd")) {
        return true;
    }
    // Commands not recognised above are left to the base class.
    return GMWorld::OnScreenCommandText(command);
}
