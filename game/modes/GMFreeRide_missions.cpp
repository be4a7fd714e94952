// FREE RIDE's passenger missions and spot entry: the mission actors, the current one with its marker and
// convoy car, proposing a mission (accepted or refused, with its intro cut-scene), ending it, the
// spot-entry start of "goch"/"gosp" and the entry into a spot through its cut-scene.

#include "modes/GMFreeRide.h"

#include <cstdio>
#include <cstring>

#include "ai/AiCopMng.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceCarState.h"
#include "challenge/RaceSetupRecord.h"
#include "data/GServiceDatabase.h"
#include "flash/GServiceFlash.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerData.h"
#include "player/CPlayerEventQueue.h"
#include "player/CPlayerGarage.h"
#include "player/GServicePlayerData.h"
#include "qvFlash/qvFlash.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "scenaric/ExtraChallenge.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCTypeCode.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/MngSpots.h"
#include "world/World.h"

namespace {

// Offers, starts and ends the passenger missions and leads the player into a spot. A step picks
// the nearest actor not yet done and makes its marker, and a convoy's car, before the mechanics
// get it as their target. Starting the mission settles acceptance or refusal, fades, plays an
// intro and leaves the outcome to the cut-scene events, which end the mission or raise transition
// flags. A spot entry takes the same path of fade, cut-scene and event. While
// world->currentMission is set, the step leaves the current actor alone.
constexpr PassengerMissionInfo kMissionTable[] = {
    {kPassengerKindShopGirl, "sgirl", 5, 5, "SG", false},
    {kPassengerKindHitchHiker, "hiker", 6, 7, "HH", false},
    {kPassengerKindTransporter, "transporter", 7, 9, "TRANS", true},
    {kPassengerKindConvoy, "convoy", 8, 8, "CONVOY", true},
};

// Tried in this order; the first one found among the spot's cut-scenes is played.
constexpr const char* kEntryCinematicNames[] = {"C_INTRO_E_1", "C_INTRO_E", "c_intro_e"};
// The longest name built from the table, C_INTRO_CONVOY_L, needs 17 bytes with its terminator. A
// longer suffix in the table must still fit.
constexpr int32_t kCinematicNameBuffer = 48;
constexpr uint32_t kCueShopGirlBox = SCTypeCode("sgfe");
constexpr uint32_t kCueKindBox = SCTypeCode("stfe");
constexpr size_t kCueKindOffset = 5;  // "stfe:" then the kind's name
constexpr uint32_t kSeatWishFirst = 1;
constexpr uint32_t kSeatWishSecond = 2;
constexpr uint32_t kSeatWishThird = 3;

World* CurrentWorld() { return GetWorldService().GetWorld(); }

CPlayerMissionStates* MissionStates() { return GetPlayerDataService().GetPlayer()->GetStateTable(); }

// Without a state table no mission counts as done, so the actors stay on offer.
bool IsMissionDone(const ExtraChallenge& actor) {
    const CPlayerMissionStates* states = MissionStates();
    return states && states->GetStage(actor.missionIndex) == kMissionStateDone;
}

// Car positions are relative to the tracker's origin, mission actors are in absolute coordinates.
// With the origin at x 1000, a car at x 25 gives 1025. Comparing without this sum would measure
// wrong distances.
qvMathVec PlayerCarWorldPosition(const CarState& car) {
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const qvMathVec& at = *car.GetPosition();
    return qvMathVec{at.x + origin.x, at.y + origin.y, at.z + origin.z, 1.0f};
}

// The cue of a cut-scene: the four characters of its name's start.
uint32_t CueOf(const char* name) {
    if (!name || strlen(name) < 4) {
        return 0;
    }
    // The first character lands in the top byte: "stfe:hiker" gives 0x73746665. Each character
    // goes through uint8_t first, since a negative char would spread its sign over the other
    // bytes.
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 | static_cast<uint8_t>(name[3]);
}

SCCinematic* FindMissionCinematic(const char* name) {
    return GetScenaricService().extraChallengeCineSlot.bank.FindCinematic(name);
}

const uint8_t* PlayerVehicleRow() {
    const CPlayerCarSlot* slot = GetPlayerDataService().GetCurrentCarSlotIfUsed();
    return slot ? GetDatabaseService().FindVehicle(slot->GetVehicle()) : nullptr;
}

// A car whose class text begins with '1' or '3' carries no passenger.
bool ClassRefusesPassenger(const uint8_t* row) {
    GDatabaseCarSheet sheet;
    // A car with no row, sheet or class text is not refused on this ground.
    if (!row || !GetDatabaseService().GetCarSheet(row, sheet) || !sheet.groupText) {
        return false;
    }
    return sheet.groupText[0] == '1' || sheet.groupText[0] == '3';
}

}  // namespace

