// Prices, vehicle banks, shops, usable brands, car packs and the choice of a bot.

#include <cstdio>
#include <cstring>

#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "data/GServiceDatabaseLocal.h"
#include "qvFile/qvFile.h"
#include "qvRender/qvRender.h"

namespace {

// Prices cars, steps to the next car that can be used, counts and finds what a shop offers, lists
// usable brands, resolves car packs and draws a bot by weight. Rows are raw bytes obtained from
// GetRow and read at fixed offsets, and links between rows are followed as pointers. The results
// also depend on shared state: priceMode, the two unlock switches and the shopCounts cache, which
// CountShopCars fills and ClearShopCountCache empties. Garage contents, bots in use and the random
// number come from hooks, each of which is tested before it is called.
constexpr int32_t kDbBankPathSize = 512;
constexpr int32_t kShopCountOverrideValue = 8;
constexpr const char* kTrafficBrandPrefix = "TRAFFIC";
constexpr size_t kTrafficBrandPrefixLength = 7;
constexpr const char* kNoPackName = "None";
constexpr const char* kUnsetVariantName = "Z";

// A missing row costs nothing, so an unknown rim or interior leaves the car's price unchanged.
int32_t PriceOf(const uint8_t* row, int32_t offset) { return row ? dbReadI32(row, offset) : 0; }

// A variant is a block of kPackVariantStride bytes inside the pack row, and its first field is the
// reference to the after-market pack. Here v counts from 0, while GetCarPackVariant reports the
// same variants from 1.
const uint8_t* VariantPack(const uint8_t* pack, int32_t v) { return dbRowRef(pack, kPackVariants + kPackVariantStride * v); }
const char* VariantName(const uint8_t* pack, int32_t v) {
    return dbText(pack, kPackVariants + kPackVariantStride * v + kPackVariantName);
}
const uint8_t* VariantCar(const uint8_t* pack, int32_t v) {
    return dbRowRef(pack, kPackVariants + kPackVariantStride * v + kPackVariantCar);
}

// The car is the pack's base car or the car of one of its variants.
bool NamesCar(const uint8_t* pack, const uint8_t* car) {
    // Compares row pointers, so car must be a row of the loaded table. A null car would match an
    // empty reference, which is why the callers rule out null first.
    bool named = dbRowRef(pack, kPackBaseCar) == car;
    for (int32_t v = 0; v < kPackVariantCount; ++v) {
        named = named || VariantCar(pack, v) == car;
    }
    return named;
}

// The format has to take exactly three strings. snprintf returns the length the full path would
// need, so a path of 512 characters or more is treated as not existing instead of being looked up
// cut short.
bool FileExistsFormatted(const char* format, const char* a, const char* b, const char* c) {
    char path[kDbBankPathSize];
    const int length = snprintf(path, sizeof path, format, a, b, c);
    return length > 0 && length < static_cast<int>(sizeof path) && GetFileService().FileExists(path);
}

// The base price, truncated to an unsigned number; a negative or huge float is clamped.
uint32_t BasePrice(const uint8_t* car) {
    const float price = dbReadF32(car, kCarBasePrice);
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(price > 0.0f)) {
        return 0;
    }
    // The constant rounds to 4294967296.0f as a float, so each value that reaches the cast is
    // below 2^32 and fits.
    return price >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(price);
}

}  // namespace

// ---- prices ----

float GServiceDatabase::GetVehiclePrice(const uint8_t* car, int32_t rim, int32_t colour, int32_t interior) const {
    // The price is -1 for no car, which callers can tell apart from a car that costs 0. An index
    // of -1 means that the option is not chosen.
    if (!car) {
        return -1.0f;
    }
    // The sum is unsigned, so a negative option price still works as a discount through
    // wraparound: 1000 plus -200 gives 800.
    uint32_t sum = BasePrice(car);
    if (rim != -1) {
        sum += static_cast<uint32_t>(PriceOf(GetCarRimRow(car, rim), kRimPrice));
    }
    // Interiors are looked up as variants of the colour row, so without a valid colour the
    // interior is not charged.
    const uint8_t* colourRow = colour != -1 ? GetCarColorRow(car, colour) : nullptr;
    if (colourRow) {
        sum += static_cast<uint32_t>(PriceOf(colourRow, kColorPrice));
        if (interior != -1) {
            sum += static_cast<uint32_t>(PriceOf(GetVariant(colourRow, interior), kInteriorPrice));
        }
    }
    // The factor applies to the complete sum, so an option can push a car over the threshold and
    // make the whole price ten times as high.
    if (priceMode != 1 && sum >= kDbPriceTenfoldFrom) {
        sum *= 10;
    }
    return static_cast<float>(sum);
}

