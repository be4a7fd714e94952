/*
 * Writes a car's data sheet into a Flash movie as named variables, and later turns its ratings
 * into gauges. UpdateCarSheetOfRow decodes a table row and passes it to UpdateCarSheet, which
 * writes name and group, then, on the plain sheet, odometer, description and fixed figures, and
 * last the performance figures that an upgrade can change. SheetWriter picks the plain or "_upg"
 * variable names, so both sheets can stand side by side in one movie. ShowRatingGauges reads the
 * plain ratings back from the movie, so the plain sheet has to be written before it.
 */
#include "flash/CarSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "data/GServiceDatabase.h"
#include "flash/FlashFormatters.h"
#include "flash/MngFlashLocalize.h"
#include "player/CPlayerGarage.h"

namespace {

// Vehicle ids, not table positions; WritePerformance writes 0 for all four ratings of these.
constexpr int32_t kSpecialVehicles[] = {999, 666};

// Unit names, texts of the menu table.
constexpr uint64_t kUnitTorqueMetric = 6309587;
constexpr uint64_t kUnitTorqueImperial = 5729587;
constexpr uint64_t kUnitMassMetric = 5719587;
constexpr uint64_t kUnitMassImperial = 6129587;
constexpr uint64_t kUnitPowerMetric = 5419587;
constexpr uint64_t kUnitPowerImperial = 5829587;
constexpr uint64_t kUnitSeconds = 5939587;
constexpr uint64_t kUnitDisplacement = 5449587;
constexpr uint64_t kUnitEngineSpeed = 5549587;

// Holds a variable path or a value text; longer ones are cut at 63 characters.
constexpr int32_t kSheetTextSize = 64;
// Larger than the sheet's buffers because a gauge path starts with the caller's clip path.
constexpr int32_t kGaugePathSize = 160;
// Property number of a clip's horizontal scale in Flash, given in percent.
constexpr int kPropertyXScale = 2;

const char* Unit(uint64_t id) {
    const char* text = GetDatabaseService().GetTableString(DB_MENUS, id);
    return text ? text : "";
}

// The movie keeps the name by reference: one buffer for each of the two sheets.
char g_sheetNames[2][kDbCarNameSize];

// Binds a movie to one of the two sheets, so that the code writing the figures need not know which
// names it fills.
struct SheetWriter {
    qvFlashHandle player;
    bool upgrade;

