/*
 * Builds a challenge description as an ordered list of form controls, then decides from their
 * values what the editor shows, which vehicles and player levels qualify, and what the restriction
 * and name texts say. Construction registers the controls, links masters to listeners, and then
 * sets the defaults; the last step relies on the first two. The list order is also the order of
 * the mission file. Editor visibility combines kind, type, page masks and master check boxes. The
 * vehicle tests and the restriction texts read the same vehicle type and restriction group, so a
 * change to the meaning of a choice must reach both.
 */
#include "challenge/CGameModeDesc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "challenge/ChallengeTextIds.h"
#include "challenge/ChallengeToolSettings.h"
#include "data/GServiceDatabase.h"
#include "qvStore/qvStore.h"
#include "player/CPlayerGarage.h"
#include "player/GServicePlayerData.h"
#include "player/CPlayerData.h"

namespace {

// These masks use the same bits that TypeBit returns. A control registered with one of them passes
// the type test for that type, and also while the type is unset, because TypeBit then answers with
// the all-types mask.
constexpr uint32_t kTypesSolo = 0x2;
constexpr uint32_t kTypesMulti = 0x4;
constexpr uint32_t kAll = kFlashControlAllTypes;
constexpr int32_t kVehicleTypeBike = 2;
constexpr int32_t kRestrictionClass = 3;
constexpr int32_t kRestrictionClassRange = 4;
constexpr int32_t kRewardMax = 200000;
constexpr int32_t kRewardMaxDesigner = 1000000;
constexpr int32_t kTimeStep = 5000;

// The editor's page masks by kind (time attack, speed, driving, race) and page (1 to 4).
constexpr uint32_t kPageMasks[4][kDescPageCount] = {
    {0x37F, 0, 0x385F, 0xC},
    {0x59F, 0, 0x3821B, 0xC},
    {0x37F, 0, 0x385F, 0xC},
    {0x77D, 0, 0x7B, 0xC},
};

uint32_t TypeBit(int32_t type) {
    switch (type) {
    case kChallengeTypeSolo: return 0x2;
    case kChallengeTypeMulti: return 0x4;
    case kChallengeTypeClub: return 0x8;
    default: return kFlashControlAllTypes;  // any other type counts as set
    }
}

// Two neighbouring format types count as check boxes. A null control gives false, so callers can
// pass a master that was never linked.
bool IsCheckBox(const FlashControl* control) {
    return control && (control->formatType == kFormatCheckBox || control->formatType == kFormatCheckBox + 1);
}

// The whole field is cleared first: a text written to a file carries no bytes of the one before it.
void CopyText(char (&field)[kFlashControlTextSize], const char* text) {
    memset(field, 0, sizeof field);
    // Text longer than the field is cut so that the terminator still fits, and a null text is
    // stored as an empty one.
    snprintf(field, sizeof field, "%s", text ? text : "");
}

// A table that isn't loaded counts as having no texts, so the ranges built from this count need no
// null test of their own.
int32_t TableTextCount(int32_t table) {
    const dbStringList* strings = GetDatabaseService().GetTextList(table);
    return strings ? strings->count : 0;
}

bool UnitsAreImperial() { return GetPlayerDataService().options.units == kUnitsImperial; }

// Both pairs feed the same control. The unit option picks 5000 with steps of 500, or 6435 with
// steps of 804, at the moment of a reset.
constexpr int32_t kThresholdDefaultKm = 5000, kThresholdStepKm = 500;
constexpr int32_t kThresholdDefaultMiles = 6435, kThresholdStepMiles = 804;
constexpr int32_t kCopsLevelDefault = 1;
constexpr float kPositionUnset = -989898.0f;
constexpr float kPositionUnsetW = -1.0f;
constexpr int32_t kClassRangeHighDefault = 6;  // with the low end at 0: every car class

// The six choices back to the start of their lists; the class range spans every car class.
void ResetRestrictionChoices(FlashControlVehicleGroup& group) {
    for (int32_t i = 0; i < kVehicleChoiceCount; ++i) {
        group.FillList(i);
    }
    // This must follow the loop, because filling a list puts its choice back to the start. With
    // the low end at 0 and the high end at 6, AcceptsVehicle walks all seven car classes. The
    // value is written directly, so no listener is told.
    group.choices[kVehicleClassFilter].value = kClassRangeHighDefault;
}

}  // namespace

