/*
 * Owns the scenario data of the open world and the figures seated in its cars. Init installs the
 * fixed banks, numbers the passenger missions found in them and loads the avatar bank; Start then
 * sets the player's hidden figure aside, Stop lets figures and car go, and Term unloads the banks.
 * Bank loads made here pass through ListBank, which puts the bank in the shared list that name
 * searches walk. Cars and the player's save are reached through hooks that may be unset, so the
 * methods using them test each one before calling it.
 */
#include "scenaric/GServiceScenaric.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "qvAnim/qvAnimLibrary.h"
#include "qvCinematic/qvCinematicLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderInstance.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"
#include "scenaric/Entity.h"
#include "scenaric/ExtraChallenge.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCAvatar.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SectorActors.h"

GServiceScenaric& GetScenaricService() {
    static GServiceScenaric service;
    return service;
}

namespace {
GScenaricTutorialStatePublisher g_tutorialStatePublisher = nullptr;
GScenaricWorldFrameHook g_worldFrameHook = nullptr;
int32_t ReadTutorialState() { return GetScenaricService().tutorialState; }

// The game modes the countdown runs in.
constexpr int32_t kCountdownModeA = 1;
constexpr int32_t kCountdownModeB = 5;

// The world's fixed banks, installed at Init in this order.
struct FixedBank {
    const char* folder;
    const char* name;
    SCBank GServiceScenaric::*bank;
};
constexpr FixedBank kFixedBanks[] = {
    {"Scenarics\\Missions", "scworld", &GServiceScenaric::worldBank},
    {"Scenarics\\Missions\\packs", "pack_cinematiks", &GServiceScenaric::cinematicsBank},
    {"Scenarics\\Missions", "extrachallenges", &GServiceScenaric::extraChallengesBank},
    {"Scenarics\\pedestrian", "scenaric_pedestrian", &GServiceScenaric::pedestrianBank},
    {"Scenarics\\Packs", "aircrafts", &GServiceScenaric::aircraftBank},
    {"Scenarics\\Packs", "boats", &GServiceScenaric::boatBank},
    {"Scenarics", "world_aircrafts", &GServiceScenaric::worldAircraftBank},
    {"Scenarics", "world_boats", &GServiceScenaric::worldBoatBank},
    {"Scenarics\\Packs", "pack_spots", &GServiceScenaric::spotsBank},
};
}  // namespace

void GServiceScenaric::SetWorldFrameHook(GScenaricWorldFrameHook hook) { g_worldFrameHook = hook; }

// Without an application the mode counts as 0, which is neither countdown mode, so the countdown
// holds while the other steps still run.
void GServiceScenaric::Update(float dt, float t) {
    const GApplication* app = GetApplication();
    const int32_t mode = app != nullptr ? app->currentModeId : 0;
    // A negative countdown is not running and is left alone. The clamp makes a finished one rest
    // at exactly 0: with 0.01 left and a dt of 0.03 it becomes 0, not -0.02, which would read as
    // not running.
    if (countdown >= 0.0f && (mode == kCountdownModeA || mode == kCountdownModeB)) {
        countdown = std::max(0.0f, countdown - dt);
    }
    UpdatePlayerRecord(dt);
    avatarBank.Update(dt, t);
    if (g_worldFrameHook != nullptr) {
        g_worldFrameHook(dt);
    }
}

// Just stores the publisher. Init hands it the reader function and Term hands it null, so it has
// to be set before Init to receive the reader.
void GServiceScenaric::SetTutorialStatePublisher(GScenaricTutorialStatePublisher publisher) {
    g_tutorialStatePublisher = publisher;
}

