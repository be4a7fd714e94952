// What the spot screens read of a spot: the filter masks, the icon and the entry check.

#include <cstring>

#include "data/GServiceDatabase.h"
#include "world/CSpot.h"
#include "world/CSpotLocal.h"
#include "world/SpotHooks.h"

namespace {

constexpr uint32_t kCarClassFirst = 0x1000;    // seven car classes, one bit each from here
constexpr uint32_t kCarClassesAll = 0x7F000;
constexpr uint32_t kBikeClassFirst = 0x80000;  // two bike classes
constexpr uint32_t kBikeClassesAll = 0x180000;
// The car bits (12 to 18) and the bike bits (19 and 20) together, so a class bit alone tells cars
// from bikes.
constexpr uint32_t kAllClasses = 0x1FF000;
constexpr uint32_t kMaskCars = 0x80;
constexpr uint32_t kMaskBikes = 0x100;
constexpr int32_t kHighestCarClass = 6;

struct ClassName {
    int32_t nameId;
    uint32_t flag;
};
// Searched from the front by both lookups below; the first seven rows carry the car bits, the last
// two the bike bits.
constexpr ClassName kClassNames[] = {
    {73900264, 0x1000},  {74900264, 0x2000},  {75900264, 0x4000},  {76900264, 0x8000},  {77900264, 0x10000},
    {78900264, 0x20000}, {79900264, 0x40000}, {76800264, 0x80000}, {77800264, 0x100000},
};

// Without the hook no spot counts as owned, so houses get the mask and icon of one that is not.
bool Owned(const CSpot& spot) {
    const SpotHooks& hooks = GetSpotHooks();
    return hooks.hasItem != nullptr && hooks.hasItem(spot.id);
}

bool CarsAdmitted(const CSpot& s) { return s.vehicles == kSpotCarsAndBikes || s.vehicles == kSpotCarsOnly; }
bool BikesAdmitted(const CSpot& s) { return s.vehicles == kSpotCarsAndBikes || s.vehicles == kSpotBikesOnly; }

// These bits go into placeMask and are numbered apart from those of vehicleMask: 0x8 here is type
// 1, there it is challenge mode 3. Type 4 has no case of its own and gets 0x80.
uint32_t PlaceMask(const CSpot& s) {
    switch (s.type) {
    case kSpotHouse: return Owned(s) ? 0x1 : 0x2;
    case 1: return 0x8;
    case 2: return 0x10;
    case 3: return 0x100;
    case 5: return 0x400;
    case 6: return 0x200;
    case kSpotService:
        switch (s.subType) {
        case 0: return 0x40;
        case 1:
        case 9: return 0x20;
        case 4: return 0x4;
        default: return 0x800;
        }
    default: return 0x80;
    }
}

// Two spots are singled out by id before the mode is looked at: one adds no mode bit, the other
// gets 0x4, which no mode yields. A spot without a mode (-1) falls to 0x1.
uint32_t ModeBits(const CSpot& s) {
    if (s.id == CSpot::MakeId("HACK_HVK")) {
        return 0;
    }
    if (s.id == CSpot::MakeId("HACK_DRV")) {
        return 0x4;
    }
    switch (s.GetChallengeMode()) {
    case 1: return 0x2;
    case 3: return 0x8;
    default: return 0x1;
    }
}

uint32_t CodeBits(const CSpot& s) {
    const uint16_t code = s.GetChallengeCode();
    if (code == kChallengeOnline) {
        return 0x400;
    }
    if (code == kChallengeClub) {
        return 0x800;
    }
    const SpotHooks& hooks = GetSpotHooks();
    const int32_t stat = hooks.getStatInt != nullptr ? hooks.getStatInt(s.id) : 0;
    // Exactly one of 0x20 and 0x40 is set: a stat of 1 gives 0x220, any other value, or no hook,
    // 0x240.
    return 0x200 | (stat == 1 ? 0x20 : 0x40);
}

// The class number is a shift from the first class bit of each kind. Class 1 open to cars and
// bikes gives 0x80 | 0x2000 for the cars and 0x100 | 0x100000 for the bikes, together 0x102180.
uint32_t ClassBits(const CSpot& s) {
    uint32_t mask = 0;
    const int32_t cls = s.vehicleClass;
    if (CarsAdmitted(s)) {
        mask |= kMaskCars | (cls <= kHighestCarClass ? kCarClassFirst << cls : kAllClasses);
    }
    if (BikesAdmitted(s)) {
        mask |= kMaskBikes;
        // There are only two bike classes. With a higher class, a spot for both kinds gets just
        // the bike bit here, its class bits coming from the car branch.
        if (cls == 0 || cls == 1) {
            mask |= kBikeClassFirst << cls;
        } else if (s.vehicles == kSpotBikesOnly) {
            mask |= kAllClasses;
        }
    }
    return mask;
}

// Sets one bit for each class from lowest to highest, both included: cars only, 1 to 3, gives 0x80
// | 0x2000 | 0x4000 | 0x8000 = 0xE080. When the lowest lies above the highest, only the vehicle
// bit remains.
uint32_t RangeBits(const CSpot& s) {
    uint32_t mask = 0;
    if (CarsAdmitted(s)) {
        mask |= kMaskCars;
        // Without the limit of 6, a shift by 7 would give 0x80000, the first bike class.
        const int32_t high = s.highestClass < kHighestCarClass ? s.highestClass : kHighestCarClass;
        for (int32_t c = s.lowestClass; c <= high; ++c) {
            mask |= kCarClassFirst << c;
        }
    }
    if (BikesAdmitted(s)) {
        mask |= kMaskBikes;
        // Squeezes the upper end to the two bike classes: any highest class other than 0 counts as
        // 1.
        const int32_t high = s.highestClass != 0 ? 1 : 0;
        for (int32_t c = s.lowestClass; c <= high; ++c) {
            mask |= kBikeClassFirst << c;
        }
    }
    return mask;
}

uint32_t RestrictionBits(const CSpot& s) {
    const SpotHooks& hooks = GetSpotHooks();
    switch (s.restriction) {
    case kSpotRestrictNone:
        return kMaskBikes | (CarsAdmitted(s) ? kCarClassesAll : 0) | (BikesAdmitted(s) ? kBikeClassesAll : 0);
    case kSpotRestrictBrand: {
        bool first = false;
        bool second = false;
        uint32_t mask = hooks.brandClassFlags != nullptr ? hooks.brandClassFlags(s.vehicleIds[0], &first, &second) : 0;
        if (first) {
            mask |= kMaskBikes;
        }
        if (second) {
            mask |= kMaskCars;
        }
        return mask;
    }
    case kSpotRestrictModel: {
        bool bike = false;
        uint32_t flag = 0;
        // A model that cannot be resolved counts as a car without a class bit.
        if (hooks.modelClass == nullptr || !hooks.modelClass(s.vehicleIds[0], &bike, &flag)) {
            return kMaskCars;
        }
        return (bike ? kMaskBikes : kMaskCars) | flag;
    }
    case kSpotRestrictClass: return ClassBits(s);
    case kSpotRestrictRange: return RangeBits(s);
    default: return 0;
    }
}

}  // namespace