// ---- the vehicle restriction ----

void CRestrictionGroup::ApplyVehicleType() {
    // The master is the vehicle type linked in WireMastersAndListeners; without one nothing is
    // changed. With bikes chosen, kind 4 (a range) becomes 3 (one class), and the sub-controls
    // keep their values.
    if (master && master->GetValue() == kVehicleTypeBike && value == kRestrictionClassRange) {
        value = kRestrictionClass;
    }
}

// The value is stored first because ApplyVehicleType corrects the member, and the base class then
// receives the corrected number. With bikes chosen, SetValue(4, true) therefore passes on 3.
void CRestrictionGroup::SetValue(int32_t v, bool notify) {
    value = v;
    ApplyVehicleType();
    FlashControl::SetValue(value, notify);
}

// The kind is corrected before the base class reacts, so its handling of the new vehicle type
// already sees a kind that bikes allow.
void CRestrictionGroup::OnMasterChanged() {
    ApplyVehicleType();
    FlashControlVehicleGroup::OnMasterChanged();
}

// The sub-controls copy the group's tag and page, so the description must register the group
// itself before this runs. Their zero show mask means the mask test in IsControlShown can't pass
// for them.
void CRestrictionGroup::Register(FlashForm& form) {
    AddTo(form);
    for (FlashControlVehicleChoice& choice : choices) {
        choice.word1 = word1;
        choice.page = page;
        choice.showMask = 0;
        choice.typeBits = kFlashControlAllTypes;
    }
}

// ---- the position record ----

void CDescPosition::WriteData(qvStore& out) {
    // The held position is ignored on writing, so the unset marker that ResetToDefaults puts there
    // doesn't reach the output.
    static constexpr float kWritten[4] = {0.0f, 0.0f, 0.0f, 10.0f};
    for (float f : kWritten) {
        out.push_float(f);
    }
}

// ---- the description ----

CGameModeDesc::CGameModeDesc() {
    // The medal speeds take the step the threshold was constructed with. This has to come before
    // ResetToDefaults, which replaces the threshold's step with the one for the player's units.
    speedGold.step = speedSilver.step = speedBronze.step = speedThreshold.step;
    fee.grouping = true;
    reward.grouping = true;
    // Registration and linking come before the reset, because the reset notifies the listeners of
    // the master check boxes and the restriction groups look at their master.
    RegisterAll();
    WireMastersAndListeners();
    memcpy(pageMasks, kPageMasks, sizeof pageMasks);
    ResetToDefaults();
    snprintf(key, sizeof key, "%s", kDescDefaultKey);
}

// Appends the control to a list threaded through the controls themselves. Each control may be
// registered once: a second call would clear its next pointer and cut off what follows it. The
// list points into this object's members, which is why a description can't be copied.
void CGameModeDesc::Register(FlashControl& control, int32_t id, uint32_t tag, int32_t page, uint32_t mask,
                             uint32_t types) {
    control.next = nullptr;
    if (controls.last) {
        controls.last->next = &control;
    } else {
        controls.first = &control;
    }
    controls.last = &control;
    ++controls.count;
    control.id = id;
    control.word1 = tag;
    control.page = page;
    control.showMask = mask;
    control.typeBits = types;
}