bool GServiceScenaric::Init(GApplication* app) {
    if (!GService::Init(app)) {
        return false;
    }
    if (g_tutorialStatePublisher) {
        g_tutorialStatePublisher(&ReadTutorialState);
    }
    // The animation and cut-scene libraries report through the application's log.
    qvAnimGetLibrary().logChannel = g_qvLogApplicationChannel;
    qvCinematicGetLibrary().logChannel = g_qvLogApplicationChannel;
    qvAnimGetLibrary().Init();
    initTime = qvSysTickCount();
    // Each table row names a member bank through a pointer to member; Term walks the same table to
    // unload them, so a row added there is covered at both ends.
    for (const FixedBank& fixed : kFixedBanks) {
        InstallBank(fixed.folder, fixed.name, this->*fixed.bank);
    }
    extraChallengeCineSlot.LoadExtraChallengesCine(kSCBankSlotIntro);
    // Counts the objects of the extra-challenge bank, so it has to follow the install loop.
    NumberPassengerMissions();
    ikOffsets.Build();
    woosh.Init(WooshTuning{});
    avatarBank.Load();
    return true;
}

void GServiceScenaric::Start() {
    GService::Start();
    // The player's figure waits out of sight until it is seated in a car.
    if (!avatarBank.HasPlayerAvatar()) {
        if (SCAvatarBase* figure = avatarBank.AcquirePlaced(kSCAvatarKindPlayer, kSCAvatarNoKey)) {
            figure->ChangeVisibility(false);
        }
    }
}

void GServiceScenaric::Draw() { avatarBank.Draw(); }

// Null when there is no player figure or when it is not a driver.
SCAvatarDriver* GServiceScenaric::GetPlayerDriver() const {
    SCAvatarBase* figure = avatarBank.FindPlayerAvatar();
    return figure ? figure->AsDriver() : nullptr;
}

// Indices run over the missions alone: a bank holding a shopping girl, a marker and a convoy gives
// 0 to the girl and 1 to the convoy. They index the player's mission states, so the bank's order
// has to stay in step with the save.
void GServiceScenaric::NumberPassengerMissions() {
    passengerMissionCount = 0;
    for (int32_t i = 0; i < extraChallengesBank.GetObjectCount(); ++i) {
        Entity* object = extraChallengesBank.GetObject(i);
        if (GetPassengerMissionKind(object) != kPassengerKindNone) {
            static_cast<ExtraChallenge*>(object)->missionIndex = passengerMissionCount++;
        }
    }
}

namespace {

// The type code a passenger mission kind counts: 0 for a kind that is none of the four.
uint32_t PassengerMissionCode(int32_t kind) {
    switch (kind) {
        case kPassengerKindShopGirl: return SCTypeCode("SHOG");
        case kPassengerKindHitchHiker: return SCTypeCode("HIHI");
        case kPassengerKindTransporter: return SCTypeCode("TRAN");
        case kPassengerKindConvoy: return SCTypeCode("CVOY");
        default: return 0;
    }
}

// Bit 4 of the high byte of the player's mission state.
constexpr uint16_t kMissionStateDone = 0x1000;

// Anything that is not a numbered mission, and any mission while the state hook is unset, counts
// as not done. The other bits do not matter: 0x1003 is done, 0x0FFF is not.
bool IsPassengerMissionDone(const Entity* object) {
    const auto* mission = dynamic_cast<const ExtraChallenge*>(object);
    const SCPlayerHooks& player = SCGetHooks().player;
    return mission != nullptr && mission->missionIndex >= 0 && player.missionState != nullptr &&
           (player.missionState(mission->missionIndex) & kMissionStateDone) != 0;
}

}  // namespace

int32_t GServiceScenaric::CountPassengerMissions(int32_t kind) const {
    const uint32_t code = PassengerMissionCode(kind);
    int32_t count = 0;
    for (int32_t i = 0; i < extraChallengesBank.GetObjectCount(); ++i) {
        const Entity* object = extraChallengesBank.GetObject(i);
        count += object != nullptr && object->GetTypeCode() == code ? 1 : 0;
    }
    return count;
}