// ---- the table ----

bool GMFreeRide::IsPassengerMissionActor(uint32_t typeCode) {
    return PassengerMissionKindOfCode(typeCode) != kPassengerKindNone;
}

// Callers must test for null: the kind comes from the actor or from missionKind, which is
// kPassengerKindNone between missions.
const PassengerMissionInfo* GMFreeRide::MissionInfo(int32_t kind) {
    for (const PassengerMissionInfo& info : kMissionTable) {
        if (info.kind == kind) {
            return &info;
        }
    }
    return nullptr;
}

int32_t GMFreeRide::MissionKindOfName(const char* hudName) {
    for (const PassengerMissionInfo& info : kMissionTable) {
        if (hudName && strcmp(info.hudName, hudName) == 0) {
            return info.kind;
        }
    }
    return kPassengerKindNone;
}

// ---- the actors ----

void GMFreeRide::CollectMissionActors() {
    // Only the count is reset. Entries beyond it may hold old pointers, so readers must stop at
    // missionActorCount.
    missionActorCount = 0;
    GServiceScenaric& scenaric = GetScenaricService();
    for (int32_t i = 0; i < scenaric.passengerMissionCount; ++i) {
        ExtraChallenge* actor = scenaric.GetPassengerMission(i);
        if (!actor) {
            continue;
        }
        // Tested after the null check, so empty entries take no place and the warning comes only
        // when a real actor would be dropped. The break keeps it to one line per collection.
        if (missionActorCount >= kFreeRideMissionActors) {
            QV_LOG_WARN(g_gameLibrary, "GMFreeRide: %d passenger missions, the first %d are kept",
                        scenaric.passengerMissionCount, kFreeRideMissionActors);
            break;
        }
        // Done missions are listed too, because a search with all set must find them; they are
        // just not given to the mode's actors.
        missionActors[missionActorCount++] = actor;
        if (!scenaric.missionsDisabled && !IsMissionDone(*actor)) {
            actors.AddObject(actor);  // active: the mode's actors run it
        }
    }
}

ExtraChallenge* GMFreeRide::FindNearestMissionActor(const qvMathVec& position, bool all) const {
    const float reach = GetScenaricService().missionDetectionDistance;
    // Distances are compared squared, which saves the root. With a reach of 10 the limit starts at
    // 100: an actor 6 away gives 36 and is taken, one exactly 10 away gives 100 and is not. On a
    // tie the earlier actor in the list stays.
    float nearest = reach * reach;
    ExtraChallenge* found = nullptr;
    for (int32_t i = 0; i < missionActorCount; ++i) {
        ExtraChallenge* actor = missionActors[i];
        if (!all && IsMissionDone(*actor)) {
            continue;
        }
        const qvMathVec at = actor->GetWorldMatrix().row[3];
        const float dx = at.x - position.x;
        const float dy = at.y - position.y;
        const float dz = at.z - position.z;
        const float dw = at.w - position.w;
        const float squared = dx * dx + dy * dy + dz * dz + dw * dw;
        if (squared < nearest) {
            nearest = squared;
            found = actor;
        }
    }
    return found;
}