// The order of these calls is the order of the records in mission files, so moving, adding or
// removing one changes the format. Mask bits have a meaning per page: 0x4 is offRoadOn on page 1,
// next on page 3 and fee on page 4. Controls on page 0 aren't shown on any editor page.
void CGameModeDesc::RegisterAll() {
    Register(version, 0, 0, 0, 0, kAll);
    Register(kind, FourCC("gmth"), 514, 0, 0, kAll);
    Register(type, FourCC("gmpm"), 514, 0, 0, kAll);
    Register(test, FourCC("TEST"), 534, 0, 0, kAll);
    Register(countdownOn, FourCC("ChCD"), 516, 1, 0x2, kAll);
    Register(offRoadOn, FourCC("offR"), 516, 1, 0x4, kAll);
    Register(collisionOn, FourCC("CCol"), 519, 0, 0, kAll);
    Register(trafficOn, FourCC("ChTR"), 516, 1, 0x8, kAll);
    Register(copsOn, FourCC("ChCO"), 516, 1, 0x10, kAll);
    Register(forcedRoute, FourCC("forc"), 515, 1, 0x20, kAll);
    Register(speedTraps, FourCC("ChST"), 517, 1, 0x80, kAll);
    Register(gps, FourCC("ChGP"), 528, 1, 0x200, kAll);
    Register(noCollision, FourCC("ChNC"), 528, 1, 0x400, kTypesMulti);
    // The three medal speeds use bits 0x8000 to 0x20000, which among the page 3 masks are set for
    // the speed kind alone (0x3821B). Silver and bronze are further limited to solo challenges,
    // while gold serves every type.
    Register(speedGold, FourCC("SP2R"), 517, 3, 0x8000, kAll);
    Register(speedSilver, FourCC("SPSi"), 520, 3, 0x10000, kTypesSolo);
    Register(speedBronze, FourCC("SPBr"), 520, 3, 0x20000, kTypesSolo);
    Register(timeGold, FourCC("timG"), 514, 3, 0x800, kAll);
    Register(timeSilver, FourCC("timS"), 514, 3, 0x1000, kAll);
    Register(timeBronze, FourCC("timB"), 514, 3, 0x2000, kAll);
    // A mask of 0 fails the mask test for every kind, so this control appears through its master
    // check box alone. The allowance, traffic level, laps and police level below work the same
    // way.
    Register(countdown, FourCC("CtDw"), 515, 3, 0, kAll);
    Register(timeBonus, FourCC("ChBo"), 520, 3, 0x40, kAll);
    Register(next, FourCC("next"), 520, 3, 0x4, kAll);
    Register(offRoadAllowance, FourCC("PeCr"), 519, 3, 0, kAll);
    Register(trafficLevel, FourCC("trat"), 514, 3, 0, kAll);
    Register(laps, FourCC("nblp"), 514, 3, 0, kAll);
    Register(speedThreshold, FourCC("tras"), 515, 3, 0x200, kAll);
    Register(copsLevel, FourCC("cops"), 514, 3, 0, kAll);
    Register(opponents, FourCC("NbIA"), 519, 3, 0x20, kTypesSolo);
    Register(opponentVehicleType, FourCC("IAVT"), 533, 3, 0x20, kTypesSolo);
    opponentRestriction.groupId = FourCC("IAS0");
    opponentRestriction.useCodes = false;
    Register(opponentRestriction, FourCC("IAS0"), 533, 3, 0x20, kTypesSolo);
    opponentRestriction.Register(controls);
    Register(drivingAids, FourCC("DrAi"), 528, 3, 0x1, kAll);
    Register(cockpit, FourCC("Cock"), 528, 3, 0x10, kAll);
    Register(playerLevel, FourCC("Plvl"), 521, 3, 0x1, kAll);
    Register(vehicleType, FourCC("VTyp"), 532, 3, 0x8, kAll);
    restriction.groupId = FourCC("VSpe");
    restriction.useCodes = true;
    Register(restriction, FourCC("VSpe"), 518, 3, 0x2, kAll);
    restriction.Register(controls);
    Register(fee, FourCC("fee1"), 515, 4, 0x4, kAll);
    Register(reward, FourCC("rewm"), 519, 4, 0x8, kTypesSolo);
    Register(teams, FourCC("nbtm"), 514, 0, 0, kAll);
    Register(position, 34, 514, 0, 0, kAll);
    Register(lapsOn, 35, 514, 0, 0, kAll);
    Register(typedName, FourCC("mnme"), 514, 0, 0, kAll);
    Register(typedText, FourCC("DesC"), 535, 0, 0, kAll);
    Register(lapCheckpoints, FourCC("lcpi"), 514, 0, 0, kAll);
    Register(databaseName, FourCC("dbna"), 529, 0, 0, kAll);
    Register(databaseText, FourCC("dbd1"), 529, 0, 0, kAll);
}