int32_t GServiceScenaric::CountPassengerMissionsDone(int32_t kind) const {
    const uint32_t code = PassengerMissionCode(kind);
    int32_t count = 0;
    for (int32_t i = 0; i < extraChallengesBank.GetObjectCount(); ++i) {
        const Entity* object = extraChallengesBank.GetObject(i);
        count += object != nullptr && object->GetTypeCode() == code && IsPassengerMissionDone(object) ? 1 : 0;
    }
    return count;
}

// Walks the kinds from 16 to 19 and scans the bank once for each, so the kind constants must stay
// consecutive with the shopping girl first and the convoy last.
int32_t GServiceScenaric::CountAllPassengerMissions() const {
    int32_t count = 0;
    for (int32_t kind = kPassengerKindShopGirl; kind <= kPassengerKindConvoy; ++kind) {
        count += CountPassengerMissions(kind);
    }
    return count;
}

int32_t GServiceScenaric::CountAllPassengerMissionsDone() const {
    int32_t count = 0;
    for (int32_t kind = kPassengerKindShopGirl; kind <= kPassengerKindConvoy; ++kind) {
        count += CountPassengerMissionsDone(kind);
    }
    return count;
}

ExtraChallenge* GServiceScenaric::GetPassengerMission(int32_t n) const {
    for (int32_t i = 0; n >= 0 && i < extraChallengesBank.GetObjectCount(); ++i) {
        Entity* object = extraChallengesBank.GetObject(i);
        // n drops only when a mission is met, thanks to the order of the && terms. With n = 1, the
        // first mission takes it to 0 and the second is returned, the same object that has
        // missionIndex 1. A negative n ends the loop before it starts.
        if (GetPassengerMissionKind(object) != kPassengerKindNone && n-- == 0) {
            return static_cast<ExtraChallenge*>(object);
        }
    }
    return nullptr;
}

// Prefers the image the boot data already holds under the very path the disk load would use, and
// goes to the file otherwise. The data root is joined without a separator, so it must bring its
// own.
bool GServiceScenaric::InstallBank(const char* folder, const char* name, SCBank& bank, MngActor* owner, bool inPlace,
                                   qvMemHeap* allocator) {
    char path[kFileRequestPathSize];
    snprintf(path, sizeof path, "%s%s\\%s.bnk", GetFileService().GetDataRoot(), folder, name);
    uint32_t size = 0;
    const uint8_t* image = g_bootDatas != nullptr ? g_bootDatas->GetFile(path, &size) : nullptr;
    if (image != nullptr) {
        return LoadBankFromMemory(bank, image, size, owner, inPlace, allocator);
    }
    return LoadBank(bank, folder, name, owner, inPlace, allocator);
}

// The world bank stays out of the list, so FindObjectByName does not look in it. A bank already
// listed is not added twice when it loads again, and a full list does not stop the load: the
// bank's objects are just not found by name.
void GServiceScenaric::ListBank(SCBank& bank) {
    if (&bank == &worldBank) {
        return;
    }
    SCBankList& banks = GetSCBankList();
    if (!banks.Contains(&bank) && banks.Add(&bank) < 0) {
        QV_LOG_ERR(g_gameLibrary, "GServiceScenaric: the bank list is full, \"%s\" loads unlisted", bank.name);
    }
}

bool GServiceScenaric::LoadBank(SCBank& bank, const char* folder, const char* name, MngActor* owner, bool inPlace,
                                qvMemHeap* allocator) {
    char path[kFileRequestPathSize];
    const char* root = GetFileService().GetDataRoot();
    // A null folder means the bank lies directly under the data root.
    if (folder != nullptr) {
        snprintf(path, sizeof path, "%s%s\\%s.bnk", root, folder, name);
    } else {
        snprintf(path, sizeof path, "%s%s.bnk", root, name);
    }
    ListBank(bank);
    bank.Load(path, 0, allocator, 0, owner, inPlace);
    bank.Finish();
    return true;
}