// A mission the player runs keeps its actor current until it ends.
void GMFreeRide::StepMissions() {
    if (GetScenaricService().IsStateActive()) {
        return;  // the tutorial runs
    }
    const World* world = CurrentWorld();
    const CarState* car = PlayerCar();
    // currentMission is set from the moment a mission is proposed, refused ones included, so the
    // actor cannot change under its own cut-scene.
    if (!car || (world && world->currentMission)) {
        return;
    }
    ExtraChallenge* nearest = FindNearestMissionActor(PlayerCarWorldPosition(*car), false);
    if (!nearest) {
        if (missionObject) {
            ForgetMissionActor();
        }
        // With no actor in reach the failure memory is cleared, so a later failure of the same
        // actor is logged again.
        missionRetry = nullptr;
        return;
    }
    // The marker and car are made only when the nearest actor changes. After a failure
    // missionObject is null, so this holds again at the next step and the actor is retried.
    if (nearest != missionObject) {
        MakeMissionCurrent(nearest);
    }
}

bool GMFreeRide::MakeMissionCurrent(ExtraChallenge* actor) {
    const PassengerMissionInfo* info = MissionInfo(actor->Kind());
    // A kind missing from the table stops here before anything is prepared. PreparePassenger gives
    // up the previous mission's car, and the old marker goes right after, so the two never outlive
    // a change of actor.
    bool made = info && PreparePassenger(*actor);
    DestroyMissionMarker();
    if (made) {
        auto* marker = static_cast<SCMissionMarker*>(SCObjectCreate(kSCTypeMissionMarker, nullptr));
        if (marker && !actors.AddObject(marker)) {
            // The actors did not take the marker, so it is destroyed here; nothing else would hold
            // it.
            SCObjectDestroy(marker);
            marker = nullptr;
        }
        if (marker) {
            marker->markerKind = info->markerKind;
            marker->SetMatrix(actor->GetWorldMatrix(), true);
            missionMarker = marker;
        }
        made = marker != nullptr;
    }
    if (!made) {
        // Retries come at each step, so only the first failure in a row for an actor is logged.
        if (missionRetry != actor) {
            QV_LOG_WARN(g_gameLibrary, "GMFreeRide: the mission %s could not be offered (its marker or car)",
                        actor->name ? actor->name : "");
        }
        missionRetry = actor;
        // The previous actor's car and marker are already gone, so it cannot stay current either.
        // This also clears the mechanics' target and releases whatever was prepared for the new
        // actor.
        ForgetMissionActor();
        return false;
    }
    missionRetry = nullptr;
    missionObject = actor;
    if (mech) {
        mech->target.missionObject = actor;  // the mechanics propose it
    }
    return true;
}

// The marker is the mode's own object (no template behind it): it leaves the actors and is destroyed.
void GMFreeRide::DestroyMissionMarker() {
    if (!missionMarker) {
        return;
    }
    // Removed from the actors before it is destroyed, otherwise they would keep a pointer to a
    // dead object.
    actors.RemoveObject(missionMarker);
    SCObjectDestroy(missionMarker);
    missionMarker = nullptr;
}

void GMFreeRide::ForgetMissionActor() {
    missionObject = nullptr;
    if (mech) {
        mech->target.missionObject = nullptr;
    }
    ReleaseMission();
}

// The passenger avatar waits for the scenaric avatar bank: only a convoy's car is made.
bool GMFreeRide::PreparePassenger(ExtraChallenge& actor) {
    // Must come before missionKind changes: ReleaseMission looks at the old kind to decide whether
    // there is a convoy car to give back, and CreateConvoyCar would overwrite the pointer.
    ReleaseMission();
    missionKind = actor.Kind();
    if (missionKind == kPassengerKindConvoy && !CreateConvoyCar(actor)) {
        missionKind = kPassengerKindNone;
        return false;
    }
    return true;
}

bool GMFreeRide::CreateConvoyCar(const ExtraChallenge& actor) {
    CarCreateRequest request;
    request.transform = actor.GetWorldMatrix();
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    // The reverse of PlayerCarWorldPosition: an actor at x 1025 with the origin at x 1000 places
    // the car at 25.
    request.transform.row[3].x -= origin.x;  // the cars live near the world origin
    request.transform.row[3].y -= origin.y;
    request.transform.row[3].z -= origin.z;
    request.hasTransform = 1;
    convoyCar = GetCarStateService().CreateCar(actor.ConvoyCarId(), -1, -1, 0, false, 0, false, &request,
                                               kCarCreateParked, -1, true);
    return convoyCar != nullptr;
}

