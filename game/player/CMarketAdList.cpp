/*
 * Fills, copies, formats and serialises the adverts of the car market and keeps the list's
 * selection. An advert is filled through Set, which SetLocal also uses, or through Read from a
 * store; they end by notifying the listeners with 0 and 1. Of the two, only Read builds the price
 * text from the price.
 */
#include "player/CMarketAdList.h"

#include <cstdio>
#include <cstring>

#include "data/GServiceDatabase.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerStore.h"

namespace {

// Cuts at 31 characters and zeroes the rest, so the text always ends in a zero; null gives an
// empty text.
void CopyText(char (&to)[kMarketAdTextSize], const char* from) {
    const size_t length = from ? strnlen(from, kMarketAdTextSize - 1) : 0;
    memcpy(to, from ? from : "", length);
    memset(to + length, 0, kMarketAdTextSize - length);
}

}  // namespace

// Lower groups are padded with zeros: 1005 becomes "1 005" and 1234567 becomes "1 234 567".
// Millions are not split further, and a negative price comes out ungrouped.
void FormatMarketPrice(int32_t price, char* out, uint32_t size) {
    if (price < 1000) {
        snprintf(out, size, "%d", price);
    } else if (price < 1000000) {
        snprintf(out, size, "%d %03d", price / 1000, price % 1000);
    } else {
        snprintf(out, size, "%d %03d %03d", price / 1000000, price / 1000 % 1000, price % 1000);
    }
}

void CMarketAd::Reset(bool resetCar) {
    fields = CMarketAdFields();
    memset(priceText, 0, sizeof priceText);
    if (resetCar) {
        car.Reset();
    }
}

void CMarketAd::CopyFrom(const CMarketAd& other) {
    fields = other.fields;
    memcpy(priceText, other.priceText, sizeof priceText);
    car.CopyFrom(other.car);
}

void CMarketAd::Set(const CMarketAdFields& from) {
    // Clears the fields before they are copied, so the argument must not be this advert's own
    // fields.
    Reset(true);
    fields = from;
    car.SetCar(from.vehicle, -1, from.links[0], from.links[1], from.links[2]);
    car.mileage += static_cast<float>(from.mileage);
    GServiceDatabase& database = GetDatabaseService();
    car.SetPackFromRecord(database.FindAfterMarketPack(from.packId));
    Notify(0);
}

// idA stays -1, so IsValid is false for an advert filled here.
void CMarketAd::SetLocal(int32_t vehicle, const char* seller, int32_t option, int32_t link, int32_t wordJ) {
    CMarketAdFields local;
    local.vehicle = vehicle;
    CopyText(local.seller, seller);
    local.option = option;
    local.links[0] = link;
    local.wordJ = wordJ;
    Set(local);
}

void CMarketAd::Write(qvStore& store) const {
    store.push_int(fields.idA);
    store.push_int(fields.vehicle);
    store.push_int(fields.price);
    store.push_int(fields.wordF);
    PlayerStorePushBuffer(store, fields.text2, kMarketAdTextSize);
    store.push_int(fields.wordE);
    PlayerStorePushBuffer(store, fields.seller, kMarketAdTextSize);
    car.Write(store);
    store.push_int(fields.link4);
    store.push_uint(static_cast<uint32_t>(fields.wordH));
    store.push_uint(static_cast<uint32_t>(fields.wordI));
}

// The pops must follow the order of Write. Fields the store does not carry, such as option and
// packId, keep their values. When it returns false, the fields are already overwritten and the
// listeners called.
bool CMarketAd::Read(qvStore& store) {
    fields.idA = store.pop_int();
    fields.vehicle = store.pop_int();
    fields.price = store.pop_int();
    fields.wordF = store.pop_int();
    PlayerStorePopBuffer(store, fields.text2, kMarketAdTextSize);
    fields.wordE = store.pop_int();
    PlayerStorePopBuffer(store, fields.seller, kMarketAdTextSize);
    // The bytes read may fill all 32 places, so an end is forced on both texts.
    fields.text2[kMarketAdTextSize - 1] = '\0';
    fields.seller[kMarketAdTextSize - 1] = '\0';
    car.Read(store);
    fields.link4 = store.pop_int();
    fields.wordH = static_cast<int32_t>(store.pop_uint());
    fields.wordI = static_cast<int32_t>(store.pop_uint());
    FormatMarketPrice(fields.price, priceText, sizeof priceText);
    Notify(1);
    return !store.has_error();
}

void CMarketAdList::ResetAdverts(bool full) {
    selected = -1;
    counts[0] = 0;
    counts[1] = 0;
    if (full) {
        for (CMarketAd& advert : adverts) {
            advert.Reset(true);
        }
        trailing[0] = -1;
        trailing[1] = -1;
    }
}

void CMarketAdList::SetMarketSelection(int32_t index, int32_t count1, int32_t count2) {
    selected = index;
    counts[0] = count1;
    counts[1] = count2;
    Notify(2);
}

void CMarketAdList::SetSelectedAdvert(int32_t index) {
    selected = index;
    Notify(1);
}

int32_t GetMarketPrice(int32_t vehicle) {
    const GPlayerDataHooks& hooks = GServicePlayerData::GetHooks();
    int32_t price = 0;
    // A listed price wins even when it is 0; a price written by a hook that returns false is not
    // used.
    if (hooks.marketPrice && hooks.marketPrice(vehicle, &price)) {
        return price;
    }
    GServiceDatabase& database = GetDatabaseService();
    return database.FindVehicle(vehicle) ? static_cast<int32_t>(database.GetCarValue(vehicle, -1, -1, -1)) : 0;
}