// The first argument is the master, the second its listener. Check-box masters also decide whether
// their listeners show in the editor. The medal values form chains, gold to silver to bronze, so
// silver is both a listener and a master; their masters aren't check boxes, so their visibility
// rests on the masks.
void CGameModeDesc::WireMastersAndListeners() {
    LinkControls(&countdownOn, &countdown, false);
    LinkControls(&countdownOn, &timeBonus, false);
    LinkControls(&offRoadOn, &offRoadAllowance, false);
    LinkControls(&trafficOn, &trafficLevel, false);
    LinkControls(&copsOn, &copsLevel, false);
    LinkControls(&lapsOn, &laps, false);
    LinkControls(&vehicleType, &restriction, false);
    LinkControls(&opponentVehicleType, &opponentRestriction, false);
    LinkControls(&timeGold, &timeSilver, false);
    LinkControls(&timeSilver, &timeBronze, false);
    LinkControls(&speedGold, &speedSilver, false);
    LinkControls(&speedSilver, &speedBronze, false);
}

// Listeners get their ranges and values before their master check boxes are set with notification
// further down, so the masters' message reaches controls that are already set up. Keep that order
// when adding a pair.
void CGameModeDesc::ResetToDefaults() {
    kind.SetValue(kChallengeKindUnset, false);
    type.SetValue(kChallengeTypeUnset, false);
    version.SetValue(kFlashControlVersion, false);
    test.SetValue(0, false);
    offRoadAllowance.Setup(10, 9990, 100, 10, true);
    speedGold.SetRangeAndValue(3000, 45000, 13000);
    speedSilver.SetRangeAndValue(3000, 45000, 12000);
    speedBronze.SetRangeAndValue(3000, 45000, 11000);
    teams.SetRangeAndValue(1, 4, 1);
    laps.SetRangeAndValue(0, 99, 2);
    vehicleType.SetList(0, 2, 0, kTextVehicleTypes);
    opponentVehicleType.SetList(0, 2, 0, kTextVehicleTypes);
    // The five kinds are 0 none, 1 brand, 2 model, 3 one class and 4 a class range, as
    // AcceptsVehicle reads them.
    restriction.SetRangeAndValue(0, 4, 0);
    opponentRestriction.SetRangeAndValue(0, 4, 0);
    ResetRestrictionChoices(restriction);
    ResetRestrictionChoices(opponentRestriction);
    // The unit option is read here and not followed later: after a change of units the threshold
    // keeps its value and step until the next reset.
    speedThreshold.SetValue(UnitsAreImperial() ? kThresholdDefaultMiles : kThresholdDefaultKm, false);
    speedThreshold.step = UnitsAreImperial() ? kThresholdStepMiles : kThresholdStepKm;
    copsLevel.SetValue(kCopsLevelDefault, false);
    for (int32_t i = 0; i < 3; ++i) {
        position.position[i] = kPositionUnset;
    }
    position.position[3] = kPositionUnsetW;
    playerLevel.SetList(0, 6, 0, kTextPlayerLevels);
    drivingAids.SetList(0, 3, 0, kTextDrivingAids);
    opponents.SetRangeAndValue(1, 7, 3);
    // The value -1 lies below the range on purpose: a negative value means no database text is
    // chosen, and GetNameText and GetDescriptionText then fall back to the typed ones.
    databaseName.SetRangeAndValue(1, TableTextCount(kDbChallengeNames), -1);
    databaseText.SetRangeAndValue(1, TableTextCount(kDbChallengeDescriptions), -1);
    // Each medal's range is shifted by one step of 5000 from the better one. Even with gold at its
    // minimum of 10000, silver can't go below 15000 nor bronze below 20000, and the same gap holds
    // at the upper ends.
    timeGold.Setup(10000, 10800000, 160000, kTimeStep, true);
    timeSilver.Setup(15000, 10805000, 200000, kTimeStep, true);
    timeBronze.Setup(20000, 10810000, 240000, kTimeStep, true);
    countdown.Setup(10000, 10800000, 240000, kTimeStep, true);
    timeBonus.Setup(0, 10800000, 0, kTimeStep, true);
    lapCheckpoints.SetRangeAndValue(0, 0, 1);
    lapsOn.SetValue(0, false);
    next.SetValue(0, false);
    trafficLevel.SetValue(5, false);
    // These four masters are set with notification, unlike the other check boxes, so that the
    // listeners linked to them take up the switched-off state.
    countdownOn.SetValue(0, true);
    offRoadOn.SetValue(0, true);
    trafficOn.SetValue(0, true);
    copsOn.SetValue(0, true);
    collisionOn.SetValue(0, false);
    forcedRoute.SetValue(0, false);
    speedTraps.SetValue(1, false);
    gps.SetValue(1, false);
    noCollision.SetValue(0, false);
    cockpit.SetValue(0, false);
    fee.Setup(0, 1000, 50, 10, true);
    // The upper limit depends on the designer flag at the time of the reset: 1000000 with it,
    // 200000 without.
    reward.Setup(0, g_challengeTools.designer ? kRewardMaxDesigner : kRewardMax, 20000, 1000, false);
    SetName(kDescDefaultName);
    SetDescription(kDescDefaultText);
}