bool GServiceScenaric::LoadBankFromMemory(SCBank& bank, const uint8_t* image, uint32_t size, MngActor* owner,
                                          bool inPlace, qvMemHeap* allocator) {
    ListBank(bank);
    bank.LoadFromMemory(image, size, 0, allocator, 0, owner, inPlace);
    return true;
}

// The allocator goes to the matching cinematics, not to the load of the bank itself.
SCCinematic* GServiceScenaric::LoadCinematicBank(SCBank& bank, const char* folder, const char* name,
                                                const char* cinematicName, qvMemHeap* allocator, MngActor* owner) {
    LoadBank(bank, folder, name, owner, true);
    return TakeCinematics(bank, cinematicName, allocator, owner);
}

// Sets the heap of each cinematic with that exact name and answers the last one; a null name
// matches nothing and gives null. A null owner leaves the owner they already have.
SCCinematic* GServiceScenaric::TakeCinematics(const SCBank& bank, const char* cinematicName, qvMemHeap* allocator,
                                              MngActor* owner) {
    SCCinematic* last = nullptr;
    for (int32_t i = 0; cinematicName != nullptr && i < bank.GetCinematicCount(); ++i) {
        SCCinematic* cinematic = bank.GetCinematic(i);
        if (strcmp(cinematic->name, cinematicName) != 0) {
            continue;
        }
        cinematic->cinematicHeap = allocator;
        if (owner != nullptr) {
            cinematic->owner = owner;
        }
        last = cinematic;
    }
    return last;
}

void GServiceScenaric::UnloadBank(SCBank& bank) {
    // Instances share their template's name, header and data, so they have to go before the bank
    // that holds these.
    SectorActors::DestroyInstancesOf(bank);
    bank.Unload();
    if (&bank != &worldBank) {
        GetSCBankList().Remove(&bank);
    }
}

// The image is freed after the unload because templates point into it. Clearing the caller's
// pointer makes a second call skip the free.
void GServiceScenaric::UnloadBank(SCBank& bank, uint8_t*& image) {
    UnloadBank(bank);
    if (image != nullptr) {
        qvMemFree(image);
        image = nullptr;
    }
}

// The first match wins, by list slot and then by object order, so when two banks hold the same
// name the one in the lower slot hides the other. The comparison is case-sensitive.
Entity* GServiceScenaric::FindObjectByName(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    const SCBankList& banks = GetSCBankList();
    for (int32_t slot = 0; slot < banks.GetCount(); ++slot) {
        const SCBank* bank = banks.GetSlot(slot);
        for (int32_t i = 0; i < bank->GetObjectCount(); ++i) {
            Entity* object = bank->GetObject(i);
            if (object != nullptr && object->name != nullptr && strcmp(object->name, name) == 0) {
                return object;
            }
        }
    }
    return nullptr;
}

void GServiceScenaric::SetPlayerCarState(SCPlayerRecord& record, CarState* car) {
    if (record.car == car) {
        return;
    }
    const SCCarHooks& cars = SCGetHooks().cars;
    // The hook gets the old car and the new one while the record still holds the old. If it
    // refuses a new car, the record keeps the previous one.
    const bool told = cars.bindPlayerCar != nullptr && cars.bindPlayerCar(record.car, car);
    // Without the car-state service no car is bound; a car let go still leaves the record, which would
    // otherwise keep a car that is being released.
    if (told || car == nullptr) {
        record.car = car;
    }
}

namespace {

// A car of the traffic brand whose row is not of the class takes no figure.
bool RefusesFigures(const CarState* car) {
    const SCCarHooks& hooks = SCGetHooks().cars;
    GServiceDatabase& database = GetDatabaseService();
    const uint8_t* row = database.FindVehicle(hooks.databaseId ? hooks.databaseId(car) : -1);
    return row && !database.IsCarOfClass(row) && database.IsCarOfBrand(row);
}

}  // namespace

