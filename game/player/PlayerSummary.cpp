/*
 * Turns player data into a flat summary in a store and turns results, offer times and car names
 * into short texts. The summary scans the owned garage places once, offers every used car to two
 * top-four lists, then pushes the lists, the balances, the current car and the counts in a fixed
 * order that a reader must follow. The text helpers write into buffers of the caller or of the
 * offer. Showing a car's model goes through callbacks held in one shared message object, which has
 * to be set first.
 */
#include "player/PlayerSummary.h"

#include <cstdio>
#include <cstring>

#include "data/GServiceDatabase.h"
#include "player/CPlayerData.h"
#include "player/PlayerStore.h"

namespace {

CarModelMessage g_carModelMessage;

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kSecondsPerHour = 3600;
constexpr uint32_t kSecondsPerMinute = 60;
constexpr int32_t kLastPlacing = 10;
constexpr size_t kCarModelNameSize = 64;

// Entries go out in array order, which is not a ranking: Offer replaces in place and never sorts.
// An unused place is sent too, with id -1 and the starting value from Init.
void PushTopFour(qvStore& store, const CTopFour& list) {
    for (int32_t i = 0; i < kTopFourEntries; ++i) {
        store.push_int(list.ids[i]);
        PlayerStorePushDouble(store, list.values[i]);
        store.push_int(list.extras[i]);
    }
}

// Spots that count as reached: those without a flag, and flagged ones discovered on an open road.
int32_t CountReachedSpots(const CDiscoveredSpots& spots, const CDiscoveryWorld& world) {
    int32_t reached = 0;
    for (int32_t g = 0; g < world.count; ++g) {
        for (int32_t s = 0; s < world.groups[g].count; ++s) {
            const CDiscoverySpot& spot = world.groups[g].spots[s];
            // An unflagged spot counts without being visited, so the result is above zero for a
            // new player as soon as the world has such spots.
            const bool counts = !CDiscoveredSpots::HasFlag(spot) ||
                                (spots.IsSpotVisited(spot) && spots.IsRoadUnlocked(spot.road));
            reached += counts ? 1 : 0;
        }
    }
    return reached;
}

// "1 day" or "%d days" and the like.
void UnitText(char* out, size_t size, int32_t count, const char* one, const char* many) {
    if (count == 1) {
        snprintf(out, size, "%s", one);
    } else {
        // The text for many is itself the format, so it must hold exactly one %d.
        snprintf(out, size, many, count);
    }
}

}  // namespace

// Starts the places at the worst float for the chosen direction, so that ordinary offers fill them
// before they compete with each other. The id -1 marks a place that no offer has taken.
void CTopFour::Init(bool keepLargestValues) {
    keepLargest = keepLargestValues ? 1 : 0;
    for (int32_t i = 0; i < kTopFourEntries; ++i) {
        ids[i] = -1;
        values[i] = keepLargest ? -kTopFourLargestFloat : kTopFourLargestFloat;
    }
}

// Finds the weakest place and overwrites it if the new value beats it. With the largest kept and
// values 5, 9, 3, 7, an offer of 6 replaces the 3 at index 2 and gives 5, 9, 6, 7; a further offer
// of 5 only ties with the weakest and changes nothing.
void CTopFour::Offer(int32_t id, int32_t extra, double value) {
    int32_t weakest = 0;
    for (int32_t i = 1; i < kTopFourEntries; ++i) {
        if (keepLargest ? values[i] < values[weakest] : values[i] > values[weakest]) {
            weakest = i;
        }
    }
    if (keepLargest ? value > values[weakest] : value < values[weakest]) {
        ids[weakest] = id;
        values[weakest] = value;
        extras[weakest] = extra;
    }
}

void WritePlayerSummary(qvStore& store, const CPlayerData& player, const CDiscoveryWorld* world) {
    CTopFour byTotal;
    CTopFour byMileage;
    byTotal.Init(true);
    byMileage.Init(true);
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        const CPlayerCarSlot& slot = player.garage.places[i].slot;
        if (slot.IsUsed()) {
            const int32_t variant = slot.GetPackVariant(nullptr);
            byTotal.Offer(slot.GetVehicle(), variant, slot.total);
            byMileage.Offer(slot.GetVehicle(), variant, static_cast<double>(slot.mileage));
        }
    }
    PushTopFour(store, byTotal);
    PushTopFour(store, byMileage);
    const CPlayerRecord& record = player.playerRecord;
    PlayerStorePush64(store, record.GetHouse());
    store.push_uint(static_cast<uint32_t>(record.GetMoney()));
    store.push_uint(static_cast<uint32_t>(record.GetCoupons()));
    const uint16_t current = record.currentCarIndex;
    // The index is checked before it is used on the places, so one out of range counts as having
    // no current car.
    const CPlayerCarSlot* car = current < kGarageSlotCount ? &player.garage.places[current].slot : nullptr;
    if (car && car->IsUsed()) {
        store.push_uint(static_cast<uint32_t>(car->GetVehicle()));
        PlayerStorePushDouble(store, car->total);
        store.push_float(car->mileage);
        store.push_int(car->GetPackVariant(nullptr));
    } else {
        // Without a current car the same four fields are still pushed, with -1 as the vehicle, so
        // that the fields after them keep their position.
        store.push_int(-1);
        PlayerStorePushDouble(store, 0.0);
        store.push_float(0.0f);
        store.push_int(0);
    }
    store.push_float(world ? player.discoveredSpots.SumSpotValues(*world, false) : 0.0f);
    store.push_int(world ? CountReachedSpots(player.discoveredSpots, *world) : 0);
    store.push_int(player.garage.CountOwnedHouses());
    store.push_int(player.garage.usedCount);
}

