// Cars, their names and brands, and the colour, rim and interior rows of a car.

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "data/GServiceDatabase.h"
#include "data/GServiceDatabaseLocal.h"

namespace {

// Written by FormatCarName when it gets no car row, which includes an id that FindVehicle could
// not match.
constexpr const char* kUnknownCarName = "Unknown";
// FormatVehicleName's text for a null car; the other formatters don't use it.
constexpr const char* kNoVehicleName = " -- ";

const char* OrEmpty(const char* text) { return text ? text : ""; }
const char* UnlessNone(const char* text) { return dbIsNone(text) ? "" : text; }

// At most size - 1 characters of text, always terminated.
void CopyCut(char* out, size_t size, const char* text) {
    // With size 0 there is no room even for the terminator, so nothing is written. With size 1 the
    // result is an empty string.
    if (size > 0) {
        snprintf(out, size, "%s", OrEmpty(text));
    }
}

// Ignores case. A null on either side is a mismatch, so two rows that both lack a text don't count
// as equal.
bool SameText(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

}  // namespace

// ---- cars ----

const uint8_t* GServiceDatabase::FindVehicle(int32_t vehicleId) const {
    const int32_t index = FindVehicleIndex(vehicleId);
    return index >= 0 ? GetRow(DB_CARS, index) : nullptr;
}

// Linear scan that yields a row index, not a vehicle id. If two rows carried the same id, the
// lower row would win, and FindVehicle, which builds on this, would return that row too.
int32_t GServiceDatabase::FindVehicleIndex(int32_t vehicleId) const {
    for (int32_t i = 0; i < RowCount(DB_CARS); ++i) {
        if (dbReadI32(GetRow(DB_CARS, i), kCarVehicleId) == vehicleId) {
            return i;
        }
    }
    return -1;
}

// Returns the vehicle id and, if asked, the row index. outIndex is written on both outcomes, with
// -1 for no match, so a caller needn't initialise it.
int32_t GServiceDatabase::FindVehicleByNames(const char* brand, const char* model, const char* version,
                                             int32_t* outIndex) const {
    for (int32_t i = 0; i < RowCount(DB_CARS); ++i) {
        const uint8_t* car = GetRow(DB_CARS, i);
        const uint8_t* brandRow = dbRowRef(car, kCarBrand);
        // The brand is matched on kBrandName, not on the display name, and a car without a brand
        // row can't match.
        if (!brandRow || !SameText(dbText(brandRow, kBrandName), brand) || !SameText(dbText(car, kCarModelName), model)) {
            continue;
        }
        // A null or empty version matches any version, so the first row with the right brand and
        // model wins. Given a version, the scan goes on past rows of the same model until the
        // version fits as well.
        if (version && version[0] && !SameText(dbText(car, kCarVersionName), version)) {
            continue;
        }
        if (outIndex) {
            *outIndex = i;
        }
        return dbReadI32(car, kCarVehicleId);
    }
    if (outIndex) {
        *outIndex = -1;
    }
    return -1;
}

// Needs both switches: the car's own available bit and its brand's enabled bit. Clearing the
// brand's bit therefore disables all its cars without touching their rows.
bool GServiceDatabase::IsVehicleEnabled(const uint8_t* car) const {
    if (!car || !(dbReadU32(car, kCarFlags) & kCarFlagAvailable)) {
        return false;
    }
    const uint8_t* brand = dbRowRef(car, kCarBrand);
    return brand && (dbReadU32(brand, kBrandFlags) & kBrandFlagEnabled);
}

bool GServiceDatabase::IsCarOfClass(const uint8_t* car) const {
    const char* classText = GetTableString(DB_CARS, kDbClassTextId);
    // Compares addresses, not characters: the row's class text must be the very string the table
    // returns for that id. The classText test keeps a missing table text from matching a car whose
    // class is null.
    return car && classText && dbText(car, kCarClass) == classText;
}

bool GServiceDatabase::IsCarOfBrand(const uint8_t* car) const {
    const char* traffic = GetTableString(DB_BRANDS, kDbTrafficBrandTextId);
    const uint8_t* brand = car ? dbRowRef(car, kCarBrand) : nullptr;
    // Identity comparison as in IsCarOfClass, here against a text of the brand table.
    return brand && traffic && dbText(brand, kBrandName) == traffic;
}

bool GServiceDatabase::HasCarFlags(int32_t vehicleId, uint32_t mask) const { return TestCarFlags(FindVehicle(vehicleId), mask); }
bool GServiceDatabase::HasCarFlagsAt(int32_t row, uint32_t mask) const { return TestCarFlags(GetRow(DB_CARS, row), mask); }
// One shared bit is enough: flags 0x2 with mask 0x3 gives true. Mask 0 gives false for every car,
// as does a null row, so unknown ids and rows read as having no flags.
bool GServiceDatabase::TestCarFlags(const uint8_t* car, uint32_t mask) const { return car && (dbReadU32(car, kCarFlags) & mask) != 0; }

bool GServiceDatabase::IsCarFlag5(int32_t vehicleId) const {
    const uint8_t* car = FindVehicle(vehicleId);
    // An unknown vehicle counts as having flag 5, the opposite of what HasCarFlags answers for it.
    return !car || TestCarFlags(car, kCarFlag5);
}

// Searches the carSummaries array, not the car table. The result points into that array, so it is
// usable only as long as the array stays in place.
const GDatabaseCarSummary* GServiceDatabase::FindRecord(int32_t vehicleId) const {
    for (int32_t i = 0; i < carSummaryCount; ++i) {
        if (carSummaries[i].vehicleId == vehicleId) {
            return &carSummaries[i];
        }
    }
    return nullptr;
}

const GDatabaseCarSummary* GServiceDatabase::GetRecordAt(int32_t index) const {
    return index >= 0 && index < carSummaryCount ? &carSummaries[index] : nullptr;
}

void GServiceDatabase::GetCarName(int32_t vehicleId, char (&buffer)[kDbCarNameSize]) const {
    FormatCarName(FindVehicle(vehicleId), buffer);
}

// Hands out the raw field, so a caller may get null or a "?" placeholder; the Format methods do
// the filtering.
const char* GServiceDatabase::GetModelText(const uint8_t* car) const {
    return car ? dbText(car, kCarDisplayModel) : nullptr;
}

const char* GServiceDatabase::GetVersionText(const uint8_t* car) const {
    return car ? dbText(car, kCarDisplayVersion) : nullptr;
}

// A set display name wins outright. Otherwise the name is model plus version, and the brand is
// left out, unlike in FormatCarSummaryName and FormatFullName.
void GServiceDatabase::FormatCarName(const uint8_t* car, char (&buffer)[kDbCarNameSize]) const {
    if (!car) {
        CopyCut(buffer, sizeof buffer, kUnknownCarName);
        return;
    }
    const char* display = dbText(car, kCarDisplayName);
    if (!dbIsUnsetName(display)) {
        CopyCut(buffer, sizeof buffer, display);
        return;
    }
    const char* version = dbText(car, kCarDisplayVersion);
    if (dbIsNone(version)) {
        CopyCut(buffer, sizeof buffer, dbText(car, kCarDisplayModel));
    } else {
        snprintf(buffer, sizeof buffer, "%s %s", OrEmpty(dbText(car, kCarDisplayModel)), version);
    }
}

// No size is passed, so buffer must hold at least kDbSummaryNameSize bytes. With a null car it is
// returned unwritten, so its earlier content stays.
char* GServiceDatabase::FormatCarSummaryName(const uint8_t* car, char* buffer) const {
    if (!car || !buffer) {
        return buffer;
    }
    const char* display = dbText(car, kCarDisplayName);
    if (!dbIsUnsetName(display)) {
        CopyCut(buffer, kDbSummaryNameSize, display);
        return buffer;
    }
    const uint8_t* brand = dbRowRef(car, kCarBrand);
    // The two spaces belong to the format and are written even when a part is empty.
    snprintf(buffer, kDbSummaryNameSize, "%s %s %s", UnlessNone(brand ? dbText(brand, kBrandDisplayName) : nullptr),
             UnlessNone(dbText(car, kCarDisplayModel)), UnlessNone(dbText(car, kCarDisplayVersion)));
    return buffer;
}

// size counts bytes including the terminator.
void GServiceDatabase::FormatVehicleName(int32_t size, const uint8_t* car, char* out) const {
    if (!out || size <= 0) {
        return;
    }
    const size_t room = static_cast<size_t>(size);
    if (!car) {
        CopyCut(out, room, kNoVehicleName);
        return;
    }
    const char* display = dbText(car, kCarDisplayName);
    if (!dbIsUnsetName(display)) {
        CopyCut(out, room, display);
        return;
    }
    CopyCut(out, room, dbText(car, kCarDisplayModel));
    const char* version = dbText(car, kCarDisplayVersion);
    const size_t length = strlen(out);
    // The 3 stands for the space, at least one character of the version and the terminator. With
    // room 10 and a 5-letter model, 8 <= 10 holds and the version gets 4 bytes, so 3 characters.
    // An 8-letter model gives 11, and the version is dropped whole.
    if (!dbIsNone(version) && length + 3 <= room) {
        // This overwrites the terminator; the CopyCut that follows ends the string again.
        out[length] = ' ';
        CopyCut(out + length + 1, room - length - 1, version);
    }
}

// Differs from FormatCarSummaryName in taking the buffer size and in using kBrandName instead of
// the brand's display name.
char* GServiceDatabase::FormatFullName(const uint8_t* car, char* out, size_t size) const {
    if (!car || !out || size == 0) {
        return out;
    }
    const char* display = dbText(car, kCarDisplayName);
    if (!dbIsUnsetName(display)) {
        // A display name is cut to kDbSummaryNameSize even in a larger buffer, while a name built
        // from its parts may use the full size.
        CopyCut(out, size < kDbSummaryNameSize ? size : kDbSummaryNameSize, display);
        return out;
    }
    const uint8_t* brand = dbRowRef(car, kCarBrand);
    snprintf(out, size, "%s %s %s", UnlessNone(brand ? dbText(brand, kBrandName) : nullptr),
             UnlessNone(dbText(car, kCarDisplayModel)), UnlessNone(dbText(car, kCarDisplayVersion)));
    return out;
}

// ---- brands ----

bool GServiceDatabase::IsCarOfBrandRow(const uint8_t* car, const uint8_t* brand) const {
    const uint8_t* carBrand = car ? dbRowRef(car, kCarBrand) : nullptr;
    // Brands are compared by the 64-bit key at the start of their rows, so the two pointers
    // needn't be the same.
    return carBrand && brand && dbReadU64(carBrand, 0) == dbReadU64(brand, 0);
}

// Gives the car's position among the enabled cars of its brand, in table order. If a brand's rows
// are ids 10 (disabled), 11 and 12, then 12 yields 1 and 10 yields -1.
int32_t GServiceDatabase::GetBrandCarIndex(uint64_t brandKey, int32_t vehicleId) const {
    int32_t position = 0;
    for (int32_t i = 0; i < RowCount(DB_CARS); ++i) {
        const uint8_t* car = GetRow(DB_CARS, i);
        const uint8_t* brand = dbRowRef(car, kCarBrand);
        if (!IsVehicleEnabled(car) || !brand || dbReadU64(brand, 0) != brandKey) {
            continue;
        }
        if (dbReadI32(car, kCarVehicleId) == vehicleId) {
            return position;
        }
        ++position;
    }
    return -1;
}

// Mode 1 admits only cars outside the class tested by IsCarOfClass, mode 2 only cars inside it,
// and any other mode every enabled car.
bool GServiceDatabase::IsModeCarAllowed(const uint8_t* car, int32_t mode) const {
    if (!IsVehicleEnabled(car)) {
        return false;
    }
    if (mode == 1) {
        return !IsCarOfClass(car);
    }
    return mode != 2 || IsCarOfClass(car);
}

bool GServiceDatabase::HasUnclassedCarOfBrand(const uint8_t* brand) const {
    for (int32_t i = 0; brand && i < RowCount(DB_CARS); ++i) {
        const uint8_t* car = GetRow(DB_CARS, i);
        // Compares row addresses, so brand must be the row the cars refer to; a copy of it would
        // match nothing. Disabled cars count too.
        if (dbRowRef(car, kCarBrand) == brand && !IsCarOfClass(car)) {
            return true;
        }
    }
    return false;
}

bool GServiceDatabase::HasClassedCarOfBrand(const uint8_t* brand) const {
    for (int32_t i = 0; brand && i < RowCount(DB_CARS); ++i) {
        const uint8_t* car = GetRow(DB_CARS, i);
        if (dbRowRef(car, kCarBrand) == brand && IsCarOfClass(car)) {
            return true;
        }
    }
    return false;
}

// True for a null brand, for the traffic brand itself, for a brand without a name and for one that
// no car refers to.
bool GServiceDatabase::IsBrandOnlyTraffic(const uint8_t* brand) const {
    if (!brand) {
        return true;
    }
    const char* name = dbText(brand, kBrandName);
    if (name && name == GetTableString(DB_BRANDS, kDbTrafficBrandTextId)) {
        return true;
    }
    for (int32_t i = 0; name && i < RowCount(DB_CARS); ++i) {
        const uint8_t* carBrand = dbRowRef(GetRow(DB_CARS, i), kCarBrand);
        const char* carBrandName = carBrand ? dbText(carBrand, kBrandName) : nullptr;
        // Compares characters, case included, so any car whose brand row bears the same name makes
        // the answer false, even if it is a different row.
        if (carBrandName && strcmp(carBrandName, name) == 0) {
            return false;
        }
    }
    return true;
}

const uint8_t* GServiceDatabase::FindBrand(uint64_t brandId) const {
    for (int32_t i = 0; i < RowCount(DB_BRANDS); ++i) {
        const uint8_t* brand = GetRow(DB_BRANDS, i);
        if (dbReadU64(brand, 0) == brandId) {
            return brand;
        }
    }
    return nullptr;
}

// Stricter than IsVehicleEnabled: a car with flag 5 set doesn't count, so a brand whose available
// cars all carry it yields false.
bool GServiceDatabase::BrandHasAvailableVehicle(const uint8_t* brand) const {
    if (!brand || !(dbReadU32(brand, kBrandFlags) & kBrandFlagEnabled)) {
        return false;
    }
    for (int32_t i = 0; i < RowCount(DB_CARS); ++i) {
        const uint8_t* car = GetRow(DB_CARS, i);
        const uint8_t* carBrand = dbRowRef(car, kCarBrand);
        const uint32_t flags = dbReadU32(car, kCarFlags);
        // Rows are matched by key, so carBrand may be another row than brand; its enabled bit is
        // therefore tested separately.
        if (carBrand && dbReadU64(carBrand, 0) == dbReadU64(brand, 0) && (flags & kCarFlagAvailable) &&
            !(flags & kCarFlag5) && (dbReadU32(carBrand, kBrandFlags) & kBrandFlagEnabled)) {
            return true;
        }
    }
    return false;
}

// ---- colours, rims and interiors ----

int32_t GServiceDatabase::CountCarRows(int32_t index, const uint8_t* car) const {
    int32_t count = 0;
    for (int32_t i = 0; car && i < RowCount(index); ++i) {
        // Relies on the table's rows starting with their car reference, as kCarRimCar and
        // kColorCar do. A table with the car at another offset can't be counted here or searched
        // by NthCarRow.
        count += dbRowRef(GetRow(index, i), 0) == car ? 1 : 0;
    }
    return count;
}

const uint8_t* GServiceDatabase::NthCarRow(int32_t index, const uint8_t* car, int32_t n) const {
    for (int32_t i = 0; car && n >= 0 && i < RowCount(index); ++i) {
        const uint8_t* row = GetRow(index, i);
        // n drops only on rows of this car, because && skips the decrement for the others. With n
        // = 1 and matches in rows 4 and 9, row 4 lowers n to 0 and row 9 is returned.
        if (dbRowRef(row, 0) == car && n-- == 0) {
            return row;
        }
    }
    return nullptr;
}

const uint8_t* GServiceDatabase::GetCarRimRow(const uint8_t* car, int32_t n) const {
    const uint8_t* row = NthCarRow(DB_CAR_RIMS, car, n);
    // Follows the link row to the rim row itself, so callers read rim fields such as kRimPrice
    // from the result.
    return row ? dbRowRef(row, kCarRimRim) : nullptr;
}

const uint8_t* GServiceDatabase::GetCarColorRow(const uint8_t* car, int32_t n) const { return NthCarRow(DB_CAR_COLORS, car, n); }

int32_t GServiceDatabase::CountCarColors(int32_t vehicleId) const { return CountCarRows(DB_CAR_COLORS, FindVehicle(vehicleId)); }

const uint8_t* GServiceDatabase::GetCarColor(int32_t vehicleId, int32_t n) const {
    return GetCarColorRow(FindVehicle(vehicleId), n);
}

// Null means a negative n; a car without colours, or an unknown vehicle, gives an empty string.
const char* GServiceDatabase::GetCarColorName(int32_t vehicleId, int32_t n) const {
    if (n < 0) {
        return nullptr;
    }
    const uint8_t* car = FindVehicle(vehicleId);
    // An index past the end falls back to the first colour: with 3 colours, n = 5 reads colour 0.
    // GetCarColor has no such fallback and returns null.
    const uint8_t* colour = GetCarColorRow(car, n < CountCarRows(DB_CAR_COLORS, car) ? n : 0);
    return colour ? OrEmpty(dbText(colour, kColorName)) : "";
}

const char* GServiceDatabase::ApplyCarColor(int32_t vehicleId, int32_t n, GDatabaseCarModel* model) const {
    if (n < 0 || !model) {
        return nullptr;
    }
    const uint8_t* car = FindVehicle(vehicleId);
    const uint8_t* colour = GetCarColorRow(car, n < CountCarRows(DB_CAR_COLORS, car) ? n : 0);
    // Checked before the first setter, so a failed lookup leaves the model unchanged.
    if (!colour) {
        return nullptr;
    }
    model->SetMaterialTexture(0, dbText(colour, kColorTexture0));
    model->SetMaterialTexture(6, dbText(colour, kColorTexture6));
    model->SetColourValue(dbReadU64(colour, kColorValue));
    return dbText(colour, kColorName);
}

int32_t GServiceDatabase::CountCarRims(int32_t vehicleId) const { return CountCarRows(DB_CAR_RIMS, FindVehicle(vehicleId)); }

const uint8_t* GServiceDatabase::GetCarRim(int32_t vehicleId, int32_t n) const { return GetCarRimRow(FindVehicle(vehicleId), n); }

// Inverse of GetCarRimRow: the result counts only this car's link rows and can be passed back as
// n. A rim linked twice yields its first position.
int32_t GServiceDatabase::FindCarRimIndex(const uint8_t* car, const uint8_t* rim) const {
    int32_t n = 0;
    for (int32_t i = 0; car && rim && i < RowCount(DB_CAR_RIMS); ++i) {
        const uint8_t* row = GetRow(DB_CAR_RIMS, i);
        if (dbRowRef(row, kCarRimCar) != car) {
            continue;
        }
        if (dbRowRef(row, kCarRimRim) == rim) {
            return n;
        }
        ++n;
    }
    return -1;
}

int32_t GServiceDatabase::FindCarRimIndexById(int32_t vehicleId, const uint8_t* rim) const {
    return FindCarRimIndex(FindVehicle(vehicleId), rim);
}

// Asks GetVariant for 0, 1, 2 and so on until it returns null. This works because variant numbers
// have no gaps, even where the slots do.
int32_t GServiceDatabase::CountVariants(const uint8_t* colour) const {
    int32_t count = 0;
    while (GetVariant(colour, count)) {
        ++count;
    }
    return count;
}

// The interiors of a colour that are set and are not the first interior row (which means none).
const uint8_t* GServiceDatabase::GetVariant(const uint8_t* colour, int32_t n) const {
    const uint8_t* none = GetRow(DB_INTERIOR, 0);
    for (int32_t slot = 0; colour && n >= 0 && slot < kDbColorInteriors; ++slot) {
        const uint8_t* interior = dbRowRef(colour, kColorInteriors + 8 * slot);
        // Unset slots and the "none" row don't use up n. For slots none, A, null, B, n = 0 gives A
        // and n = 1 gives B.
        if (interior && interior != none && n-- == 0) {
            return interior;
        }
    }
    return nullptr;
}

// ---- the information sheet ----

namespace {

// Aspect and rim diameter come from the same fields for both axles; only the width offset differs
// between front and rear.
void ReadTyre(const uint8_t* tyre, int32_t widthOffset, int32_t (&out)[3]) {
    out[0] = dbReadI32(tyre, widthOffset);
    out[1] = dbReadI32(tyre, kTyreAspect);
    out[2] = dbReadI32(tyre, kTyreRimDiameter);
}

}  // namespace

// Fills a local sheet and assigns it whole at the end, so out is untouched when car is null and
// old values can't survive in it on success.
bool GServiceDatabase::GetCarSheet(const uint8_t* car, GDatabaseCarSheet& out) const {
    if (!car) {
        return false;
    }
    GDatabaseCarSheet sheet;
    sheet.vehicleId = dbReadI32(car, kCarVehicleId);
    if (const uint8_t* brand = dbRowRef(car, kCarBrand)) {
        const char* display = dbText(brand, kBrandDisplayName);
        sheet.brandName = OrEmpty(dbIsNone(display) ? dbText(brand, kBrandName) : display);
    }
    sheet.groupText = OrEmpty(dbText(car, kCarClass));
    sheet.driveText = UnlessNone(dbText(car, kCarDriveCode));
    sheet.gearboxText = UnlessNone(dbText(car, kCarGearboxCode));
    // The class text that IsCarOfClass looks for is thus the motorbike one, and the modes in
    // IsModeCarAllowed split cars along the same line.
    sheet.motorbike = IsCarOfClass(car);
    sheet.doors = TestCarFlags(car, kCarFlagDoors);
    sheet.bodyTypeTextId = dbReadU32(car, kCarBodyType);
    sheet.basePrice = dbReadF32(car, kCarBasePrice);
    sheet.power = dbReadI32(car, kCarPower);
    sheet.torque = dbReadI32(car, kCarTorque);
    sheet.redLine = dbReadI32(car, kCarMaxRpm);
    sheet.mass = dbReadI32(car, kCarMass);
    sheet.displacement = dbReadI32(car, kCarDisplacement);
    sheet.topSpeed = dbReadI32(car, kCarTopSpeed);
    sheet.zeroTo100 = dbReadF32(car, kCarZeroTo100);
    sheet.quarterMile = dbReadF32(car, kCarQuarterMile);
    sheet.brakingDistance = dbReadF32(car, kCarBrakingDistance);
    // Stored as an integer in the row, unlike the timings above, so it must be read as one and
    // then converted.
    sheet.handling = static_cast<float>(dbReadI32(car, kCarHandlingRating));
    sheet.length = dbReadI32(car, kCarLength);
    sheet.width = dbReadI32(car, kCarWidth);
    sheet.height = dbReadI32(car, kCarHeight);
    sheet.wheelbase = dbReadI32(car, kCarWheelbase);
    sheet.frontOverhang = dbReadI32(car, kCarFrontOverhang);
    sheet.rearOverhang = dbReadI32(car, kCarRearOverhang);
    // hasTyres is set only here, so it tells a reader of the sheet whether the two tyre arrays
    // were filled from a row.
    if (const uint8_t* tyre = dbRowRef(car, kCarTyre)) {
        sheet.hasTyres = true;
        ReadTyre(tyre, kTyreWidth, sheet.frontTyre);
        ReadTyre(tyre, kTyreRearWidth, sheet.rearTyre);
    }
    out = sheet;
    return true;
}