// Every refusal comes before the first change, so a false answer leaves car and figure as they
// were. On success both sides are linked, the car to the figure and the figure to the car, and a
// hidden figure such as the player's waiting one is shown.
bool GServiceScenaric::SeatDriverInCar(CarState* car, SCAvatarDriver* avatar) {
    const SCCarHooks& hooks = SCGetHooks().cars;
    if (!car || !avatar || !hooks.setDriverAvatar) {
        return false;
    }
    if (RefusesFigures(car)) {
        return false;
    }
    hooks.setDriverAvatar(car, avatar);
    avatar->SetSeated(true);
    avatar->SetCar(car);
    if (!avatar->IsShown()) {
        avatar->ChangeVisibility(true);
    }
    return true;
}

bool GServiceScenaric::RemoveDriverAvatar(CarState* car) {
    const SCCarHooks& hooks = SCGetHooks().cars;
    // The cast relies on the car holding the driver figure that SeatDriverInCar gave it.
    auto* driver = car && hooks.driverAvatar ? static_cast<SCAvatarDriver*>(hooks.driverAvatar(car)) : nullptr;
    // A null car, an unset hook or an empty seat leaves nothing to remove, which counts as
    // success.
    if (!driver) {
        return true;
    }
    if (!hooks.setDriverAvatar) {
        return false;
    }
    hooks.setDriverAvatar(car, nullptr);
    driver->SetCar(nullptr);
    driver->SetSeated(false);
    // The player's figure goes back to waiting out of sight, as Start left it; other drivers keep
    // their visibility.
    if (driver->GetKind() == kSCAvatarKindPlayer) {
        driver->ChangeVisibility(false);
    }
    return true;
}

bool GServiceScenaric::SeatPassengerInCar(CarState* car, SCAvatar* avatar) {
    const SCCarHooks& hooks = SCGetHooks().cars;
    if (!car || !avatar || !hooks.setPassengerAvatar || RefusesFigures(car)) {
        return false;
    }
    avatar->SetCar(car);
    hooks.setPassengerAvatar(car, avatar);
    avatar->SetSeatMode(kSCSeatPassenger);
    return true;
}

// Unlike the driver's removal, this frees the figure even when the car hook is unset.
bool GServiceScenaric::RemovePassengerFromCar(CarState* car, SCAvatar* avatar) {
    if (!car || !avatar) {
        return false;
    }
    const SCCarHooks& hooks = SCGetHooks().cars;
    avatar->SetCar(nullptr);
    if (hooks.setPassengerAvatar) {
        hooks.setPassengerAvatar(car, nullptr);
    }
    avatar->SetSeatMode(kSCSeatFree);
    return true;
}

void GServiceScenaric::ReseatOccupants() {
    for (int32_t i = 0; i < kSCAvatarBankSlots; ++i) {
        SCAvatarBase* figure = avatarBank.GetSlotInstance(i);
        SCAvatarDriver* driver = figure ? figure->AsDriver() : nullptr;
        // The car is kept in a local because RemoveDriverAvatar clears the driver's own pointer to
        // it. If the car now refuses figures, the driver stays out of it.
        if (CarState* car = driver ? driver->GetCar() : nullptr) {
            RemoveDriverAvatar(car);
            SeatDriverInCar(car, driver);
        }
    }
}

// Runs in every game mode, unlike the countdown.
void GServiceScenaric::UpdatePlayerRecord(float dt) {
    const SCPlayerHooks& player = SCGetHooks().player;
    if (player.addDrivingTime != nullptr) {
        player.addDrivingTime(static_cast<double>(dt));
    }
}

// The player's driver leaves its car before the figures are released, so the car does not keep a
// pointer to a released one. The car is cleared once more on the driver because RemoveDriverAvatar
// can return early without doing it.
void GServiceScenaric::Stop() {
    if (SCAvatarDriver* driver = GetPlayerDriver()) {
        if (CarState* car = driver->GetCar()) {
            RemoveDriverAvatar(car);
        }
        driver->SetCar(nullptr);
    }
    avatarBank.ReleaseAll();
    SetPlayerCarState(playerRecord, nullptr);
    countdown = kScenaricCountdownStopped;
}