    // "/:<base>" or, on the upgrade sheet, "/:<base>_upg".
    void Set(const char* base, const char* format, ...) const __attribute__((format(printf, 3, 4))) {
        char path[kSheetTextSize];
        // The base "cur_speed" becomes "/:cur_speed" on the plain sheet and "/:cur_speed_upg" on
        // the upgrade sheet.
        snprintf(path, sizeof path, upgrade ? "/:%s_upg" : "/:%s", base);
        char text[kSheetTextSize];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        qvFlashSetVariableString(player, path, text);
    }
    void SetInt(const char* base, int32_t value) const {
        char path[kSheetTextSize];
        snprintf(path, sizeof path, upgrade ? "/:%s_upg" : "/:%s", base);
        qvFlashSetVariableInt(player, path, value);
    }
};

// The percentage is a change and may be negative: 1200 with -5 gives 1200 * 95 / 100 = 1140, and 0
// leaves the value alone.
float Scaled(float value, float percent) { return value * (100.0f + percent) / 100.0f; }

void WriteOdometer(qvFlashHandle player, const CPlayerCarSlot* slot) {
    // A car without a garage entry shows 0, and so does a negative mileage.
    const double km = slot ? std::max(0.0, static_cast<double>(slot->mileage)) : 0.0;
    const double miles = km * static_cast<double>(kSheetKmToMiles);
    const auto whole = [](double v) { return static_cast<int32_t>(std::floor(v)); };
    // Shifts the first decimal into the units and takes it alone. For 12.37 km the fields are
    // "00000012" and 3; the miles, 7.688, are converted from the unrounded distance and give
    // "00000007" and 6.
    const auto tenth = [](double v) { return static_cast<int32_t>(std::floor(v * 10.0)) % 10; };
    qvFlashSetVariableFormat(player, "/:Km_m", "%08d", whole(km));
    qvFlashSetVariableFormat(player, "/:Centaine_m", "%01d", tenth(km));
    qvFlashSetVariableFormat(player, "/:Km_i", "%08d", whole(miles));
    qvFlashSetVariableFormat(player, "/:Centaine_i", "%01d", tenth(miles));
}

void WriteTopSpeed(const SheetWriter& out, const char* base, float speed) {
    char path[kSheetTextSize];
    snprintf(path, sizeof path, out.upgrade ? "/:%s_upg" : "/:%s", base);
    MngFlashLocalize* localize = MngFlashLocalize::Get();
    if (!localize) {
        // Without a localiser the field gets the bare number, with no unit text.
        qvFlashSetVariableInt(out.player, path, static_cast<int32_t>(speed));
        return;
    }
    const char* const args[kLocalizeArgumentCount] = {};
    // The text refers to the "SPEED" variable, so this has to be set first. The metric and the
    // imperial call share that variable, which is why each sets it directly before its own text.
    localize->SetVariableInt("SPEED", static_cast<int32_t>(speed));
    localize->SetVariableText(out.player, path, kSheetSpeedText, args);
}

// The figures the upgrade changes, written under their "_upg" names on the upgrade sheet.
void WritePerformance(const CarSheetOwner& owner, const GDatabaseCarSheet& car, const SheetWriter& out) {
    // The plain sheet ignores the owner's upgrade. An upgrade sheet without an upgrade shows the
    // car's own figures under the "_upg" names.
    const CarSheetUpgrade* up = out.upgrade ? owner.upgrade : nullptr;
    // Guards the stage tables, which are read at stage - 1: stage 2 uses entry 1. With a stage
    // outside 1 to 3 the percentages still apply, but acceleration and handling stay the car's
    // own.
    const bool staged = up && up->stage >= 1 && up->stage <= kSheetUpgradeStages;
    const float mass = up ? Scaled(static_cast<float>(car.mass), up->massPercent) : static_cast<float>(car.mass);
    const float power = up ? Scaled(static_cast<float>(car.power), up->powerPercent) : static_cast<float>(car.power);
    const float speed = up ? Scaled(static_cast<float>(car.topSpeed), up->speedPercent) : static_cast<float>(car.topSpeed);
    const float zeroTo100 = staged ? up->stageZeroTo100[up->stage - 1] : car.zeroTo100;
    const float handling = staged ? up->stageHandling[up->stage - 1] : car.handling;

    out.Set("cur_weight_m", "%d %s", static_cast<int32_t>(mass), Unit(kUnitMassMetric));
    // Converted from the scaled mass before its fraction is dropped, so it can differ from a
    // conversion of the metric figure shown: 1000 kg gives 2204.
    out.Set("cur_weight_i", "%d %s", static_cast<int32_t>(mass * kSheetKgToLb), Unit(kUnitMassImperial));
    out.Set("cur_power_m", "%d %s", static_cast<int32_t>(power), Unit(kUnitPowerMetric));
    // The two power fields carry the same number and differ in the unit's name.
    out.Set("cur_power_i", "%d %s", static_cast<int32_t>(power), Unit(kUnitPowerImperial));
    out.Set("cur_0_100_m", "%.1f %s", zeroTo100, Unit(kUnitSeconds));
    out.Set("cur_0_100_i", "%.1f %s", zeroTo100, Unit(kUnitSeconds));
    WriteTopSpeed(out, "cur_max_speed_m", speed);
    WriteTopSpeed(out, "cur_max_speed_i", speed * kSheetKmToMiles);

    const bool special = IsSheetSpecialVehicle(car.vehicleId);
    // Drops the fraction of the rating, so 59.26 is written as 59.
    const auto rating = [special](float value) { return special ? 0 : static_cast<int32_t>(value); };
    out.SetInt("cur_accel", rating(CarAccelerationRating(zeroTo100)));
    // Rated from the speed in km/h, before the conversion to miles. Braking below uses the car's
    // own distance on both sheets, as the upgrade has no figure for it.
    out.SetInt("cur_speed", rating(CarSpeedRating(speed)));
    out.SetInt("cur_handling", rating(CarHandlingRating(handling)));
    out.SetInt("cur_braking", rating(CarBrakingRating(car.brakingDistance)));
}

void WriteDescription(const CarSheetOwner& owner, const GDatabaseCarSheet& car) {
    qvFlashHandle player = owner.player;
    char text[kSheetTextSize];
    qvFlashSetVariableStringRef(player, "/:carBrand", car.brandName);
    // An unset level is -1 and is shown as 0.
    qvFlashSetVariableInt(player, "/:cur_upgrade", std::max(owner.upgradeLevel, 0));
    qvFlashSetVariableString(player, "/:state_Vehicle", car.motorbike ? "bike" : "");
    qvFlashSetVariableInt(player, "/:IsWindows", car.bodyTypeTextId != kSheetNoWindowsBody ? 1 : 0);
    qvFlashSetVariableInt(player, "/:IsDoors", car.doors ? 1 : 0);
    FormatSheetPrice(text, sizeof text, car.basePrice, GetDatabaseService().priceMode);
    qvFlashSetVariableString(player, "/:CurrentPrice", text);
    qvFlashSetVariableStringRef(player, "/:cur_drive", car.driveText);
    qvFlashSetVariableStringRef(player, "/:cur_gearbox", car.gearboxText);
    // Written as empty texts on each plain sheet, so nothing that these fields held before stays
    // visible.
    for (const char* empty : {"/:cur_turbo", "/:cur_interior", "/:cur_abs", "/:cur_susp_f", "/:cur_susp_r"}) {
        qvFlashSetVariableString(player, empty, "");
    }
}

// Always writes the plain names, since these figures are the same with and without an upgrade.
void WriteFigures(qvFlashHandle player, const GDatabaseCarSheet& car) {
    const SheetWriter out{player, false};
    out.Set("cur_torque_m", "%d %s", car.torque, Unit(kUnitTorqueMetric));
    out.Set("cur_torque_i", "%d %s", static_cast<int32_t>(static_cast<float>(car.torque) * kSheetNmToLbFt),
            Unit(kUnitTorqueImperial));
    // Avoids a division by zero; a car without a power figure leaves both ratio fields as they
    // were. The ratio is mass per unit of power, so lower is better: 1500 kg and 300 give 5.000,
    // and 11.023 in pounds.
    if (car.power > 0) {
        const double perPower = static_cast<double>(car.mass) / car.power;
        out.Set("cur_bhp_t_m", "%.3f %s/%s", perPower, Unit(kUnitMassMetric), Unit(kUnitPowerMetric));
        out.Set("cur_bhp_t_i", "%.3f %s/%s", perPower * kSheetKgToLb, Unit(kUnitMassImperial),
                Unit(kUnitPowerImperial));
    }
    out.Set("cur_displacement_m", "%d %s", car.displacement, Unit(kUnitDisplacement));
    out.Set("cur_displacement_i", "%d %s", car.displacement, Unit(kUnitDisplacement));
    out.Set("cur_red_line_m", "%d %s", car.redLine, Unit(kUnitEngineSpeed));
    out.Set("cur_red_line_i", "%d %s", car.redLine, Unit(kUnitEngineSpeed));
    for (const char* name : {"cur_q_mile_m", "cur_q_mile_i"}) {
        // Exactly 0 stands for no known time and gives an empty field instead of "0.0".
        if (car.quarterMile == 0.0f) {
            out.Set(name, "%s", "");
        } else {
            out.Set(name, "%.1f %s", car.quarterMile, Unit(kUnitSeconds));
        }
    }
    if (car.hasTyres) {
        out.Set("cur_tires_dim_f", "%d/%d/%d", car.frontTyre[0], car.frontTyre[1], car.frontTyre[2]);
        out.Set("cur_tires_dim_r", "%d/%d/%d", car.rearTyre[0], car.rearTyre[1], car.rearTyre[2]);
    } else {
        out.Set("cur_tires_dim_f", "%s", "");
        out.Set("cur_tires_dim_r", "%s", "");
    }
    out.Set("l_dim_01", "%d mm\n%d mm\n%dmn", car.length, car.width, car.height);
    out.Set("l_dim_02", "%d mm\n%d mm\n%dmn", car.wheelbase, car.frontOverhang, car.rearOverhang);
}

}  // namespace