void GMFreeRide::ReleaseMission() {
    // The car is given back only while the kind still says convoy, so missionKind and convoyCar
    // must be changed together. Calling this twice does no harm, as both are reset below.
    if (missionKind == kPassengerKindConvoy && convoyCar) {
        GetCarStateService().ReleaseCarState(convoyCar, false);
    }
    convoyCar = nullptr;
    missionKind = kPassengerKindNone;
}

// The convoy's car drives where its mission object leads.
void GMFreeRide::FollowConvoy() {
    if (!missionObject || missionObject->Kind() != kPassengerKindConvoy || !convoyCar) {
        return;
    }
    qvPhysVehicle* vehicle = convoyCar->GetPhysVehicle();
    if (!vehicle) {
        return;
    }
    const qvMathMatrix target = missionObject->GetWorldMatrix();
    GServicePhysics& physics = GetPhysicsService();
    qvSysMutexLock hold(physics.lock);
    vehicle->RequestTransform(target, 0);
}

// ---- proposing a mission ----

bool GMFreeRide::MissionRefusal(const ExtraChallenge& actor, uint64_t messages[2]) const {
    // Cleared first, so an accepted mission, or a refusal without a text, leaves 0 in both places
    // and no text from an earlier proposal.
    messages[0] = 0;
    messages[1] = 0;
    const int32_t kind = actor.Kind();
    // A convoy brings its own car and takes no seat in the player's, so none of the tests below
    // apply.
    if (kind == kPassengerKindConvoy) {
        return false;
    }
    const uint8_t* row = PlayerVehicleRow();
    const GServiceDatabase& db = GetDatabaseService();
    // The car itself is judged before the seat and the fare, so an unsuitable car gives the same
    // two texts for each remaining kind.
    if (row && (db.IsCarOfClass(row) || db.IsCarOfBrand(row) || ClassRefusesPassenger(row))) {
        messages[0] = kMissionRefusedCar;
        messages[1] = kMissionRefusedCarSecond;
        return true;
    }
    const CarState* car = PlayerCar();
    // A taken seat refuses the shop girl whatever her wish. The wish only chooses the text: 1 and
    // 2 give the car text, 3 the seat text, another value none.
    if (kind == kPassengerKindShopGirl && car && car->passengerAvatar) {  // the passenger seat is taken
        if (actor.seatWish == kSeatWishFirst || actor.seatWish == kSeatWishSecond) {
            messages[0] = kMissionRefusedCar;
        } else if (actor.seatWish == kSeatWishThird) {
            messages[0] = kMissionRefusedSeat;
        }
        return true;
    }
    if (kind == kPassengerKindTransporter) {
        CPlayerData* player = GetPlayerDataService().GetPlayer();
        const int64_t fare = actor.values[0];
        // The player must own at least the fare: with a fare of 500, 500 is enough and 499 is
        // refused. This refusal sets no text, and a missing player counts as one.
        return !player || player->GetPlayerRecord()->GetMoney() < fare;
    }
    return false;
}

