/*
 * Runs the police pressure on the player's car: wanted level, radio lines, road blocks, spawn
 * permissions, fines and the way to jail. Each frame Update refreshes the wanted counts in the
 * car's infringement record, announces what changed, then maintains the road block; the spawn
 * permissions answer from that state. Fines go through one shared fineRecord: ComputeFine fills
 * it, ChargeFine takes the money and the popup shows it, so the computation comes first. A fine
 * larger than the player's money can set jailPending, which a later Update turns into the jail
 * mode. Intercept holds back an action of a wanted player until OnPopupAnswer pays or cancels.
 */
#include "ai/AiCopMng.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/AiPool.h"
#include "ai/AiTrafficTemplates.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "audio/GSAudio.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceCarState.h"
#include "frame/GApplication.h"
#include "frame/GSTimer.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "player/GServicePlayerData.h"
#include "world/RoadNetwork.h"

// Null when the car service does not exist yet, so callers test the result before using the car.
CarState* AiCopPlayerCar() {
    GServiceCarState* cars = GetCarStateServicePtr();
    return cars ? cars->GetPlayerCarState() : nullptr;
}

namespace {

CPlayerData& Player() { return *GetPlayerDataService().GetPlayer(); }

}  // namespace

// Returns false when no page was shown: no callback is set, or the page is suppressed while in
// free ride.
bool AiCopMng::ShowPursuitResult(const AiPursuitResult& result) const {
    if (!resultPage || (suppressResultPage && CurrentModeId() == GAME_MODE_FREERIDE)) {
        return false;
    }
    resultPage(result);
    return true;
}

// ---- the frame ----

void AiCopMng::Update() {
    GApplication* app = GetApplication();
    const int32_t mode = AiCurrentModeId();
    // A pending jail waits until the running mode is free ride or test car, so it does not break
    // into a mission or another mode. The flag is consumed here even if the application has locked
    // mode switches; the running mode is asked to quit either way.
    if (jailPending && (mode == GAME_MODE_FREERIDE || mode == GAME_MODE_TESTCAR)) {
        jailPending = false;
        if (app && !app->modeSwitchLocked) {
            // Keeps the jail itself from being stored as the mode to return to.
            if (app->currentModeId != GAME_MODE_JAIL) {
                app->previousModeId = app->currentModeId;
            }
            app->currentModeId = GAME_MODE_JAIL;
        }
        if (GameMode* running = GetCurrentGameMode()) {
            running->RequestQuit();
        }
    }
    // Once the jail is on its way, the rest of the frame is skipped, so no new chase, announcement
    // or road block starts during the switch.
    if (AiNextModeRequest() == GAME_MODE_JAIL || (app && app->currentModeId == GAME_MODE_JAIL && mode != GAME_MODE_JAIL)) {
        return;
    }

    const float clock = CarGameClock();
    // The game clock can jump backwards. The stored times are moved by the same amount, so elapsed
    // times survive: with the clock going from 120 to 20, a voice played at 110 is now stamped 10,
    // still 10 units ago. Without this, intervals would turn negative.
    if (lastClock > clock) {
        const float back = lastClock - clock;
        lastUnitReportTime -= back;
        for (float& t : voiceLastPlayed) {
            t -= back;
        }
    }
    lastClock = clock;

    CarState* player = AiCopPlayerCar();
    // The large start value stands for no police nearby, and it stays when there is no player car.
    // Chasing and road-block cars both count.
    nearestPoliceDistance = 1.0e8f;
    const AiPool& pool = GetAiPool();
    for (int32_t i = 0; player && i < pool.activeCount; ++i) {
        const CAiVehicle* vehicle = pool.active[i];
        if (!vehicle || !vehicle->car || (vehicle->kind != VEH_POLICE && vehicle->kind != VEH_POLICE_DAM)) {
            continue;
        }
        const qvMathVec& a = *player->GetPosition();
        const qvMathVec& b = *vehicle->car->GetPosition();
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        nearestPoliceDistance = d < nearestPoliceDistance ? d : nearestPoliceDistance;
    }
    if (!player) {
        return;
    }
    const CarPoliceSettings& p = GetCarPoliceSettings();
    CarInfringement& record = player->infringement;
    // A network challenge has no chase: reaching the third threshold fines the locally owned car
    // at once, with popup, payment and reset but no time stamp, and everything below is skipped.
    if (AiNetworkChallengeRuns()) {
        if (record.GetLevel() >= p.InfThirdCopLimit && player->IsOwnedLocally()) {
            ApplyArrest(player, true, true, true, false);
        }
        return;
    }
    // UpdateWanted saves the old values before writing the new ones, and AnnounceChaseChanges
    // compares the two, so this order must stay. chasedPlayer is set afterwards because the
    // announcement may turn on the searched state.
    UpdateWanted();
    AnnounceChaseChanges(player);
    const bool wanted = record.GetLevel() >= p.InfLimit;
    chasedPlayer = record.chased || record.searched || wanted ? player : nullptr;

    // The car count must be fresh before UpdateRoadBlockOffset, which picks the next place from
    // it.
    roadBlockCarCount = pool.ListCount(VEH_POLICE_DAM);
    if (roadBlockPosition.road) {
        UpdateRoadBlock(AiCarWorldMatrix(*player).row[3], AiPoliceModelSheet().width);
        UpdateRoadBlockOffset();
    }
    // Either step above may have dropped the block by clearing this flag; forgetting the position
    // here also makes GetRoadBlockRequest return false.
    if (!roadBlockCleared) {
        roadBlockPosition.Reset();
    }
    FinishVoices();
}