// Quicker is better: 9 s or more gives 0, 2.25 s or less gives 100, and 5 s gives 4 * 14.81 =
// 59.26.
float CarAccelerationRating(float zeroTo100Seconds) {
    return std::clamp((zeroTo100Seconds - 9.0f) * -14.814815f, 0.0f, 100.0f);
}

// Rises by 0.4 for each km/h above 190, so 290 gives 40 and the full 100 is reached at 440.
float CarSpeedRating(float topSpeedKmh) { return std::clamp((topSpeedKmh - 190.0f) * 0.4f, 0.0f, 100.0f); }

// The handling figure is already on the scale of the ratings and is just kept inside it.
float CarHandlingRating(float handling) { return std::clamp(handling, 0.0f, 100.0f); }

// A shorter distance is better: 170 or more gives 0, 133 gives 50, and 96 or less gives 100.
float CarBrakingRating(float brakingDistance) {
    return std::clamp((brakingDistance - 170.0f) * -1.3513514f, 0.0f, 100.0f);
}

bool IsSheetSpecialVehicle(int32_t vehicleId) {
    return std::find(std::begin(kSpecialVehicles), std::end(kSpecialVehicles), vehicleId) != std::end(kSpecialVehicles);
}

void FormatSheetPrice(char* out, size_t size, float price, int32_t priceMode) {
    // Tested before the fraction is dropped, so a price of 0.5 is printed as the number 0 and not
    // as "--".
    if (price == 0.0f) {
        snprintf(out, size, "--");
        return;
    }
    int32_t value = static_cast<int32_t>(price);
    // In price mode 1 the number is shown as stored. In other modes a price at or above the
    // threshold is multiplied by ten, while one just below it is left alone.
    if (priceMode != 1 && static_cast<uint32_t>(value) >= kDbPriceTenfoldFrom) {
        value *= 10;
    }
    char number[kFormatNumberSize];
    FormatNumber(number, value);
    snprintf(out, size, "%s", number);
}