// Takes colour before rim, whereas GetVehiclePrice takes rim before colour. All are plain
// integers, so the compiler will not notice a swap.
float GServiceDatabase::GetCarValue(int32_t vehicleId, int32_t colour, int32_t rim, int32_t interior) const {
    return GetVehiclePrice(FindVehicle(vehicleId), rim, colour, interior);
}

float GServiceDatabase::GetRowPrice(const uint8_t* car, int32_t colour, int32_t rim, int32_t interior) const {
    return GetVehiclePrice(car, rim, colour, interior);
}

// An empty slot is worth 0, unlike an unknown vehicle id, for which GetVehiclePrice gives -1. The
// id is held ciphered in the record and has to go through dbGetCipheredValue.
float GServiceDatabase::GetSlotCarValue(const GDatabaseGarageSlot* slot) const {
    if (!slot || !slot->record) {
        return 0.0f;
    }
    const int32_t vehicleId = static_cast<int32_t>(dbGetCipheredValue(slot->record));
    return GetCarValue(vehicleId, slot->colour, slot->rim, slot->interior);
}

// Half the car's value, divided by ten if that half still reaches the threshold. The test is made
// after halving, so a value between one and two thresholds is halved and not divided.
float GServiceDatabase::GetCarValueDisplay(int32_t vehicleId, int32_t colour, int32_t rim, int32_t interior) const {
    float value = GetCarValue(vehicleId, colour, rim, interior) * 0.5f;
    if (priceMode != 1 && value >= static_cast<float>(kDbPriceTenfoldFrom)) {
        value *= 0.1f;
    }
    return value;
}

// ---- banks and the next car ----

bool GServiceDatabase::VehicleBankExists(const uint8_t* car) const {
    // The third string is empty because the file helper expects three arguments; the bank name
    // alone makes up the file name.
    const char* bank = car ? dbText(car, kCarBankName) : nullptr;
    return bank && FileExistsFormatted("%sVehicules\\%s%s.bnk", GetFileService().GetDataRoot(), bank, "");
}

bool GServiceDatabase::IsUsableForWalk(const uint8_t* car, bool traffic) const {
    // Either unlock switch lets a disabled car through, but the car's bank file must still exist.
    if (!IsVehicleEnabled(car) && !allCarsUnlocked && !allCarsSwitch) {
        return false;
    }
    // Cars that pass IsCarOfBrand have their banks in the Traffic folder, named by prefix plus
    // name, and count only when the caller asks for traffic.
    if (!IsCarOfBrand(car)) {
        return VehicleBankExists(car);
    }
    const char* prefix = dbText(car, kCarTrafficPrefix);
    const char* name = dbText(car, kCarTrafficName);
    return traffic && prefix && name &&
           FileExistsFormatted("%sVehicules\\Traffic\\%s%s.bnk", GetFileService().GetDataRoot(), prefix, name);
}

// Walks the rows from the car's, wrapping around, and stops when it is back (or, for an id no row
// has, after one full pass).
int32_t GServiceDatabase::GetNextCar(int32_t vehicleId, bool backward, bool traffic) const {
    const int32_t count = RowCount(DB_CARS);
    const int32_t start = FindVehicleIndex(vehicleId);
    // For an unknown id the walk starts just outside the table, so the first step lands on the
    // last row going backward or on row 0 going forward.
    int32_t i = start >= 0 ? start : (backward ? count : -1);
    // A known car is left out of its own walk, so one step fewer is needed.
    const int32_t steps = start >= 0 ? count - 1 : count;
    for (int32_t step = 0; step < steps; ++step) {
        // Adding count before the remainder keeps it from going negative: with 5 rows, backward
        // from row 0 gives (0 - 1 + 5) % 5 = 4.
        i = backward ? (i - 1 + count) % count : (i + 1) % count;
        const uint8_t* car = GetRow(DB_CARS, i);
        if (IsUsableForWalk(car, traffic)) {
            return dbReadI32(car, kCarVehicleId);
        }
    }
    // With no other usable car the caller gets its own id back, even if no row has that id.
    return vehicleId;
}