void GMFreeRide::StartMission() {
    ExtraChallenge* actor = missionObject;
    if (missionIntro || !actor) {
        return;  // a mission's cut-scene is on
    }
    const PassengerMissionInfo* info = MissionInfo(actor->Kind());
    // Also fills missionMessages, which the box reads later, when a cut-scene with the "sgfe" cue
    // is about to end.
    const bool accepted = !MissionRefusal(*actor, missionMessages);
    if (CPlayerMissionStates* states = MissionStates()) {
        states->SetStage(actor->missionIndex, kMissionStateOffered);  // the player data is marked changed
    }
    World* world = CurrentWorld();
    if (world) {
        // Set for a refusal as well, to keep StepMissions from changing the actor while the
        // refusal plays; EndMission clears it, or the branch below when there is no cut-scene.
        world->currentMission = actor;
    }
    char name[kCinematicNameBuffer];
    // An accepted transporter looks for "C_INTRO_TRANS" and its loop "C_INTRO_TRANS_L", a refused
    // one for "C_REFUSE_TRANS" without a loop.
    snprintf(name, sizeof name, accepted ? "C_INTRO_%s" : "C_REFUSE_%s", info ? info->cinematicSuffix : "");
    missionIntro = FindMissionCinematic(name);
    missionLoop = nullptr;
    if (accepted && info && info->hasLoop) {
        char loop[kCinematicNameBuffer];
        const int written = snprintf(loop, sizeof loop, "%s_L", name);
        // snprintf returns the length the full name needs, so a value of the buffer's size or more
        // means the name was cut.
        if (written >= 0 && written < static_cast<int>(sizeof loop)) {  // a cut name would find another
            missionLoop = FindMissionCinematic(loop);
        }
    }
    missionAccepted = accepted;
    // No cut-scene means no event will follow, so the outcome is settled here: an accepted mission
    // raises the transition flag, a refused one frees currentMission for the next step.
    if (!missionIntro) {
        if (accepted) {
            transitionFlags |= kFreeRideEnterSpotFlag;  // the mission starts at once
        } else if (world) {
            world->currentMission = nullptr;
        }
        return;
    }
    SetPlayerCarParked(true);
    missionIntro->listener = this;
    missionIntro->skippable = true;
    missionIntro->hidden = false;
    if (missionLoop) {
        missionLoop->listener = this;
        // The loop follows the intro, so the intro's finish event leaves an accepted mission
        // waiting instead of starting it.
        missionIntro->followUp = missionLoop;
    }
    // The cut-scene starts only from this fade's end callback, half a second later. Its started
    // event then runs the fade back in.
    fade.flags = kMngFadeRunning;
    fade.duration = kFreeRideMissionFadeSeconds;
    fade.elapsed = 0.0f;
    fade.SetEndCallback(&GMFreeRide::PlayMissionIntro, this, 0);
}

void GMFreeRide::PlayMissionIntro(void* mode, int32_t) {
    auto* self = static_cast<GMFreeRide*>(mode);
    // The callback is taken off before playing, because the same fade object is used again for the
    // fade-in, whose end would otherwise start the intro a second time.
    self->fade.SetEndCallback(nullptr, nullptr, 0);
    // Tested again because a cut-scene event may have cleared the intro during the fade.
    if (self->missionIntro) {
        self->missionIntro->PlayFrom(0);
    }
}

// Works in two ways. Normally it drops the mission: camera back, marker hidden, car released,
// target and currentMission cleared. With missionEntering set it keeps the actor and its car,
// confirms the mission as current and raises the flags of a mission entering its run. Either way
// the police pursuit is reset.
void GMFreeRide::EndMission() {
    World* world = CurrentWorld();
    if (!missionEntering) {
        HandCameraBack();
        if (missionMarker) {
            missionMarker->flags &= ~kSCEntityVisible;
        }
        ReleaseMission();
        // With missionObject and currentMission both null, the next step may offer the same actor
        // again if it is still near and not done.
        missionObject = nullptr;
        if (mech) {
            mech->target.missionObject = nullptr;
        }
        if (world) {
            world->currentMission = nullptr;
        }
    } else {
        if (world) {
            world->currentMission = missionObject;
        }
        transitionFlags |= kFreeRideMissionFlags;
        missionEntering = false;
    }
    missionAccepted = false;
    AiCopMng& police = GetAiCopMng();
    police.ResetPursuit();
    police.chase = false;
}

// ---- the spot entry ----

void GMFreeRide::PrepareSpotEntrySetup() {
    RaceSetupRecord& setup = GetRaceSetupRecord();
    // Only ever raised: a count of 1 becomes 2, a count of 5 stays. The opponent's place written
    // below is thus always within the count.
    if (setup.participantCount < 2) {
        setup.participantCount = 2;  // the player and the opponent at least
    }
    // Both source arrays hold three values, so kRaceSetupValues must not grow beyond 3 without
    // them.
    for (int32_t i = 0; i < kRaceSetupValues; ++i) {
        setup.values[i] = kSpotEntrySetup[i];
    }
    setup.participants[0].flag = 1;
    RaceSetupParticipant& opponent = setup.participants[1];
    snprintf(opponent.name, sizeof opponent.name, "%s", kSpotEntryOpponentName);
    opponent.flag = 0;
    for (int32_t i = 0; i < kRaceSetupValues; ++i) {
        opponent.values[i] = kSpotEntryOpponentValues[i];
    }
}