void AiCopMng::FinishVoices() {
    for (AiCopVoiceChannel* channel : {&normalVoice, &priorityVoice}) {
        if (channel->playing && channel->HasEnded()) {
            channel->Stop();
        }
    }
    // A sample is freed only when its channel is neither loading nor playing. Freeing it comes
    // before ChainVoice, which may need the channel for the next line.
    if (!normalVoice.loading && !normalVoice.playing && normalVoice.holdsSample) {
        normalVoice.FreeSample();
        ChainVoice();
    }
    if (!priorityVoice.loading && !priorityVoice.playing && priorityVoice.holdsSample) {
        priorityVoice.FreeSample();
        ChainVoice();
    }
}

// ---- road blocks and spawn permissions ----

void AiCopMng::RequestRoadBlock(CarState* target) {
    roadBlockRequested = true;
    roadBlockTarget = target;
    Say(kCopRadioRoadBlock);
}

namespace {
bool PoliceAllowedHere() {
    return !AiNetworkChallengeRuns() && GetAiPool().MaxPolice() >= 1;
}
}  // namespace

bool AiCopMng::IsRoadBlockRequested() const { return active && roadBlockRequested && PoliceAllowedHere(); }

bool AiCopMng::CanSpawnRoadBlock() const { return active && roadBlockCleared && PoliceAllowedHere(); }

bool AiCopMng::CanSpawnPolice() const {
    // Road-block cars count against the wanted number too, although CountChasers leaves out those
    // locked in a block. With 3 wanted, 1 chasing and 2 blocking, no further car may spawn.
    return active && PoliceAllowedHere() && chasedPlayer &&
           GetAiPool().ListCount(VEH_POLICE) + GetAiPool().ListCount(VEH_POLICE_DAM) < chasedPlayer->infringement.wantedChasers;
}

// The position is copied out even when the result is false; callers must go by the return value.
bool AiCopMng::GetRoadBlockRequest(CRoadPos* out) const {
    *out = roadBlockPosition;
    return roadBlockPosition.road != nullptr;
}