// ---- shops ----

bool GServiceDatabase::IsShopCarAvailable(const uint8_t* shop, int32_t slot) const {
    if (!shop || slot < 0 || slot >= kDbShopSlots) {
        return false;
    }
    // Each car reference takes 8 bytes, and the slot's bit in the mask word sits
    // kShopSlotMaskShift places higher than the slot number.
    const uint8_t* car = dbRowRef(shop, kShopCars + 8 * slot);
    const uint32_t offered = dbReadU32(shop, kShopSlotMask) & (1u << (slot + kShopSlotMaskShift));
    // The unlock switches have no say here, unlike in IsUsableForWalk. The file check comes last,
    // so the disk is not touched for slots already ruled out.
    return car && IsVehicleEnabled(car) && !IsCarOfBrand(car) && offered && VehicleBankExists(car);
}

// Remembered per shop row: the answer does not follow later changes of flags or banks.
int32_t GServiceDatabase::CountShopCars(const uint8_t* shop) {
    const GDatabaseHooks& hooks = GetHooks();
    // The override is asked before the null test, so it applies even without a shop, and its value
    // is not stored in the cache.
    if (hooks.shopCountOverride && hooks.shopCountOverride()) {
        return kShopCountOverrideValue;
    }
    // Must come before the cache search, because free entries hold a null shop and would match.
    if (!shop) {
        return 0;
    }
    for (const ShopCount& cached : shopCounts) {
        if (cached.shop == shop) {
            return cached.count;
        }
    }
    int32_t count = 0;
    for (int32_t slot = 0; slot < kDbShopSlots; ++slot) {
        count += IsShopCarAvailable(shop, slot) ? 1 : 0;
    }
    // Takes the first free entry. When the cache is full the count is still right, but it is
    // worked out again on each call.
    for (ShopCount& cached : shopCounts) {
        if (!cached.shop) {
            cached = ShopCount{shop, count};
            break;
        }
    }
    return count;
}

// After this, CountShopCars examines the slots again, so call it when enabled flags, shop masks or
// bank files have changed.
void GServiceDatabase::ClearShopCountCache() {
    for (ShopCount& cached : shopCounts) {
        cached = ShopCount{};
    }
}

// The key is the hash of the shop's name, not the key stored in the row at kShopKey, which
// GetShopPack uses.
const uint8_t* GServiceDatabase::FindByNameHash(uint64_t key) const {
    for (int32_t i = 0; i < RowCount(DB_CAR_SHOPS); ++i) {
        const uint8_t* shop = GetRow(DB_CAR_SHOPS, i);
        const char* name = dbText(shop, kShopName);
        if (name && qvRenderHashName(name) == key) {
            return shop;
        }
    }
    return nullptr;
}

const char* GServiceDatabase::GetShopName(const uint8_t* shop) const { return shop ? dbText(shop, kShopName) : nullptr; }

// Finds the first shop that lists the car's id in a slot, whether or not that slot is currently on
// offer.
const uint8_t* GServiceDatabase::FindShopOfVehicle(const uint8_t* car) const {
    for (int32_t i = 0; car && i < RowCount(DB_CAR_SHOPS); ++i) {
        const uint8_t* shop = GetRow(DB_CAR_SHOPS, i);
        for (int32_t slot = 0; slot < kDbShopSlots; ++slot) {
            const uint8_t* offered = dbRowRef(shop, kShopCars + 8 * slot);
            if (offered && dbReadI32(offered, kCarVehicleId) == dbReadI32(car, kCarVehicleId)) {
                return shop;
            }
        }
    }
    return nullptr;
}

// ---- usable brands and the garage ----