void GMFreeRide::StartSpotEntry() {
    if (SpotCommandsBlocked()) {
        return;
    }
    if (const CarUpdateHooks& hooks = GetCarUpdateHooks(); hooks.resetSpeedSampling) {
        hooks.resetSpeedSampling();
    }
    const CarState* car = PlayerCar();
    if (car && car->aiIdle) {
        return;  // the car is held for a cut-scene
    }
    // The race set-up is overwritten only when the mechanics accept the target; a failed entry
    // leaves it as it was.
    if (mech && mech->EnterTarget()) {
        PrepareSpotEntrySetup();
    }
    // Done whether or not the target was entered; only the earlier returns leave an open chat
    // input alone.
    if (MngChatPopup* popup = ChatPopupInstance(); popup && popup->inputOpen) {
        popup->Close();
        popup->inputOpen = false;
    }
}

void GMFreeRide::EnterSpotWithCinematic() {
    if (!mech || !mech->HasTarget()) {
        return;
    }
    const CGameMechTarget& target = mech->target;
    // A cut-scene found by an earlier call and not yet finished is kept, with the spot stored for
    // it.
    if (!entryCinematic) {
        const CPlayerData* player = GetPlayerDataService().GetPlayer();
        // Only houses need to be owned; for other kinds this is true without asking the player
        // data. A house the player does not own is entered without a cut-scene, and so is a
        // challenge spot.
        const bool owned = target.kind != kSpotHouse || (player && player->HasItem(target.spot->id));
        if (target.kind != kSpotChallenge && owned) {
            for (const char* name : kEntryCinematicNames) {
                entryCinematic = static_cast<SCCinematic*>(CSpot::FindCinematic(target.spotRecord, name, nullptr));
                if (entryCinematic) {
                    break;
                }
            }
        }
        if (entryCinematic) {
            entryCinematic->listener = this;
            entrySpot = target.spot;
            const qvMathVec& at = target.spot->position;
            // The world's reference frame moves to the spot before its cut-scene plays there.
            GetWorldService().SetReferenceFrame(qvMathVec{at.x, at.y, at.z, 1.0f});
        }
    }
    // With nothing to play, no finish event would come, so the spot is entered at once.
    if (!entryCinematic) {
        transitionFlags |= kFreeRideEnterSpotFlag;
        EnterSpot(*target.spot, true);
        return;
    }
    entryCamera = GetCameraService().GetCurrentCamera();
    MngSpots::enteringSpot = 1;
    fade.flags = kMngFadeRunning;
    fade.duration = kFreeRideMissionFadeSeconds;
    fade.elapsed = 0.0f;
    // As with the mission intro, playing waits for the end of the fade. The spot itself is entered
    // only when the finish event arrives.
    fade.SetEndCallback(&GMFreeRide::PlayEntryCinematic, this, 0);
}

void GMFreeRide::PlayEntryCinematic(void* mode, int32_t) {
    auto* self = static_cast<GMFreeRide*>(mode);
    // Cleared first for the same reason as in PlayMissionIntro: the fade-in shares this fade
    // object.
    self->fade.SetEndCallback(nullptr, nullptr, 0);
    if (self->entryCinematic) {
        self->entryCinematic->PlayFrom(0);
    }
}

// ---- the cut-scenes' events ----