void FormatResult(char* buffer, size_t size, int32_t kind, float value) {
    if (!buffer || size == 0) {
        return;
    }
    // A kind that no branch handles, such as 2, leaves the empty string set here.
    buffer[size - 1] = '\0';
    buffer[0] = '\0';
    if (kind == kResultTime) {
        // The cast cuts towards zero, so a time under one millisecond also shows as "-".
        const int32_t ms = static_cast<int32_t>(value * 1000.0f);
        if (ms != 0) {
            // Hundredths are cut, not rounded: 83.25 gives 83250 ms, so 1 minute, 83 % 60 = 23
            // seconds and 250 / 10 = 25, shown as 1'23"25.
            snprintf(buffer, size, "%d'%02d\"%02d", ms / 60000, ms / 1000 % 60, ms % 1000 / 10);
        } else {
            snprintf(buffer, size, "-");
        }
    } else if (kind == kResultNumber) {
        // The "-" format takes no argument; printf functions ignore the surplus one.
        snprintf(buffer, size, value != 0.0f ? "%.2f" : "-", static_cast<double>(value));
    } else if (kind == kResultPlacing) {
        const int32_t placing = static_cast<int32_t>(value);
        static const char* const kFirstPlacings[] = {"1st", "2nd", "3rd"};
        if (placing >= 1 && placing <= 3) {
            snprintf(buffer, size, "%s", kFirstPlacings[placing - 1]);
        } else if (placing >= 4 && placing <= kLastPlacing) {
            snprintf(buffer, size, "%dth", placing);
        } else {
            snprintf(buffer, size, "-");
        }
    }
}

void FormatTimeLeft(COfferTimeLeft& offer, uint32_t now) {
    // The split fields keep their earlier values on this path; only the text is set.
    if (offer.closingTime == 0) {
        snprintf(offer.text, sizeof offer.text, "direct");
        return;
    }
    // An offer past its closing time is held at 0, since the unsigned subtraction would wrap to a
    // huge time left. With 7325 seconds left the split is 0 days, 2 hours, 2 minutes and 5
    // seconds.
    const uint32_t s = now < offer.closingTime ? offer.closingTime - now : 0;
    offer.days = static_cast<int16_t>(s / kSecondsPerDay);
    offer.hours = static_cast<uint8_t>(s % kSecondsPerDay / kSecondsPerHour);
    offer.minutes = static_cast<uint8_t>(s % kSecondsPerHour / kSecondsPerMinute);
    offer.seconds = static_cast<uint8_t>(s % kSecondsPerMinute);
    // The text names just the largest unit that is not zero and drops the rest: 7325 seconds reads
    // "2 hours".
    if (offer.days > 0) {
        UnitText(offer.text, sizeof offer.text, offer.days, "1 day", "%d days");
    } else if (offer.hours > 0) {
        UnitText(offer.text, sizeof offer.text, offer.hours, "1 hour", "%d hours");
    } else if (offer.minutes > 0) {
        UnitText(offer.text, sizeof offer.text, offer.minutes, "1 min.", "%d min.");
    } else if (offer.seconds > 0) {
        UnitText(offer.text, sizeof offer.text, offer.seconds, "1 sec.", "%d sec.");
    } else {
        snprintf(offer.text, sizeof offer.text, "closed");
    }
}

// Returns the lowest kind from 1 to 3 that either side has, so 3 with 2 gives 2 and 0 with 3 gives
// 3. If neither side is in that range, the result is 0 when at least one is 0, and -1 otherwise.
int32_t CombineResultKinds(int32_t a, int32_t b) {
    for (int32_t kind = 1; kind <= 3; ++kind) {
        if (a == kind || b == kind) {
            return kind;
        }
    }
    return a != 0 && b != 0 ? -1 : 0;
}

void SetCarModelMessage(const CarModelMessage& message) { g_carModelMessage = message; }

bool ShowCarModel(int32_t carId) {
    const CarModelMessage& m = g_carModelMessage;
    if (!m.setVariable || !m.clearVariables || !m.show) {
        return false;
    }
    char model[kCarModelNameSize] = {};
    const GDatabaseCarSummary* record = GetDatabaseService().FindRecord(carId);
    if (record) {
        // At most 63 characters are copied into the zeroed 64-byte array, so the text always ends
        // with a zero. A car without a record keeps the empty name.
        const size_t length = strnlen(record->displayName, sizeof model - 1);
        memcpy(model, record->displayName, length);
    }
    m.setVariable("BRAND", "");
    m.setVariable("MODEL", model);
    m.show(kCarModelTextId, kCarModelMessageMs);
    m.clearVariables();
    return true;
}
