/*
 * Shows the garage's cars as lines of a Flash list. The order array maps a list item to a garage
 * place: FillOrder rebuilds it, Sort rearranges it and FillLine reads it. A change in the player
 * data arrives at OnNotify, which writes the car count, sorts again and redraws.
 */
#include "scenes/GarageCarList.h"

#include <cstdio>
#include <cstring>

#include "data/GServiceDatabase.h"

// The order array has no initial values, so both constructors fill it before anything can read it.
GarageCarList::GarageCarList(const CPlayerGarage* places, uint64_t houseKey)
    : singleHouse(true), hasHouse(true), house(houseKey), garage(places) {
    FillOrder();
}

GarageCarList::GarageCarList(const CPlayerGarage* places) : garage(places) { FillOrder(); }

int32_t GarageCarList::GetCount() {
    // A list made for one house counts as empty until OnNotify clears the flag.
    if (singleHouse || !garage) {
        return 0;
    }
    return garage->CountCars(kGarageNoHouse);
}

// Packs the used places in ascending order and marks the rest -1: with places 0, 2 and 5 used,
// order begins 0, 2, 5, -1.
void GarageCarList::FillOrder() {
    for (int32_t& entry : order) {
        entry = -1;
    }
    int32_t n = 0;
    for (int32_t i = 0; garage && i < kGarageListSlots; ++i) {
        if (garage->places[i].slot.IsUsed()) {
            order[n++] = i;
        }
    }
}

// The garage is not tested for null here or in HouseName; slots taken from order exist only when
// there is one.
std::string GarageCarList::CarName(int32_t slot) const {
    char name[kDbCarNameSize] = {};
    GetDatabaseService().GetCarName(garage->places[slot].slot.GetVehicle(), name);
    return name;
}

std::string GarageCarList::HouseName(int32_t slot) const {
    const uint64_t key = garage->places[slot].GetHouse();
    const GServiceDatabase& database = GetDatabaseService();
    for (int32_t h = 0; h < database.GetHouseCount(); ++h) {
        const uint8_t* row = database.GetHouse(h);
        if (database.GetHouseKey(row) == key) {
            const char* name = database.GetHouseName(row);
            return name ? name : "";
        }
    }
    // A car whose house is not found gets an empty name, which sorts ahead of the others when
    // ascending.
    return "";
}

// Mode 0 the cars' names, 1 their houses' names (byte-wise), any other the places' order.
bool GarageCarList::Before(int32_t a, int32_t b) const {
    int32_t comparison = 0;
    if (sortMode == 0) {
        comparison = strcmp(CarName(a).c_str(), CarName(b).c_str());
    } else if (sortMode == 1) {
        comparison = strcmp(HouseName(a).c_str(), HouseName(b).c_str());
    } else {
        comparison = a < b ? -1 : (a > b ? 1 : 0);
    }
    // Strict both ways, so equal entries are never exchanged.
    return sortDescending ? comparison > 0 : comparison < 0;
}

// An exchange sort over the entries below the count: each position against every later one.
void GarageCarList::Sort() {
    // Starts again from garage order, so cars added or removed since the last sort are picked up.
    // Descending by place, 0, 2, 5 goes through 2, 0, 5 and 5, 0, 2 to 5, 2, 0.
    FillOrder();
    const int32_t count = garage ? garage->CountCars(kGarageNoHouse) : 0;
    for (int32_t i = 0; i < count && i < kGarageListSlots; ++i) {
        for (int32_t j = i + 1; j < count && j < kGarageListSlots; ++j) {
            if (order[i] >= 0 && order[j] >= 0 && Before(order[j], order[i])) {
                const int32_t kept = order[i];
                order[i] = order[j];
                order[j] = kept;
            }
        }
    }
}

int32_t GarageCarList::GetSlotAt(int32_t item) const {
    return item >= 0 && item < kGarageListSlots ? order[item] : -1;
}

void GarageCarList::FillLine(int32_t item, int32_t line) {
    // Lines are counted from 0 here but from 1 in the movie's paths.
    const int32_t number = line + 1;
    const int32_t slot = GetSlotAt(item);
    // Testing the count as well keeps a silent list blank, although its order is already filled.
    if (item >= GetCount() || slot < 0) {
        SetLineState(number, kLineEmpty);
        return;
    }
    const CPlayerGarage::Place& place = garage->places[slot];
    if (place.slot.state == kGarageSlotMoving) {
        SetLineState(number, kLineRed);
    } else {
        // A car kept in the viewed house gets IsValid 0 and the gold label, any other car 1 and
        // the normal label.
        const bool here = hasHouse && place.GetHouse() == house;
        char variable[kFlashListPathSize + 32];
        snprintf(variable, sizeof variable, "%s/line%d/:IsValid", path, number);
        WriteText(variable, here ? "0" : "1");
        snprintf(variable, sizeof variable, "%s/line%d", path, number);
        GotoLabel(variable, here ? "gold" : "normal", false);
    }
    SetLineText(number, "column1", CarName(slot).c_str());
    SetLineText(number, "column2", HouseName(slot).c_str());
}

void GarageCarList::OnNotify(int32_t) {
    // Cleared before GetCount is called, which would otherwise still give 0.
    singleHouse = false;
    char text[16];
    snprintf(text, sizeof text, "%d", GetCount());
    WriteText("/:nb_cars", text);
    // Sorting comes before the refresh, so the lines are drawn from the new order.
    Sort();
    Refresh();
}

void GarageCarList::Init() {
    ReadLayout();
    const GServiceDatabase& database = GetDatabaseService();
    const dbStringList* menus = database.GetTextList(0);
    for (int32_t column = 1; column <= 4; ++column) {
        // Without the text list or the string, the column gets an empty title.
        const char* title = menus ? database.GetString(menus, kGarageListColumnTitles[column - 1]) : nullptr;
        char variable[kFlashListPathSize + 16];
        snprintf(variable, sizeof variable, "%s:column%d", path, column);
        WriteText(variable, title ? title : "");
    }
    Refresh();
}