// Needs a position with a road, which Update checks. Beyond the police delete distance from the
// player the block is given up. A missing road profile counts as width 0, which gives size 0 and
// makes UpdateRoadBlockOffset cancel the block.
void AiCopMng::UpdateRoadBlock(const qvMathVec& playerPoint, float policeCarWidth) {
    const qvMathVec p = roadBlockPosition.GetLaneOffsetPoint(0.0f);
    const float dx = p.x - playerPoint.x, dy = p.y - playerPoint.y, dz = p.z - playerPoint.z;
    const float limit = GetCarPoliceSettings().PoliceDeleteDistance;
    if (dx * dx + dy * dy + dz * dz > limit * limit) {
        roadBlockCleared = roadBlockRequested = false;
        roadBlockNextOffset = kCopNoOffset;
    }
    const CRoadProfile* profile = roadBlockPosition.GetProfile();
    roadBlockSize = RoadBlockSize(profile ? profile->GetWidth() : 0.0f, policeCarWidth);
}

// The number of cars that fit across the road, at most 3. The comparisons are strict: a road of 9
// takes 3 cars of width 2 but 2 cars of width 4, and a road of exactly 3 widths takes 2. The
// negated test also turns a NaN width into 0.
int32_t AiCopMng::RoadBlockSize(float roadWidth, float carWidth) {
    if (!(carWidth > 0.0f)) {
        return 0;
    }
    return roadWidth > 3.0f * carWidth ? 3 : roadWidth > 2.0f * carWidth ? 2 : roadWidth > carWidth ? 1 : 0;
}

float AiCopMng::FirstRoadBlockOffset(int32_t size) { return size == 3 ? -0.66f : size == 2 ? -0.5f : 0.0f; }

void AiCopMng::UpdateRoadBlockOffset() {
    const int32_t n = roadBlockCarCount;
    if (roadBlockSize == 3 && n == 1) {
        roadBlockNextOffset = 0.0f;
    } else if (roadBlockSize == 3 && n == 2) {
        roadBlockNextOffset = 0.66f;
    } else if (roadBlockSize == 2 && n == 1) {
        roadBlockNextOffset = 0.5f;
    } else if (n >= 1 || roadBlockSize <= 0 || roadBlockSize > 3) {
        CancelRoadBlock();
    }
}

void AiCopMng::CancelRoadBlock() {
    roadBlockNextOffset = kCopNoOffset;
    roadBlockSize = 0;
    roadBlockRequested = roadBlockCleared = false;
}

void AiCopMng::AnnounceChaseChanges(CarState* player) {
    CarInfringement& record = player->infringement;
    if (record.underArrest) {
        normalVoice.Stop();
        priorityVoice.Stop();
    }
    // The line is spoken only when the earlier number of cars was both wanted and actually
    // chasing, and the wanted number rises by one. A jump from 1 to 3 stays silent.
    if (previousRequested == 1 && previousChasers == 1 && record.wantedChasers == 2) {
        Say(kCopRadioSecondUnit);
    } else if (previousRequested == 2 && previousChasers == 2 && record.wantedChasers == 3) {
        Say(kCopRadioThirdUnit);
    }
    // Losing the last chaser starts a search. Setting searched here also keeps the search-over
    // line below from playing in the same frame.
    if (previousChased && !record.chased) {
        Say(kCopRadioLost);
        record.searched = 1;
    }
    if (previousSearched && !record.searched) {
        Say(kCopRadioSearchOver);
    }
}

// ---- wanted level, escalation and fines ----

int32_t AiCopMng::GetWantedPoliceCount(CarState* car) const {
    const AiPool& pool = GetAiPool();
    if (!car || AiNetworkChallengeRuns() || !pool.policeSwitch) {
        return 0;
    }
    const int32_t maximum = pool.MaxPolice();
    if (maximum <= 0) {
        return 0;
    }
    const CarPoliceSettings& p = GetCarPoliceSettings();
    const float level = car->infringement.GetLevel();
    const int32_t wanted = level >= p.InfThirdCopLimit    ? 3
                           : level >= p.InfSecondCopLimit ? 2
                           : level >= p.InfLimit          ? 1
                                                          : 0;
    return wanted < maximum ? wanted : maximum;
}