bool GServiceDatabase::GarageHasCar(int32_t vehicleId) const {
    const GDatabaseHooks& hooks = GetHooks();
    int32_t ids[kDbGarageCapacity];
    const int32_t count = hooks.garageCars ? hooks.garageCars(ids, kDbGarageCapacity) : 0;
    // The loop is bounded by the array size as well as by the count, so a hook that reports more
    // cars than fit cannot cause a read past ids.
    for (int32_t i = 0; i < count && i < kDbGarageCapacity; ++i) {
        if (ids[i] == vehicleId) {
            return true;
        }
    }
    return false;
}

bool GServiceDatabase::IsGarageBrand(const uint8_t* brand) const {
    const GDatabaseHooks& hooks = GetHooks();
    int32_t ids[kDbGarageCapacity];
    const int32_t count = hooks.garageCars ? hooks.garageCars(ids, kDbGarageCapacity) : 0;
    for (int32_t i = 0; i < count && i < kDbGarageCapacity; ++i) {
        if (IsCarOfBrandRow(FindVehicle(ids[i]), brand)) {
            return true;
        }
    }
    return false;
}

// A brand needs at least one car allowed in the mode. With garage set, the player must also own a
// car of the brand, but it need not be the one the mode allows.
bool GServiceDatabase::IsBrandUsable(int32_t brandIndex, int32_t mode, bool garage) const {
    const uint8_t* brand = GetRow(DB_BRANDS, brandIndex);
    if (!brand) {
        return false;
    }
    const char* name = dbText(brand, kBrandName);
    if ((name && strncmp(name, kTrafficBrandPrefix, kTrafficBrandPrefixLength) == 0) ||
        (dbReadU32(brand, kBrandFlags) & kBrandFlagHidden)) {
        return false;
    }
    if (garage && !IsGarageBrand(brand)) {
        return false;
    }
    for (int32_t i = 0; i < RowCount(DB_CARS); ++i) {
        const uint8_t* car = GetRow(DB_CARS, i);
        if (IsCarOfBrandRow(car, brand) && IsModeCarAllowed(car, mode)) {
            return true;
        }
    }
    return false;
}

// Searches downward without wrapping. An index past the end of the table is accepted and stepped
// down until it reaches a real row.
int32_t GServiceDatabase::PrevUsableBrand(int32_t brandIndex, int32_t mode, bool garage) const {
    for (int32_t i = brandIndex - 1; i >= 0; --i) {
        if (i < RowCount(DB_BRANDS) && IsBrandUsable(i, mode, garage)) {
            return i;
        }
    }
    return -1;
}

int32_t GServiceDatabase::NextUsableBrand(int32_t brandIndex, int32_t mode, bool garage) const {
    // An index of -1 or lower starts the search at row 0, so -1 asks for the first usable brand.
    for (int32_t i = brandIndex < -1 ? 0 : brandIndex + 1; i < RowCount(DB_BRANDS); ++i) {
        if (IsBrandUsable(i, mode, garage)) {
            return i;
        }
    }
    return -1;
}

// Returns a row index, not a vehicle id.
int32_t GServiceDatabase::GetBrandCar(uint64_t brandKey, int32_t n, bool garage) const {
    for (int32_t i = 0; n >= 0 && i < RowCount(DB_CARS); ++i) {
        const uint8_t* car = GetRow(DB_CARS, i);
        const uint8_t* brand = dbRowRef(car, kCarBrand);
        if (!IsVehicleEnabled(car) || !brand || dbReadU64(brand, 0) != brandKey) {
            continue;
        }
        if (garage && !GarageHasCar(dbReadI32(car, kCarVehicleId))) {
            continue;
        }
        // n drops only for cars that passed the tests above: with n = 2, two matching cars bring
        // it to 0 and the third is returned.
        if (n-- == 0) {
            return i;
        }
    }
    return -1;
}

// ---- packs ----