uint32_t GetVehicleClassFlagOfId(int32_t nameId) {
    for (const ClassName& c : kClassNames) {
        if (c.nameId == nameId) {
            return c.flag;
        }
    }
    return 0;
}

// The name identifier of a class name: through the hook when one is set, else the vehicle table's texts.
uint32_t GetVehicleClassFlag(const char* className) {
    if (className == nullptr) {
        return 0;
    }
    const SpotHooks& hooks = GetSpotHooks();
    // When the hook is set, its answer is final and the database is not asked; a negative id means
    // an unknown name.
    if (hooks.resolveNameId != nullptr) {
        const int32_t id = hooks.resolveNameId(className);
        return id < 0 ? 0 : GetVehicleClassFlagOfId(id);
    }
    const GServiceDatabase& db = GetDatabaseService();
    const uint64_t id = db.GetIdOfString(db.GetTextList(DB_CARS), className);
    // Checked before narrowing, since a 64-bit value cut to 32 bits could otherwise land on one of
    // the listed ids.
    return id > 0x7FFFFFFFu ? 0 : GetVehicleClassFlagOfId(static_cast<int32_t>(id));
}

// Asks the database about each listed class in turn and returns the first that fits, so the result
// never holds more than one bit.
uint32_t GetVehicleClassFlagOf(const uint8_t* vehicle) {
    if (vehicle == nullptr) {
        return 0;
    }
    const GServiceDatabase& db = GetDatabaseService();
    for (const ClassName& c : kClassNames) {
        if (db.IsVehicleOfClass(vehicle, static_cast<uint64_t>(c.nameId))) {
            return c.flag;
        }
    }
    return 0;
}

// Fills one mask according to the group; the other stays 0 from the reset. A cars-only challenge
// of sub-type 0x10, restricted to class 2 and with a stat other than 1, usually gives 0x2 | 0x240
// | 0x4080 = 0x42C2.
void CSpot::GetFilterFlags(const CSpot& spot, CSpotFilterRecord& out) {
    out = CSpotFilterRecord{};
    if (spot.type != kSpotChallenge) {
        out.group = 2;
        out.placeMask = PlaceMask(spot);
        return;
    }
    out.group = 1;
    out.vehicleMask = ModeBits(spot) | CodeBits(spot) | RestrictionBits(spot);
}

// Always sets codeClass, but not always icon, so the caller must give icon a value beforehand.
void CSpot::GetIconKind(const CSpot& spot, int32_t& icon, int32_t& codeClass) {
    codeClass = 0;
    switch (spot.type) {
    case kSpotHouse: icon = Owned(spot) ? 11 : 12; return;
    case 1: icon = 5; return;
    case 3: icon = 9; return;
    case 4: icon = 10; return;
    case 5: icon = 13; return;
    case 6: icon = 14; return;
    case kSpotChallenge: {
        const int32_t mode = spot.GetChallengeMode();
        icon = mode == 1 ? 1 : (mode == 3 ? 3 : 0);
        const uint16_t code = spot.GetChallengeCode();
        codeClass = code == kChallengeOnline ? 1 : (code == kChallengeClub ? 2 : 0);
        return;
    }
    case kSpotService:
        switch (spot.subType) {
        case 0: icon = 7; return;
        case 1: icon = 15; return;
        case 2:
        case 3: icon = 6; return;
        case 4: icon = 8; return;
        case 9: icon = 20; return;
        default: return;  // the icon stays as it was
        }
    default: icon = 4; return;
    }
}

void CSpot::CheckEntry(const CSpot& spot, bool& levelTooLow, bool& vehicleAllowed) {
    const SpotHooks& hooks = GetSpotHooks();
    const int32_t level = hooks.playerLevel != nullptr ? hooks.playerLevel() : 0;
    // The hook's level is raised by one before comparing: for a spot of level 5, a returned 3 is
    // too low and a returned 4 is enough.
    levelTooLow = spot.level != 0 && level + 1 < spot.level;
    // The garage is asked only when the current car is refused. Without a hook for the current
    // car, entry is allowed.
    vehicleAllowed = hooks.currentCarAllowed == nullptr || hooks.currentCarAllowed(spot) ||
                     (hooks.garageCarAllowed != nullptr && hooks.garageCarAllowed(spot));
}