int32_t AiCopMng::CountChasers(const CarState* car) const {
    if (!car) {
        return 0;
    }
    const AiPool& pool = GetAiPool();
    int32_t chasers = 0;
    for (int32_t i = 0; i < pool.activeCount; ++i) {
        const CAiVehicle* vehicle = pool.active[i];
        if (!vehicle || (vehicle->kind != VEH_POLICE && vehicle->kind != VEH_POLICE_DAM)) {
            continue;
        }
        const CAiPoliceBehavior& police = vehicle->behaviorPolice;
        // A police car chases when its police behaviour is the one in control, its target is this
        // car and it is not locked in a road block.
        if (vehicle->behavior == &police && police.target == car && !police.roadBlockLocked) {
            ++chasers;
        }
    }
    return chasers;
}

void AiCopMng::UpdateWanted() {
    CarState* player = AiCopPlayerCar();
    if (!player) {
        return;
    }
    CarInfringement& record = player->infringement;
    previousRequested = record.wantedChasers;
    previousChasers = record.chasers;
    previousChased = record.chased != 0;
    previousSearched = record.searched != 0;
    record.wantedChasers = GetWantedPoliceCount(player);
    record.chasers = CountChasers(player);
    record.chased = record.chasers > 0 ? 1 : 0;
    // A search ends once the level falls below the first threshold.
    if (record.searched && record.GetLevel() < GetCarPoliceSettings().InfLimit) {
        record.ClearSearch();
    }
}

// A mission multiplies by 0, making the fine free, unless its police rule is the paying one.
// Elsewhere the achievement level 0 to 5 selects the factor, and a level outside the table gives
// 1.
int32_t AiCopMng::GetFineFactor() const {
    if (AiCurrentModeId() == GAME_MODE_MISSION) {
        if (AiMissionPoliceRule() != kCopMissionPaysFineRule) {
            return 0;
        }
    }
    static constexpr int32_t kFactors[] = {1, 2, 5, 7, 15, 15};
    const int32_t level = Player().GetAchievements()->GetLevel();
    return level >= 0 && level < 6 ? kFactors[level] : 1;
}

// With 2 cars hit at 100, 3 settings hit at 50 and factor 5, the total is (200 + 150) * 5 = 1750.
void AiCopMng::ComputeFine(const CarInfringement& record) {
    const CarPoliceSettings& p = GetCarPoliceSettings();
    AiFineRecord& f = fineRecord;
    f.carHits = record.collidedCars;
    f.carHitsFine = f.carHits * p.FineCarValue;
    f.setHits = record.collidedSettings;
    f.setHitsFine = f.setHits * p.FineSetValue;
    f.factor = GetFineFactor();
    f.total = (f.carHitsFine + f.setHitsFine) * f.factor;
}

void AiCopMng::ComputeFine(CarState* car) {
    if (car) {
        ComputeFine(car->infringement);
    }
}

// Computes the fine and may ask for it, but takes no money. Below the first threshold it returns 0
// and leaves fineRecord untouched.
int32_t AiCopMng::FineIfWanted(CarState* car, bool showPopup) {
    if (!car || car->infringement.GetLevel() < GetCarPoliceSettings().InfLimit) {
        return 0;
    }
    ComputeFine(car);
    if (showPopup) {
        ShowFinePopup(fineRecord, true);
    }
    return fineRecord.total;
}