const uint8_t* GServiceDatabase::FindAfterMarketPack(uint64_t textId) const {
    // An id of -1 stands for no pack and skips the lookup.
    const char* name = textId == static_cast<uint64_t>(-1) ? nullptr : GetTableString(DB_AFTER_MARKET_PACKS, textId);
    for (int32_t i = 0; name && i < RowCount(DB_AFTER_MARKET_PACKS); ++i) {
        const uint8_t* pack = GetRow(DB_AFTER_MARKET_PACKS, i);
        // Compares addresses, not characters: it relies on the row and the text list sharing the
        // same stored string.
        if (dbText(pack, kAfterMarketName) == name) {
            return pack;
        }
    }
    return nullptr;
}

// Variants 1 and 3 have cars, each of the traffic brand or enabled, and variant 3's car is enabled
// unless variant 2's car is of the traffic brand.
bool GServiceDatabase::IsCarOfPack(const uint8_t* pack, const uint8_t* car) const {
    return pack && car && NamesCar(pack, car);
}

bool GServiceDatabase::IsPackUsable(const uint8_t* pack) const {
    if (!pack) {
        return false;
    }
    const uint8_t* first = VariantCar(pack, 0);
    const uint8_t* third = VariantCar(pack, 2);
    if (!first || !third) {
        return false;
    }
    const auto allowed = [this](const uint8_t* car) { return IsCarOfBrand(car) || IsVehicleEnabled(car); };
    // A third car that is not enabled passes only if both it and the second variant's car satisfy
    // IsCarOfBrand.
    return allowed(first) && allowed(third) && (IsCarOfBrand(VariantCar(pack, 1)) || IsVehicleEnabled(third));
}

int32_t GServiceDatabase::CountShopPacks(const uint8_t* shop) const {
    int32_t count = 0;
    // Each call searches the pack table from the start, so the cost grows with the number of packs
    // times the number found.
    while (GetShopPack(shop, count)) {
        ++count;
    }
    return count;
}

const uint8_t* GServiceDatabase::GetShopPack(const uint8_t* shop, int32_t n) const {
    for (int32_t i = 0; shop && n >= 0 && i < RowCount(DB_CAR_PACKS); ++i) {
        const uint8_t* pack = GetRow(DB_CAR_PACKS, i);
        // The decrement stands last in the condition, so packs of other shops and unusable packs
        // do not use up n.
        if (dbReadU64(pack, kPackShopKey) == dbReadU64(shop, kShopKey) && IsPackUsable(pack) && n-- == 0) {
            return pack;
        }
    }
    return nullptr;
}

// Returns 1 to 3 for a variant and 0 for the plain base car, but also 0 when no pack names the
// car. outKind is written only when a pack is found, so the caller should set it beforehand.
int32_t GServiceDatabase::GetCarPackVariant(const uint8_t* car, uint64_t packId, int32_t* outKind) const {
    for (int32_t i = 0; car && i < RowCount(DB_CAR_PACKS); ++i) {
        const uint8_t* pack = GetRow(DB_CAR_PACKS, i);
        int32_t variant = -1;
        // The base car takes its variant from the fitted after-market pack, while a variant's own
        // car identifies the variant by itself.
        if (dbRowRef(pack, kPackBaseCar) == car) {
            variant = 0;
            const uint8_t* wanted = IsPackUsable(pack) ? FindAfterMarketPack(packId) : nullptr;
            for (int32_t v = 0; wanted && v < kPackVariantCount; ++v) {
                if (VariantPack(pack, v) == wanted) {
                    variant = v + 1;
                    break;
                }
            }
        } else {
            for (int32_t v = 0; v < kPackVariantCount && variant < 0; ++v) {
                variant = VariantCar(pack, v) == car ? v + 1 : -1;
            }
        }
        if (variant >= 0) {
            if (outKind) {
                *outKind = GetPackKind(pack);
            }
            return variant;
        }
    }
    return 0;
}

const char* GServiceDatabase::GetPackName(const uint8_t* car, uint64_t packId) const {
    if (!car) {
        return nullptr;
    }
    const char* fallback = dbText(car, kCarDefaultPack);
    const uint8_t* wanted = FindAfterMarketPack(packId);
    for (int32_t i = 0; wanted && i < RowCount(DB_CAR_PACKS); ++i) {
        const uint8_t* pack = GetRow(DB_CAR_PACKS, i);
        if (dbRowRef(pack, kPackBaseCar) != car || !IsPackUsable(pack)) {
            continue;
        }
        for (int32_t v = 0; v < kPackVariantCount; ++v) {
            if (VariantPack(pack, v) == wanted) {
                const char* name = VariantName(pack, v);
                // The first matching variant settles the name: a missing name or the unset marker
                // gives the car's default text, and no further pack is searched.
                return name && strcmp(name, kUnsetVariantName) != 0 ? name : fallback;
            }
        }
    }
    return fallback;
}