// The published reader is withdrawn first. Placed figures are released before the avatar bank that
// supplies them is unloaded, and clearing missionPacksLoaded lets LoadMissionPacks install its
// banks again after another Init.
void GServiceScenaric::Term() {
    if (g_tutorialStatePublisher) {
        g_tutorialStatePublisher(nullptr);
    }
    woosh.Term();
    for (const FixedBank& fixed : kFixedBanks) {
        UnloadBank(this->*fixed.bank);
    }
    extraChallengeCineSlot.Unload();
    avatarBank.ReleaseAll();
    UnloadBank(avatarBank);
    UnloadBank(missionPackBankB);
    UnloadBank(missionPackBankA);
    missionPacksLoaded = false;
    countdown = kScenaricCountdownStopped;
    passengerMissionCount = 0;
    GService::Term();
}

// Gives null when the bank is empty or was not read, or when it has no pedestrian of that name.
Entity* GServiceScenaric::CreatePedestrian(const char* name, MngActor* manager) {
    if (name == nullptr || pedestrianBank.state == kSCBankEmpty || pedestrianBank.state == kSCBankNotRead) {
        return nullptr;
    }
    Entity* templ = pedestrianBank.FindObject(kSCTypePedestrian, name);
    return templ != nullptr ? MngActor::CreateObject(templ, manager, nullptr) : nullptr;
}

// Multiplies local matrices from the node up to, but not including, the root. For a root R with
// child A and grandchild B, asking for B gives B x A and 2, and asking for A gives A and 1. The
// root itself also answers 1 and a null node 0, both leaving `out` untouched.
int32_t GServiceScenaric::GetChainMatrix(const qvRenderInstanceNode* node, qvMathMatrix& out) {
    if (node == nullptr) {
        return 0;
    }
    if (node->parent == nullptr) {
        return 1;
    }
    out = node->local;
    int32_t count = 1;
    for (const qvRenderInstanceNode* ancestor = node->parent; ancestor->parent != nullptr; ancestor = ancestor->parent) {
        qvMathMatrix product;
        qvMathMatrixMultiply(product, out, ancestor->local);
        out = product;
        ++count;
    }
    return count;
}

void GServiceScenaric::LoadMissionPacks() {
    if (missionPacksLoaded) {
        return;
    }
    missionPacksLoaded = true;
    InstallBank("Scenarics\\Missions\\packs", "worldactors", missionPackBankA);
    InstallBank("Scenarics\\Packs", "worldlifeset", missionPackBankB);
}

// Packs the named entries together: names at slots 0 and 3 land in entries 0 and 1. Entries from
// `count` on keep their old content, so readers must stop at `count`. Once the target is full the
// remaining names are dropped, and a name too long for its field is cut but still terminated.
void GServiceScenaric::CopyNamedPositions(GScenaricPositionTable& target) const {
    target.count = 0;
    for (const GScenaricNamedPosition& named : namedPositions) {
        if (named.name[0] == '\0' || target.count >= kScenaricPositionTableSize) {
            continue;
        }
        GScenaricNamedPosition& entry = target.entries[target.count++];
        entry.position = named.position;
        snprintf(entry.name, sizeof entry.name, "%s", named.name);
    }
}

// Takes the first slot of either kind, so a replaceable slot is chosen ahead of a free one further
// on. The slot is not marked as taken: until the caller changes its kind, the next call returns it
// again.
GScenaricBankSlot* GServiceScenaric::FindFreeBankSlot() {
    for (GScenaricBankSlot& slot : bankSlots) {
        if (slot.kind == kScenaricBankSlotFree || slot.kind == kScenaricBankSlotReplaceable) {
            return &slot;
        }
    }
    return nullptr;
}

void GServiceScenaric::ResetPendingScenario() {
    // The reset comes first because it overwrites the whole request, including the pending mark
    // set next.
    pendingScenario = {};
    pendingScenario.pending = true;
}