void AiCopMng::ChargeFine() {
    CPlayerData& player = Player();
    CPlayerRecord* record = player.GetPlayerRecord();
    CPlayerStats* statistics = player.GetStatistics();
    statistics->CountArrest();
    const int32_t money = record->GetMoney();
    const int32_t total = fineRecord.total > 0 ? fineRecord.total : 0;
    if (money >= total) {
        statistics->AddSpent(kMoneyCategoryFine, total);
        record->SetMoney(money - total);
        finesCharged += total;
        return;
    }
    // The player cannot cover the fine: what is held is taken and recorded as spent. With 300 held
    // and a fine of 500, 300 is charged, the balance becomes 0, and jail follows if it is enabled.
    const int32_t held = money > 0 ? money : 0;
    statistics->AddSpent(kMoneyCategoryFine, held);
    record->SetMoney(0);
    finesCharged += held;
    jailPending = GetCarPoliceSettings().jailEnabled;
}

void AiCopMng::ApplyArrest(CarState* car, bool showPopup, bool pay, bool resetInfringement, bool stampTime) {
    if (!car) {
        return;
    }
    ComputeFine(car);
    if (pay) {
        ChargeFine();
    }
    if (stampTime) {
        CarLastFineTime() = CarGameClock();
        // ChargeFine has run by now and may have set jailPending; the result page is skipped when
        // the player is about to go to jail through free ride.
        const bool leavingForJail = jailPending && AiNextModeRequest() == GAME_MODE_FREERIDE;
        if (!leavingForJail) {
            ShowPursuitResult(AiPursuitResult{fineRecord.carHits, fineRecord.carHitsFine, fineRecord.setHits,
                                              fineRecord.setHitsFine, fineRecord.factor, fineRecord.total});
        }
    }
    if (showPopup) {
        ShowFinePopup(fineRecord, false);
    }
    if (resetInfringement) {
        car->infringement.Reset();
    }
}

void AiCopMng::ShowFinePopup(const AiFineRecord& fine, bool askToPay) {
    const AiGameHooks& hooks = GetAiGameHooks();
    if (CarState* player = AiCopPlayerCar()) {
        player->infringement.frozen = 1;
    }
    GSAudio& audio = GetAudioService();
    audio.SetClientMask(audio.GetClientMask("MixMenu"));
    GSTimer& timer = GetTimer();
    // A second popup finds the clock already stopped. Saving that 0 would make ReleaseClock leave
    // the game frozen, so the last running scale is kept.
    if (timer.currentScale != 0.0f) {
        savedTimeScale = timer.currentScale;
    }
    timer.currentScale = 0.0f;
    SetPlayerFrozen(true);

    char amount[32];
    if (hooks.formatNumber) {
        hooks.formatNumber(fine.total, amount, static_cast<int32_t>(sizeof amount));
    } else {
        std::snprintf(amount, sizeof amount, "%d", fine.total);
    }
    if (hooks.setLocalisationVariable) {
        hooks.setLocalisationVariable("FINE", amount);
    }
    const bool canPay = Player().GetPlayerRecord()->GetMoney() >= fine.total;
    uint64_t text = kCopFineNoticeText;
    if (askToPay && canPay) {
        text = CountRecords() > 0 ? kCopFinePayChasedText : kCopFinePayText;
    } else if (askToPay) {
        text = kCopFineCannotPayText;
        if (hooks.setLocalisationVariable) {
            hooks.setLocalisationVariable(nullptr, nullptr);
        }
    }
    if (hooks.closeChatPopup) {
        hooks.closeChatPopup();
    }
    if (hooks.showPopup) {
        hooks.showPopup(kCopFinePopupKind, kCopFinePopupChoice, text, true, canPay);
    }
    if (hooks.setLocalisationVariable) {
        hooks.setLocalisationVariable(nullptr, nullptr);
    }
}

int32_t AiCopMng::CountRecords() const { return CountChasers(AiCopPlayerCar()); }


// ---- the car code's reports ----

void AiCopMng::ReportInfringement(CarState* car, int32_t event) {
    ++reports;
    lastReportedCar = car;
    lastReportedEvent = event;
    // Every report is recorded, but only the player's car gets a radio line, and the
    // aggressive-driving line can be switched off.
    if (car != AiCopPlayerCar() || (event == kCopRadioAggressive && !aggressiveLineEnabled)) {
        return;
    }
    Say(event);
}