void CGameModeDesc::SetName(const char* text) { CopyText(typedName.data, text); }

void CGameModeDesc::SetDescription(const char* text) { CopyText(typedText.data, text); }

void CGameModeDesc::MakeKey() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    MakeKey(local);
}

// The key is a kind letter, a type letter and six hex digits of the seconds counted from the day
// of the month. A solo time attack made on the 1st at 00:00:00 gives 86400 seconds, so "TS015180".
// Day 31 at 23:59:59 gives 2A2FFF, so six digits suffice. Month and year don't enter, so the same
// kind, type and moment in another month repeat the key.
void CGameModeDesc::MakeKey(const std::tm& local) {
    static constexpr char kKinds[] = {'T', 'S', 'D', 'R'};
    const int32_t k = kind.GetValue();
    const int32_t t = type.GetValue();
    const char kindLetter = k >= 0 && k <= kChallengeKindRace ? kKinds[k] : 'U';
    const char typeLetter = t == kChallengeTypeSolo ? 'S' : t == kChallengeTypeMulti ? 'M' : t == kChallengeTypeClub ? 'C' : 'U';
    const uint32_t seconds = static_cast<uint32_t>(local.tm_mday * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    snprintf(key, sizeof key, "%c%c%06X", kindLetter, typeLetter, seconds & 0xFFFFFFu);
}

// The page must match first; then an enabled listener of a check box shows at once, and anything
// else needs both its mask bit and its type bit. For a multiplayer race on page 1, noCollision
// (0x400) passes against 0x77D; in a time attack it fails against 0x37F. The casts are there
// because GetValue isn't const.
bool CGameModeDesc::IsControlShown(const FlashControl& control, int32_t page) const {
    const int32_t k = const_cast<CGameModeDesc*>(this)->kind.GetValue();
    if (control.page != page || page < 1 || page > kDescPageCount) {
        return false;
    }
    // This test must stand before the check-box rule: the speed mask lacks the bonus's bit, but a
    // ticked countdown would still bring the control up through its master.
    if (&control == &timeBonus && k == kChallengeKindSpeed) {
        return false;
    }
    // A control let in here skips the mask and the type test, which is how controls registered
    // with mask 0 become visible.
    if (IsCheckBox(control.master) && control.enabled) {
        return true;
    }
    // An unset or unknown kind gets an empty mask, so it never indexes the table and shows nothing
    // beyond the enabled listeners above.
    const uint32_t mask = k >= 0 && k <= kChallengeKindRace ? pageMasks[k][page - 1] : 0;
    const uint32_t typeBit = TypeBit(const_cast<CGameModeDesc*>(this)->type.GetValue());
    return (control.showMask & mask) != 0 && (control.typeBits & typeBit) != 0;
}

// Any value from 0 up counts as a database choice. Otherwise the typed buffer's last byte is set
// to zero before it is returned, so the text ends inside the field whatever was put there. The
// pointer leads into this object or the control's text, so callers don't own it.
const char* CGameModeDesc::GetNameText() {
    if (databaseName.GetValue() >= 0) {
        return databaseName.GetText();
    }
    typedName.data[kFlashControlTextSize - 1] = '\0';
    return typedName.data;
}

const char* CGameModeDesc::GetDescriptionText() {
    if (databaseText.GetValue() >= 0) {
        return databaseText.GetText();
    }
    typedText.data[kFlashControlTextSize - 1] = '\0';
    return typedText.data;
}

// ---- requirements ----

namespace {

constexpr int32_t kVehicleTypeCar = 1;
constexpr int32_t kRestrictionBrand = 1;
constexpr int32_t kRestrictionModel = 2;
// The counts bound every index into the class text tables. The default high end of a class range,
// 6, is the last of these seven car classes and must move with them.
constexpr int32_t kCarClassCount = 7;
constexpr int32_t kBikeClassCount = 2;
constexpr int32_t kPlayerLevelMax = 5;

// The vehicle decides which table the index refers to: bikes use 0 to 1, cars 0 to 6, and an index
// outside gives false. With the vehicle type left open, index 1 accepts both the second car class
// and the second bike class.
bool ClassMatches(const RequirementVehicle& vehicle, int32_t index, int32_t vehicleType) {
    if (vehicle.bike) {
        return index >= 0 && index < kBikeClassCount && vehicleType != kVehicleTypeCar &&
               kTextBikeClasses[index] == vehicle.classId;
    }
    return index >= 0 && index < kCarClassCount && vehicleType != kVehicleTypeBike &&
           kTextCarClasses[index] == vehicle.classId;
}

// A vehicle of the database as the restriction sees it; false when the id has no row.
bool ViewVehicle(int32_t vehicleId, RequirementVehicle& out) {
    const GServiceDatabase& db = GetDatabaseService();
    const uint8_t* row = db.FindVehicle(vehicleId);
    GDatabaseCarSheet sheet;
    if (!row || !db.GetCarSheet(row, sheet)) {
        return false;
    }
    // The output is filled after both lookups have succeeded, so a false answer leaves it
    // untouched. Brand and class names are turned back into text ids, because the restriction
    // compares ids and not strings.
    out.vehicleId = vehicleId;
    out.bike = sheet.motorbike;
    out.brandId = db.GetIdOfStringPtr(db.GetTextList(DB_BRANDS), sheet.brandName);
    out.classId = db.GetIdOfStringPtr(db.GetTextList(DB_CARS), sheet.groupText);
    return true;
}

}  // namespace

// The vehicle type is tested first and can refuse by itself; the restriction then narrows what is
// left. Kind 0 and any unknown kind accept every vehicle that got this far.
bool CGameModeDesc::AcceptsVehicle(const RequirementVehicle& vehicle) {
    const int32_t vehicleKind = vehicleType.GetValue();
    if ((vehicleKind == kVehicleTypeCar && vehicle.bike) || (vehicleKind == kVehicleTypeBike && !vehicle.bike)) {
        return false;
    }
    switch (restriction.GetValue()) {
    case kRestrictionBrand: return vehicle.brandId == restriction.choices[kVehicleBrand].SelectedId();
    case kRestrictionModel: return vehicle.vehicleId == restriction.choices[kVehicleModel].GetValue();
    case kRestrictionClass: return ClassMatches(vehicle, restriction.choices[kVehicleScale].GetValue(), vehicleKind);
    case kRestrictionClassRange: {
        const int32_t to = restriction.choices[kVehicleClassFilter].GetValue();
        // The low end sits in the class model choice and the high end in the class filter choice,
        // both inclusive: 1 and 3 test classes 1, 2 and 3. A low end above the high one accepts
        // nothing.
        for (int32_t index = restriction.choices[kVehicleClassModel].GetValue(); index <= to; ++index) {
            if (ClassMatches(vehicle, index, vehicleKind)) {
                return true;
            }
        }
        return false;
    }
    default: return true;
    }
}

RequirementResult CGameModeDesc::CheckRequirements(int32_t level, const RequirementVehicle* current,
                                                   const RequirementVehicle* garage, int32_t garageCount) {
    RequirementResult result;
    const int32_t required = playerLevel.GetValue();
    // The player's level counts from 0 and the required one from 1, with 0 for no requirement. A
    // requirement of 3 refuses level 1 (2 < 3) and admits level 2. Failing here doesn't stop the
    // vehicle checks, so the caller gets both answers.
    result.levelTooLow = required != 0 && level + 1 < required;
    if (current && AcceptsVehicle(*current)) {
        result.currentCarFits = true;
        // When the current car fits, the garage isn't searched, so garageCarFits being false then
        // says nothing about the garage.
        return result;
    }
    for (int32_t n = 0; garage && n < garageCount && n < kRequirementGarageSlots; ++n) {
        if (AcceptsVehicle(garage[n])) {
            result.garageCarFits = true;
            break;
        }
    }
    return result;
}

RequirementResult CGameModeDesc::CheckRequirements() {
    GServicePlayerData& data = GetPlayerDataService();
    CPlayerData* player = data.GetPlayer();
    if (!player) {
        // Without a player the check runs at level 0 with no vehicles: both vehicle answers are
        // false, and the level is too low for any requirement of 2 or more.
        return CheckRequirements(0, nullptr, nullptr, 0);
    }
    // The clamp keeps the level within the scale of the requirement: the top level 5 counts as 6,
    // just enough for the highest choice in the list.
    const int32_t level = std::clamp(player->GetAchievements()->GetLevel(), 0, kPlayerLevelMax);
    RequirementVehicle current;
    const bool hasCurrent = ViewVehicle(player->currentCarSlot.GetVehicle(), current);
    std::vector<RequirementVehicle> garage;
    CPlayerGarage& places = player->garage;
    const int32_t cars = places.CountCars(0);
    for (int32_t n = 0; n < cars && n < kRequirementGarageSlots; ++n) {
        const CPlayerGarage::Place* place = places.GetNthPlace(n, 0, false);
        RequirementVehicle vehicle;
        // Empty places and vehicles without a database row are left out, so the garage passed on
        // can be shorter than the car count.
        if (place && ViewVehicle(place->slot.GetVehicle(), vehicle)) {
            garage.push_back(vehicle);
        }
    }
    return CheckRequirements(level, hasCurrent ? &current : nullptr, garage.data(), static_cast<int32_t>(garage.size()));
}

// ---- texts of the restriction ----

namespace {

// With a smaller buffer GetSummaryText leaves a model restriction's text empty instead of cutting
// the name.
constexpr int32_t kSummaryModelCapacity = 99;   // a model's name needs that much room
constexpr uint64_t kTextMissingModel = 0x4D5256564D4F4400ull;  // the menus' text for a model not found
constexpr int32_t kNameVariableCharacters = 31;
constexpr const char* kNoRestriction = "empty";

// Appends within the buffer: at most capacity - 1 characters in all.
void Append(char* buffer, int32_t capacity, const char* text) {
    if (!text) {
        return;
    }
    const size_t used = strnlen(buffer, static_cast<size_t>(capacity));
    // One byte is kept for the terminator: with a capacity of 8 and 5 characters used, 2 more fit.
    // The capacity must be at least 1, or the unsigned subtraction wraps; GetSummaryText checks
    // that before its first call.
    const size_t room = static_cast<size_t>(capacity) - 1 - std::min(used, static_cast<size_t>(capacity) - 1);
    strncat(buffer, text, room);
}

const char* MenusText(uint64_t id) { return GetDatabaseService().GetTableString(DB_MENUS, id); }

// An index outside the seven classes gives null, which Append ignores and the range text below
// tests for.
const char* CarClassText(int32_t index) {
    return index >= 0 && index < kCarClassCount ? MenusText(kTextCarClasses[index]) : nullptr;
}

}  // namespace

char* CGameModeDesc::GetSummaryText(char* buffer, int32_t capacity, bool showClasses) {
    if (!buffer || capacity <= 0) {
        return buffer;
    }
    // Append measures the text already in the buffer, so the buffer has to start out as an empty
    // string.
    memset(buffer, 0, static_cast<size_t>(capacity));
    const int32_t vehicleKind = vehicleType.GetValue();
    const int32_t kindOfRestriction = restriction.GetValue();
    // A vehicle type without a further restriction is named by the type alone, followed by a
    // space. With a restriction set, the type isn't mentioned and the switch below writes the
    // text.
    if (vehicleKind != 0 && kindOfRestriction == 0) {
        if (vehicleKind > 0 && vehicleKind < 3) {
            Append(buffer, capacity, MenusText(kTextVehicleTypes[vehicleKind]));
        }
        Append(buffer, capacity, " ");
        return buffer;
    }
    switch (kindOfRestriction) {
    case 0: Append(buffer, capacity, MenusText(kTextRestrictions[0])); break;
    case kRestrictionBrand: {
        const GServiceDatabase& db = GetDatabaseService();
        Append(buffer, capacity, db.GetString(db.GetTextList(DB_BRANDS), restriction.choices[kVehicleBrand].SelectedId()));
        break;
    }
    case kRestrictionModel: {
        if (capacity < kSummaryModelCapacity) {
            break;
        }
        const int32_t model = restriction.choices[kVehicleModel].GetValue();
        const GDatabaseCarSummary* record = GetDatabaseService().FindRecord(model);
        // The missing record is tested before the model number, so model 0 stays blank just when
        // the database has a record for it.
        if (!record) {
            Append(buffer, capacity, MenusText(kTextMissingModel));
        } else if (model != 0) {
            Append(buffer, capacity, record->displayName);
        }
        break;
    }
    case kRestrictionClass:
        if (showClasses) {
            Append(buffer, capacity, CarClassText(restriction.choices[kVehicleScale].GetValue()));
        }
        break;
    case kRestrictionClassRange: {
        const char* from = CarClassText(restriction.choices[kVehicleClassFilter].GetValue());
        const char* to = CarClassText(restriction.choices[kVehicleClassModel].GetValue());
        if (showClasses && from && to) {
            Append(buffer, capacity, from);
            Append(buffer, capacity, " - ");
            Append(buffer, capacity, to);
        }
        break;
    }
    default: break;
    }
    return buffer;
}

// Class indices become letters: 2 gives "C" for cars and 1 gives "mB" for bikes. An open vehicle
// type is treated like cars. A single class fills the first text alone, and a range needs both
// ends valid, or both texts stay "empty".
void CGameModeDesc::GetRestrictionTexts(char (&first)[8], char (&second)[8]) {
    snprintf(first, sizeof first, "%s", kNoRestriction);
    snprintf(second, sizeof second, "%s", kNoRestriction);
    const int32_t vehicleKind = vehicleType.GetValue();
    const bool bikes = vehicleKind == kVehicleTypeBike;
    const int32_t single = restriction.choices[kVehicleScale].GetValue();
    const int32_t high = restriction.choices[kVehicleClassFilter].GetValue();
    const int32_t low = restriction.choices[kVehicleClassModel].GetValue();
    if (restriction.GetValue() == kRestrictionClass) {
        if (!bikes && single >= 0 && single < kCarClassCount) {
            snprintf(first, sizeof first, "%c", 'A' + single);
        } else if (bikes && single >= 0 && single < kBikeClassCount) {
            snprintf(first, sizeof first, "m%c", 'A' + single);
        }
    } else if (restriction.GetValue() == kRestrictionClassRange) {
        if (!bikes && low >= 0 && low < kCarClassCount && high >= 0 && high < kCarClassCount) {
            snprintf(first, sizeof first, "%c", 'A' + low);
            snprintf(second, sizeof second, "%c", 'A' + high);
        } else if (bikes && low >= 0 && low < kBikeClassCount && high >= 0 && high < kBikeClassCount) {
            snprintf(first, sizeof first, "m%c", 'A' + low);
            snprintf(second, sizeof second, "m%c", 'A' + high);
        }
    }
}

void CGameModeDesc::ShowRestrictions(qvFlashHandle player) {
    if (!player) {
        return;
    }
    char first[8], second[8];
    GetRestrictionTexts(first, second);
    // Both variables are set on every call, with "empty" where there is no class, so the movie
    // doesn't keep the texts of a challenge shown before.
    qvFlashSetVariableString(player, "/:GroupRestriction01", first);
    qvFlashSetVariableString(player, "/:GroupRestriction02", second);
}

void CGameModeDesc::SetNameVariable(qvFlashHandle player, const char* path) {
    if (!player || !path) {
        return;
    }
    if (databaseName.GetValue() >= 0) {
        const dbStringList* strings = GetDatabaseService().GetTextList(kDbChallengeNames);
        const int32_t index = databaseName.GetValue();
        // An index past the table, or a table that isn't loaded, falls through to the copy below,
        // where GetNameText asks the database control for its text and the result is cut like a
        // typed name.
        if (strings && index < strings->count) {
            qvFlashSetVariableStringRef(player, path, strings->TextAt(index));
            return;
        }
    }
    // The variable holds the name's first kNameVariableCharacters characters.
    const char* text = GetNameText();
    // A null text gives length 0, and the copy then takes nothing from the empty literal. The
    // buffer has one byte more than the limit, so the terminator fits even after a cut at 31
    // characters.
    const size_t length = text ? strnlen(text, kNameVariableCharacters) : 0;
    char name[kNameVariableCharacters + 1];
    memcpy(name, text ? text : "", length);
    name[length] = '\0';
    qvFlashSetVariableString(player, path, name);
}