void UpdateCarSheet(const CarSheetOwner& owner, const GDatabaseCarSheet* car, bool upgrade) {
    qvFlashHandle player = owner.player;
    if (!player) {
        return;
    }
    if (!car) {
        // The market place of motorbikes shows no record: only the owner's upgrade level.
        qvFlashSetVariableInt(player, "/:cur_upgrade", std::max(owner.upgradeLevel, 0));
        return;
    }
    // The plain and the upgrade sheet have a buffer each, so writing one does not change the name
    // the other shows. The next sheet of the same kind reuses its buffer.
    char (&name)[kDbCarNameSize] = g_sheetNames[upgrade ? 1 : 0];
    GetDatabaseService().GetCarName(car->vehicleId, name);
    qvFlashSetVariableStringRef(player, upgrade ? "/:newCarName" : "/:Current_car", name);
    qvFlashSetVariableStringRef(player, upgrade ? "/:cur_group_upg" : "/:cur_group", car->groupText);
    // These fields have no "_upg" form. An upgrade sheet does not touch them, so they show the car
    // of the last plain sheet.
    if (!upgrade) {
        WriteOdometer(player, owner.slot);
        WriteDescription(owner, *car);
        WriteFigures(player, *car);
    }
    WritePerformance(owner, *car, SheetWriter{player, upgrade});
}

// A row that cannot be decoded takes the same path as a car without a record: the upgrade level is
// written and the rest of the sheet stays as it was.
void UpdateCarSheetOfRow(const CarSheetOwner& owner, const uint8_t* carRow, bool upgrade) {
    GDatabaseCarSheet car;
    const bool found = GetDatabaseService().GetCarSheet(carRow, car);
    UpdateCarSheet(owner, found ? &car : nullptr, upgrade);
}

void ShowRatingGauges(qvFlashHandle player, const char* clipPath, const char* groupLabel) {
    if (!player || !clipPath) {
        return;
    }
    char path[kGaugePathSize];
    snprintf(path, sizeof path, "%s/group", clipPath);
    if (groupLabel) {
        // Without a group label the clip stays on its present frame, and the gauges are still
        // updated.
        qvFlashGotoLabel(player, groupLabel, path, false);
    }
    static constexpr const char* kGauges[][2] = {
        {"g_speed", "/:cur_speed"}, {"g_accel", "/:cur_accel"}, {"g_handling", "/:cur_handling"}, {"g_braking", "/:cur_braking"}};
    for (const auto& gauge : kGauges) {
        // Reads the rating that WritePerformance wrote as an integer from 0 to 100, which serves
        // as the bar's width in percent and as the number beside it.
        const int rating = qvFlashGetVariableInt(player, gauge[1]);
        snprintf(path, sizeof path, "%s/%s/gauge", clipPath, gauge[0]);
        qvFlashClipHandle clip;
        if (!qvFlashGetTarget(&clip, player, path)) {
            // A gauge that this movie does not have is skipped, and the others are still set.
            continue;
        }
        qvFlashClipSetProperty(clip, kPropertyXScale, static_cast<float>(rating));
        // The path buffer is used again here, which is possible because the clip has already been
        // looked up.
        snprintf(path, sizeof path, "%s/%s/:value", clipPath, gauge[0]);
        qvFlashSetVariableInt(player, path, rating);
    }
}