// ---- held-back actions ----

bool AiCopMng::MissionForbidsPay() {
    return AiCurrentModeId() == GAME_MODE_MISSION && AiMissionPoliceRule() != kCopMissionPaysFineRule;
}

// True means the caller must not carry out its action now; false lets it go ahead. A pending jail
// is tested first and blocks everything. An action already pending lets calls through, which
// AcceptFine relies on when it runs the held action.
bool AiCopMng::Intercept(const char* tag, const AiHeldAction& item, void* spot) {
    if (jailPending) {
        return true;
    }
    CarState* player = AiCopPlayerCar();
    if (pendingActionTag[0] != '\0' || !player || !tag) {
        return false;
    }
    if (AiRunModePending() || !player->IsOwnedLocally()) {
        return true;  // refused without a popup
    }
    if (player->infringement.GetLevel() < GetCarPoliceSettings().InfLimit) {
        return false;
    }
    // Tags are cut to four characters, the length of the "goed" and "goto" tags compared later.
    std::snprintf(pendingActionTag, sizeof pendingActionTag, "%.4s", tag);
    pendingActionData = item;
    pendingSpot = spot;
    ComputeFine(player);
    ShowFinePopup(fineRecord, true);
    return true;
}

void AiCopMng::OnPopupAnswer(int32_t answer) {
    if (answer == 0) {
        // Where the mission forbids paying, the fine factor is 0, so accepting costs nothing but
        // also leaves the infringement in place.
        AcceptFine(true, !MissionForbidsPay());
    } else {
        CancelAction();
    }
}

void AiCopMng::ReleaseClock() {
    GetTimer().currentScale = savedTimeScale;
    SetPlayerFrozen(false);
}

void AiCopMng::AcceptFine(bool pay, bool reset) {
    CarLastFineTime() = CarGameClock();
    if (pay) {
        ChargeFine();
    }
    finePaid = true;
    GetAIService().finePaid = true;
    active = 0;
    GetAiPool().DisableCops();
    CarState* player = AiCopPlayerCar();
    if (reset && player) {
        player->infringement.Reset();
    }
    // For these two tags the clock stays stopped and the player frozen, as their menu takes over.
    // The tag is read here, before ClearAction empties it.
    const bool menuOwnsClock = std::strcmp(pendingActionTag, "goed") == 0 || std::strcmp(pendingActionTag, "goto") == 0;
    if (!menuOwnsClock) {
        ReleaseClock();
    }
    const AiGameHooks& hooks = GetAiGameHooks();
    // The action runs while it is still pending, so that it is not held back again.
    if (pendingActionData.run) {
        pendingActionData.run(pendingActionData.owner);
    } else if (pendingActionTag[0] != '\0' && hooks.runHeldAction) {
        hooks.runHeldAction(pendingActionTag, pendingSpot);
    }
    ClearAction();
}

// Refusing the fine takes no money and keeps the infringement, so the next attempt is held back
// again while the player is still wanted.
void AiCopMng::CancelAction() {
    const bool menuOwnsClock = std::strcmp(pendingActionTag, "goed") == 0 || std::strcmp(pendingActionTag, "goto") == 0;
    const AiGameHooks& hooks = GetAiGameHooks();
    if (menuOwnsClock) {
        if (hooks.cancelHeldAction) {
            hooks.cancelHeldAction(pendingActionTag);
        }
    } else {
        ReleaseClock();
    }
    ClearAction();
}

// Comes last in both answers, since it wipes the tag, the action and the fine they use. It also
// unfreezes the infringement record that ShowFinePopup froze.
void AiCopMng::ClearAction() {
    pendingActionTag[0] = '\0';
    pendingActionData = AiHeldAction{};
    pendingSpot = nullptr;
    fineRecord = AiFineRecord{};
    if (CarState* player = AiCopPlayerCar()) {
        player->infringement.frozen = 0;
    }
}