bool GServiceDatabase::IsCarInPack(int32_t vehicleId) const {
    const uint8_t* car = FindVehicle(vehicleId);
    for (int32_t i = 0; car && i < RowCount(DB_CAR_PACKS); ++i) {
        const uint8_t* pack = GetRow(DB_CAR_PACKS, i);
        if (IsPackUsable(pack) && NamesCar(pack, car)) {
            return true;
        }
    }
    return false;
}

bool GServiceDatabase::IsPackCarOfShop(uint64_t shopKey, int32_t vehicleId) const {
    const uint8_t* shop = FindByNameHash(shopKey);
    const uint8_t* car = FindVehicle(vehicleId);
    // The loop has no upper bound of its own; it ends when GetShopPack runs out of packs and
    // returns null.
    for (int32_t n = 0; shop && car; ++n) {
        const uint8_t* pack = GetShopPack(shop, n);
        if (!pack) {
            break;
        }
        if (NamesCar(pack, car)) {
            return true;
        }
    }
    return false;
}

// Gives the index of the first variant whose car passes IsCarOfBrand and whose after-market pack
// is named "None", or 3 if there is none. An unusable pack also gives 0, so 0 alone does not prove
// that the first variant matched.
int32_t GServiceDatabase::GetPackKind(const uint8_t* pack) const {
    if (!IsPackUsable(pack)) {
        return 0;
    }
    for (int32_t v = 0; v < kPackVariantCount; ++v) {
        const uint8_t* afterMarket = VariantPack(pack, v);
        const char* name = afterMarket ? dbText(afterMarket, kAfterMarketName) : nullptr;
        if (IsCarOfBrand(VariantCar(pack, v)) && name && strcmp(name, kNoPackName) == 0) {
            return v;
        }
    }
    return 3;
}

// ---- bots ----

int32_t GServiceDatabase::PickBot(int32_t groupKey) {
    const GDatabaseHooks& hooks = GetHooks();
    int32_t candidates[kDbBotCandidates];
    float weights[kDbBotCandidates];
    int32_t count = 0;
    float sum = 0.0f;
    // Rows are taken in table order, and once the candidate arrays are full the remaining bots
    // have no chance of being drawn.
    for (int32_t i = 0; i < RowCount(DB_BOTS) && count < kDbBotCandidates; ++i) {
        const uint8_t* bot = GetRow(DB_BOTS, i);
        if (dbReadI32(bot, kBotGroup) != groupKey || (hooks.isBotInUse && hooks.isBotInUse(i))) {
            continue;
        }
        candidates[count] = i;
        weights[count] = dbReadF32(bot, kBotWeight);
        sum += weights[count];
        ++count;
    }
    if (count == 0) {
        return -1;
    }
    // u is expected in 0 to 1. With weights 1 and 3 the shares are 0.25 and 0.75, so u = 0.5 picks
    // the second bot.
    const float u = hooks.nextAiRandom ? hooks.nextAiRandom() : botRandom.GetUnit();
    float start = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        // Weights that do not sum to a positive total share the interval evenly.
        const float share = sum > 0.0f ? weights[i] / sum : 1.0f / static_cast<float>(count);
        // The last interval is stretched to exactly 1, so rounding in the shares cannot leave a u
        // close to 1 without a bot.
        const float end = i == count - 1 ? 1.0f : start + share;
        if (start <= u && u <= end) {
            return candidates[i];
        }
        start = end;
    }
    return -1;
}

// A negative index gives the first bot, so the -1 from PickBot still leads to a row unless the
// table is empty. An index past the end gives null.
const uint8_t* GServiceDatabase::GetBot(int32_t index) const { return GetRow(DB_BOTS, index < 0 ? 0 : index); }