void GMFreeRide::ShowShopGirlBox(int32_t kind, uint64_t first, uint64_t second, const char* clip) {
    const PassengerMissionInfo* info = MissionInfo(kind);
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName("GENERAL");
    // Without the movie, or for a kind outside the table, the box is not shown at all.
    if (!movie || !info) {
        return;
    }
    MngFlashLocalize* localize = MngFlashLocalize::Get();
    // Held to the end of the method, so the type, visibility, texts and label change under one
    // lock.
    qvSysMutexLock hold(flash.flashLock);
    qvFlashSetVariableString(movie, "/:CurrentSpotType", info->hudName);
    qvFlashClipHandle box;
    if (qvFlashGetTarget(&box, movie, "/sgirl")) {
        qvFlashClipSetFlag(box, kFlashPropVisible, true);
    }
    if (localize) {
        localize->SetVariableText(movie, "/:MsgShopGirl", first, kNoLocalizeArguments);
        localize->SetVariableText(movie, "/:MsgShopGirl2", second, kNoLocalizeArguments);
    }
    // Despite its name, clip is the frame label that "/msgCinematik" goes to, "sgirl" or
    // "extra_q".
    qvFlashGotoLabel(movie, clip, "/msgCinematik", true);
}

void GMFreeRide::OnMissionCinematicEvent(int32_t event, SCCinematic* cinematic) {
    // Worked out up front, because the branches below clear missionIntro.
    const bool intro = cinematic == missionIntro;
    if (event == kCinematicEventFinished) {
        if (cinematic == entryCinematic) {
            // Both members are cleared before EnterSpot, so the entry is used once and a repeated
            // finish event finds nothing to enter.
            entryCinematic = nullptr;
            const CSpot* spot = entrySpot;
            entrySpot = nullptr;
            if (spot) {
                EnterSpot(*spot, true);
            }
        } else if (intro) {
            missionIntro = nullptr;
            // Three outcomes: a refusal ends the mission, an accepted intro without a loop starts
            // it through the transition flag, and one with a loop does nothing here.
            if (!missionAccepted) {
                EndMission();  // a refusal ends the mission
            } else if (!missionLoop) {
                if (World* world = CurrentWorld()) {
                    world->currentMission = missionObject;
                }
                transitionFlags |= kFreeRideEnterSpotFlag;
            }
        }
        return;
    }
    if (event == kCinematicEventStarted) {
        // During the descent from the map the fade is left alone.
        if ((intro || cinematic == entryCinematic) && !mapReturnRunning) {
            fade.flags = kMngFadeRunning | kMngFadeIn;
            fade.duration = kFreeRideCinematicFadeIn;
            fade.elapsed = 0.0f;
        }
        if (intro && missionMarker) {
            missionMarker->flags &= ~kSCEntityVisible;
        }
        return;
    }
    if (event == kCinematicEventAboutToEnd) {
        // A skipped cut-scene still shows its box as long as a mission marker exists; without one
        // the box is dropped.
        if (!(cinematic->skipped) || missionMarker) {
            const uint32_t cue = CueOf(cinematic->name);
            if (cue == kCueShopGirlBox) {
                // The "sgfe" cue shows the refusal texts stored at the proposal, for the current
                // mission's kind.
                ShowShopGirlBox(missionKind, missionMessages[0], missionMessages[1], "sgirl");
            } else if (cue == kCueKindBox && strlen(cinematic->name) > kCueKindOffset) {
                const int32_t kind = MissionKindOfName(cinematic->name + kCueKindOffset);
                // Indexed by the kind's distance from the shop girl's, so the order must follow
                // the kind numbers, and a new kind needs an entry here.
                static constexpr uint64_t kFirstTexts[] = {kMissionTextShopGirl, kMissionTextHiker,
                                                           kMissionTextTransporter, kMissionTextConvoy};
                if (kind != kPassengerKindNone) {
                    const bool extra = kind == kPassengerKindConvoy || kind == kPassengerKindTransporter;
                    ShowShopGirlBox(kind, kFirstTexts[kind - kPassengerKindShopGirl], kMissionTextSecond,
                                    extra ? "extra_q" : "sgirl");
                }
            }
        }
        return;
    }
    // Reached by any event other than finished, started or about to end. The intro is then over
    // without a finish, so the mission is ended, unless it is already entering its run.
    if (intro) {
        missionIntro = nullptr;
        if (!missionEntering) {
            EndMission();
        }
    }
}
