/*
 * Implements the controls of Flash forms: each holds a value, turns it into text and a label for
 * the movie, and writes it to or reads it from a qvStore. A form chains its controls through their
 * next pointers, so the order of AddToForm is the order of the chain. A change made by Increase or
 * Decrease goes up to the master first and then down to the dependents, where the derived classes
 * adjust their own values or rebuild their lists. WriteData and ReadData of a class must handle
 * the same fields in the same order, or whatever follows in the store is misread.
 */
#include "flash/FlashControls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/GServiceDatabase.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "player/CPlayerGarage.h"
#include "player/GServicePlayerData.h"
#include "qvStore/qvStore.h"

namespace {

// Indexed by format type, so the order must match the format constants. The six level labels must
// stay in a row, because FlashControlLevel adds its value to its format to find one.
constexpr const char* kLabels[kFlashControlLabelCount] = {
    "text", "time", "level_0", "level_1", "level_2", "level_3", "level_4", "level_5",
    "weather_random", "weather_sunshine", "weather_cloudy", "weather_rainy", "weather_storm",
    "chkbox_off", "chkbox_on", "text", "level_free", "text", "text", "input_txt", "input_txt_disable",
};

constexpr int32_t kDayMilliseconds = 86400000;
constexpr int32_t kDistanceMax = 40000;  // hundredths of a kilometre
constexpr int32_t kDistanceDefaultKm = 5000, kDistanceStepKm = 500;
constexpr int32_t kDistanceDefaultMiles = 6435, kDistanceStepMiles = 804;
constexpr float kKilometresToMiles = 0.62150407f;
constexpr uint64_t kTextZeroPlayers = 6281797;  // what a number control shows for 0

void FormatDecimal(char* out, size_t size, int32_t number) { snprintf(out, size, "%d", number); }
const char* DefaultUnit(bool miles) { return miles ? "mi" : "km"; }

bool UnitsInMiles() { return GetPlayerDataService().options.units == kUnitsImperial; }

// Turns a missing text into an empty one, so callers can pass the result straight to a %s format.
const char* DatabaseText(uint64_t id) {
    const char* text = GetDatabaseService().GetTableString(DB_MENUS, id);
    return text ? text : "";
}

// The high half goes first, and PopU64 relies on that: 6281797 is sent as 0, then 6281797.
void PushU64(qvStore& out, uint64_t v) {
    out.push_uint(static_cast<uint32_t>(v >> 32));
    out.push_uint(static_cast<uint32_t>(v));
}

uint64_t PopU64(qvStore& in) {
    // The high half is popped in a statement of its own, since C++ does not fix the order in which
    // the two operands of | are evaluated.
    const uint64_t high = in.pop_uint();
    return (high << 32) | in.pop_uint();
}

}  // namespace

FlashNumberFormat g_flashGroupedNumberFormat = FormatDecimal;
const char* (*g_flashDistanceUnitText)(bool miles) = DefaultUnit;
// Stays null until an editor sets it; RefreshEditor tests it before each call.
void (*g_flashEditorRefresh)() = nullptr;
int32_t g_flashReceivedFormVersion = 0;

const char* FlashControlLabel(int32_t index) {
    return index >= 0 && index < kFlashControlLabelCount ? kLabels[index] : kLabels[kFormatText];
}

// ---- the base control ----

void FlashControl::NotifyMaster() {
    if (master) {
        master->OnDependentChanged(this);
    }
}

// The base OnMasterChanged calls this again for its own dependents, so a change runs down the
// whole tree of links. The links must therefore not form a circle, which would recurse without
// end.
void FlashControl::NotifyDependents() {
    for (int32_t i = 0; i < dependentCount; ++i) {
        dependents[i]->OnMasterChanged();
    }
}

// Stops at max. The master hears of the change first and may move its own value, then the
// dependents follow.
const char* FlashControl::Increase() {
    value = std::min(value + step, max);
    NotifyMaster();
    NotifyDependents();
    return GetText();
}

const char* FlashControl::Decrease() {
    value = std::max(value - step, min);
    NotifyMaster();
    NotifyDependents();
    return GetText();
}

void FlashControl::WriteData(qvStore& out) { out.push_int(value); }

void FlashControl::ReadData(qvStore& in) {
    value = in.pop_int();
    // A range of 0 to 0 counts as no range and leaves the value as received. The inner max keeps
    // the upper bound from falling below the lower one, which std::clamp requires: with min 5 and
    // max 3 the value becomes 5. Only the dependents are told afterwards, so reading a value does
    // not move the master.
    if (clamp && (min != 0 || max != 0)) {
        value = std::clamp(value, min, std::max(min, max));
    }
    NotifyDependents();
}

// Takes the value as given, without the range check. With notify false neither master nor
// dependents learn of it.
void FlashControl::SetValue(int32_t v, bool notify) {
    value = v;
    if (notify) {
        NotifyMaster();
        NotifyDependents();
    }
}

void FlashControl::SetRangeAndValue(int32_t minimum, int32_t maximum, int32_t v) {
    min = minimum;
    max = maximum;
    value = v;
}

void FlashControl::SetRange(int32_t minimum, int32_t maximum) {
    min = minimum;
    max = maximum;
}

void FlashControl::Setup(int32_t minimum, int32_t maximum, int32_t v, int32_t newStep, bool clampOnRead) {
    SetRangeAndValue(minimum, maximum, v);
    step = newStep;
    clamp = clampOnRead;
}

void FlashControl::OnMasterChanged() {
    // A check box master switches its dependents on and off. With the box ticked, a plain link
    // gives enabled = true and an inverted one gives false; other masters leave enabled alone.
    if (master && (master->formatType == kFormatCheckBox || master->formatType == kFormatCheckBox + 1)) {
        enabled = (master->value != 0) != IsInverted();
    }
    NotifyDependents();
}

// ---- forms and links ----

void AddToForm(FlashForm& form, FlashControl* control) {
    // AddTo runs before the control is linked in, so a group that adds its parts there puts them
    // ahead of itself in the chain. A false result keeps the control out of the form.
    if (!control || !control->AddTo(form)) {
        return;
    }
    control->next = nullptr;
    if (form.last) {
        form.last->next = control;
    } else {
        form.first = control;
    }
    form.last = control;
    ++form.count;
}

// Returns the first match in chain order, so with duplicate ids the later controls are not
// reachable this way; null when there is none.
FlashControl* FindControl(const FlashForm& form, int32_t id) {
    for (FlashControl* c = form.first; c; c = c->next) {
        if (c->id == id) {
            return c;
        }
    }
    return nullptr;
}

void ClearForm(FlashForm& form) { form = FlashForm(); }

// Decides by the current label, not by the class. An unticked box or open input field steps up, a
// ticked box or disabled field steps down, and both return 1. Any other control flips its edit
// state: the first call gives 1, the next 2, then 1 again.
int32_t ActivateControl(FlashControl& control) {
    const char* label = control.GetLabel();
    int32_t result = 1;
    if (strcmp(label, "input_txt") == 0 || strcmp(label, "chkbox_off") == 0) {
        control.Increase();
    } else if (strcmp(label, "input_txt_disable") == 0 || strcmp(label, "chkbox_on") == 0) {
        control.Decrease();
    } else {
        control.editState = control.editState == 1 ? 2 : 1;
        result = control.editState;
    }
    control.GetLabel();
    return result;
}

bool LinkControls(FlashControl* master, FlashControl* dependent, bool inverted) {
    // The master's list has a fixed size, so a link beyond kFlashControlMaxDependents is refused
    // before either control is changed.
    if (!dependent || !master || master->dependentCount >= kFlashControlMaxDependents) {
        return false;
    }
    const bool hadMaster = dependent->master != nullptr;
    dependent->master = master;
    if (inverted) {
        dependent->linkFlags |= kFlashLinkInverted;
    }
    if (hadMaster) {
        return false;
    }
    master->dependents[master->dependentCount++] = dependent;
    return true;
}

// ---- time: a minimum master and a maximum dependent stay a step apart ----

FlashControlTime::FlashControlTime() {
    formatType = kFormatTime;
    max = kDayMilliseconds;
}

const char* FlashControlTime::GetText() {
    // The value is in milliseconds and shown as minutes and seconds: 90500 becomes "1:30". The
    // part below a second is cut off, not rounded.
    const int32_t seconds = value / 1000;
    snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

void FlashControlTime::OnMasterChanged() {
    // With a step of 60000, a master raised to 600000 pushes a dependent at 600000 up to 660000.
    // At the end of the range max wins, so there the two can be equal.
    if (master && master->formatType == kFormatTime && master->value >= value) {
        value = std::min(master->value + step, max);
    }
    FlashControl::OnMasterChanged();
}

void FlashControlTime::OnDependentChanged(FlashControl* dependent) {
    // The reverse of OnMasterChanged: a dependent lowered to 300000 pulls a master at 300000 down
    // to 240000 with a step of 60000, though not below min. No one is notified from here, so the
    // change does not bounce back.
    if (dependent && dependent->formatType == kFormatTime && dependent->value <= value) {
        value = std::max(dependent->value - step, min);
    }
}

// ---- distance: the dependent stays at or below the master ----

FlashControlDistance::FlashControlDistance() {
    formatType = kFormatDistance;
    max = kDistanceMax;
    // The units are read once for the default and the step. GetText reads them each time, so a
    // later switch of units changes the display but not the step.
    const bool miles = UnitsInMiles();
    value = miles ? kDistanceDefaultMiles : kDistanceDefaultKm;
    step = miles ? kDistanceStepMiles : kDistanceStepKm;
}

const char* FlashControlDistance::GetText() {
    const bool miles = UnitsInMiles();
    // The value itself stays metric and only the display is converted: 5000 shows as 50.00 km,
    // while 6435 shows as 39.99 in miles.
    const float shown = static_cast<float>(value) * 0.01f * (miles ? kKilometresToMiles : 1.0f);
    snprintf(text, sizeof text, "%.2f %s", shown, g_flashDistanceUnitText ? g_flashDistanceUnitText(miles) : "");
    return text;
}

void FlashControlDistance::OnMasterChanged() {
    // A master lowered to 3000 takes a dependent at 5000 down to 3000 with it.
    if (master && master->formatType == kFormatDistance && master->value < value) {
        value = std::max(master->value, min);
    }
    FlashControl::OnMasterChanged();
}

void FlashControlDistance::OnDependentChanged(FlashControl* dependent) {
    // A dependent raised to 6000 lifts a master at 5000 to 6000, again without a further
    // notification.
    if (dependent && dependent->formatType == kFormatDistance && dependent->value > value) {
        value = std::min(dependent->value, max);
    }
}

// ---- labels by value, level ----

FlashControlByValue::FlashControlByValue(int32_t format, int32_t minimum, int32_t maximum, int32_t v) {
    formatType = format;
    SetRangeAndValue(minimum, maximum, v);
}

FlashControlLevel::FlashControlLevel() {
    formatType = kFormatLevel;
    // The range starts at -1, which stands for the free level and gets a label of its own.
    SetRangeAndValue(-1, 5, 1);
}

const char* FlashControlLevel::GetLabel() {
    // Values above 5 use the label of level 5, which keeps the index inside the run of level
    // labels.
    return value < 0 ? FlashControlLabel(kFormatLevelFree) : FlashControlLabel(formatType + std::min(value, 5));
}

// ---- text fields ----

void FlashControlInputText::WriteData(qvStore& out) {
    // Writes the whole field, including the bytes after the terminator, so the reader can take a
    // fixed number of bytes without a length.
    for (char c : data) {
        out.push_byte(static_cast<uint8_t>(c));
    }
}

void FlashControlInputText::ReadData(qvStore& in) {
    for (char& c : data) {
        c = static_cast<char>(in.pop_byte());
    }
    data[kFlashControlTextSize - 1] = '\0';  // a received text always ends inside its field
}

// ---- numbers ----

FlashControlNumber::FlashControlNumber() { SetRangeAndValue(0, 99, 2); }

const char* FlashControlNumber::GetText() {
    // Zero is shown as a text of the database instead of a digit.
    if (value == 0) {
        snprintf(text, sizeof text, "%s", DatabaseText(kTextZeroPlayers));
    } else {
        FormatDecimal(text, sizeof text, value);
    }
    return text;
}

FlashControlInt::FlashControlInt(int32_t minimum, int32_t maximum, int32_t v) {
    // A start value outside the range becomes the minimum, not the nearest bound: with 10 to 20, a
    // start of 25 gives 10.
    SetRangeAndValue(minimum, maximum, v < minimum || v > maximum ? minimum : v);
}

const char* FlashControlInt::GetText() {
    (grouping && g_flashGroupedNumberFormat ? g_flashGroupedNumberFormat : FormatDecimal)(text, sizeof text, value);
    return text;
}

namespace {
void RefreshEditor() {
    GApplication* app = GetApplication();
    // The hook runs only while the application is in editor mode; in other modes these controls
    // act as plain numbers.
    if (g_flashEditorRefresh && app && app->currentModeId == GAME_MODE_EDITOR) {
        g_flashEditorRefresh();
    }
}
}  // namespace

const char* FlashControlEditorInt::Increase() {
    // The value has changed and the links have been notified before the refresh, so the editor
    // sees the final state.
    const char* shown = FlashControlInt::Increase();
    RefreshEditor();
    return shown;
}

const char* FlashControlEditorInt::Decrease() {
    const char* shown = FlashControlInt::Decrease();
    RefreshEditor();
    return shown;
}

// ---- a car of the garage ----

namespace {
constexpr uint64_t kTextNoCar = 58375810;
constexpr uint64_t kAnyHouse = 0;
}  // namespace

const char* FlashControlGarageCar::Increase() {
    CPlayerGarage* garage = GetPlayerDataService().GetGarage();
    // The number of cars is asked for at each step, as the garage can change while the form
    // exists. With max 10 and three cars the value stops at 3; if only one car is left, the next
    // step brings it back to 1.
    const int32_t limit = garage ? garage->CountCarsWithValue(kAnyHouse) : 0;
    value = std::min(value + step, std::min(max, limit));
    value = std::max(value, min);
    NotifyMaster();
    NotifyDependents();
    return GetText();
}

const char* FlashControlGarageCar::GetText() {
    CPlayerGarage* garage = GetPlayerDataService().GetGarage();
    if (value <= 0 || !garage || value > garage->CountCarsWithValue(kAnyHouse)) {
        snprintf(name, sizeof name, "%s", DatabaseText(kTextNoCar));
        return name;
    }
    // The value counts from 1 and the garage from 0, so value 1 is car 0. The test above has
    // already sent 0 and numbers beyond the garage to the "no car" text.
    const CPlayerGarage::Place* place = garage->GetNthCarWithValue(value - 1, kAnyHouse, false);
    char carName[kDbCarNameSize] = {};
    GetDatabaseService().GetCarName(place->slot.GetVehicle(), carName);
    snprintf(name, sizeof name, "%s", carName);
    return name;
}

// ---- version and position ----

void FlashControlVersion::WriteData(qvStore& out) { out.push_int(kFlashControlVersion); }

// Kept in a global, so code that reads the controls after this one can look at the sender's
// version.
void FlashControlVersion::ReadData(qvStore& in) { g_flashReceivedFormVersion = in.pop_int(); }

void FlashControlPosition::WriteData(qvStore& out) {
    for (float f : position) {
        out.push_float(f);
    }
}

void FlashControlPosition::ReadData(qvStore& in) {
    for (float& f : position) {
        f = in.pop_float();
    }
}

// ---- choices ----

bool FlashControlChoice::SetList(int32_t minimum, int32_t maximum, int32_t v, const uint64_t* ids) {
    SetRangeAndValue(minimum, maximum, v);
    listCount = 0;
    if (!ids) {
        return false;
    }
    // The list is indexed from 0 whatever the minimum is, so a maximum of 4 copies five ids and
    // the caller's array must hold that many. The count is limited to the size of the list.
    listCount = std::clamp(maximum + 1, 0, kFlashChoiceListSize);
    std::copy(ids, ids + listCount, list);
    return true;
}

uint64_t FlashControlChoice::SelectedId() const {
    if (listCount == 0) {
        return 0;
    }
    // A value outside the list counts as the first entry, so a filled list always yields one of
    // its own ids.
    return value >= 0 && value < listCount ? list[value] : list[0];
}

const char* FlashControlChoice::GetText() {
    const char* shown = listCount ? GetDatabaseService().GetTableString(textTable, SelectedId())
                                  : DatabaseText(kFlashControlDefaultCaption);
    snprintf(text, sizeof text, "%s", shown ? shown : "");
    return text;
}

// Sends the id, not the position, so the receiver finds the same entry even if its list is ordered
// differently.
void FlashControlChoice::WriteData(qvStore& out) { PushU64(out, SelectedId()); }

void FlashControlChoice::ReadData(qvStore& in) {
    const uint64_t received = PopU64(in);
    const uint64_t* found = std::find(list, list + listCount, received);
    // With the list 10, 20, 30 a received 20 sets the value to 1. An id that is not in the list
    // leaves the current choice as it is.
    if (found != list + listCount) {
        value = static_cast<int32_t>(found - list);
    }
    NotifyDependents();
}

FlashControlTableChoice::FlashControlTableChoice(int32_t tableIndex) : table(tableIndex) {
    formatType = kFormatChoice;
    // -1 means that nothing is chosen. A table of five texts gives the range -1 to 4, and a
    // missing table leaves only -1.
    value = -1;
    const dbStringList* strings = GetDatabaseService().GetTextList(table);
    SetRange(-1, strings ? strings->count - 1 : -1);
}

uint64_t FlashControlTableChoice::SelectedId() const {
    const dbStringList* strings = GetDatabaseService().GetTextList(table);
    return strings && value >= 0 && value < strings->count ? strings->entries[value].id : 0;
}

const char* FlashControlTableChoice::GetText() {
    const dbStringList* strings = GetDatabaseService().GetTextList(table);
    const bool selected = strings && value >= 0 && value < strings->count;
    snprintf(text, sizeof text, "%s", selected ? strings->TextAt(value) : "");
    return text;
}

void FlashControlTableChoice::WriteData(qvStore& out) { PushU64(out, SelectedId()); }

void FlashControlTableChoice::ReadData(qvStore& in) {
    const uint64_t received = PopU64(in);
    // Unlike FlashControlChoice, an id that is zero or not in the table clears the choice instead
    // of keeping the old one.
    value = -1;
    const dbStringList* strings = GetDatabaseService().GetTextList(table);
    for (int32_t i = 0; received != 0 && strings && i < strings->count; ++i) {
        if (strings->entries[i].id == received) {
            value = i;
        }
    }
    NotifyDependents();
}

// ---- the vehicle choices ----

FlashControlVehicleGroup::FlashControlVehicleGroup() { formatType = kFormatVehicle; }

bool FlashControlVehicleGroup::AddTo(FlashForm& form) {
    for (int32_t i = 0; i < kVehicleChoiceCount; ++i) {
        FlashControlChoice& choice = choices[i];
        // Without codes the ids follow the group's own: group 100 gives its first choice 101, the
        // second 102.
        choice.id = useCodes ? static_cast<int32_t>(kVehicleChoiceCodes[i]) : groupId + i + 1;
        choice.groupId = groupId;
        choice.captionTextId = kVehicleChoiceCaptions[i];
        AddToForm(form, &choice);
    }
    // Brand, brand's model, scale and class filter follow the group; the model follows the brand's
    // model and the class follows the class filter.
    LinkControls(this, &choices[0], false);
    LinkControls(this, &choices[1], false);
    LinkControls(&choices[1], &choices[2], false);
    LinkControls(this, &choices[3], false);
    LinkControls(this, &choices[4], false);
    LinkControls(&choices[4], &choices[5], false);
    // The lists are filled in rising order because some depend on an earlier choice's selection,
    // which must exist before they are built.
    for (int32_t i = 0; i < kVehicleChoiceCount; ++i) {
        choices[i].group = this;
        choices[i].index = i;
        FillList(i);
    }
    return true;
}

// ---- bound values: a failed read keeps the outside value ----

void BoundInt::WriteData(qvStore& out) { out.push_int(bound ? *bound : 0); }

void BoundInt::ReadData(qvStore& in) {
    // The value is popped even when nothing is bound, so the store stays in step for the next
    // control.
    const int32_t v = in.pop_int();
    if (bound && !in.has_error()) {
        *bound = v;
    }
}

void BoundBlock::WriteData(qvStore& out) {
    // Writes zeros when nothing is bound, so the block takes the same room in the store either
    // way.
    for (int32_t i = 0; i < kBoundBlockWords; ++i) {
        out.push_int(bound ? bound[i] : 0);
    }
}

void BoundBlock::ReadData(qvStore& in) {
    int32_t received[kBoundBlockWords] = {};
    for (int32_t& v : received) {
        v = in.pop_int();
    }
    if (bound && !in.has_error()) {  // a short message leaves the block as it was
        std::copy(std::begin(received), std::end(received), bound);
    }
}

// ---- the vehicle choices' lists ----

namespace {

// Appends the id once; false when the list is full.
bool AddOnce(uint64_t (&ids)[kVehicleListSize], int32_t& count, uint64_t id) {
    // A zero or repeated id counts as handled, so the caller goes on with the next car; only a new
    // id that finds no room returns false.
    if (id == 0 || std::find(ids, ids + count, id) != ids + count) {
        return true;
    }
    if (count >= kVehicleListSize) {
        return false;
    }
    ids[count++] = id;
    return true;
}

// Walks the garage from the start on each call, and FillList calls it for each enabled car of the
// database when it builds a garage list.
bool InGarage(int32_t vehicleId) {
    CPlayerGarage* garage = GetPlayerDataService().GetGarage();
    const int32_t cars = garage ? garage->CountCarsWithValue(kAnyHouse) : 0;
    for (int32_t n = 0; n < cars; ++n) {
        const CPlayerGarage::Place* place = garage->GetNthCarWithValue(n, kAnyHouse, false);
        if (place && place->slot.GetVehicle() == vehicleId) {
            return true;
        }
    }
    return false;
}

}  // namespace

void FlashControlVehicleChoice::OnMasterChanged() {
    // Choices linked straight to the group have lists that depend on no other choice, so they are
    // not rebuilt. The others filter by their master's selection, and the rebuild puts them back
    // on their first entry. It comes before the base call, so that further dependents see the new
    // selection.
    if (group && master != group) {
        group->FillList(index);
    }
    FlashControlChoice::OnMasterChanged();
}

// Builds one choice's list by walking the car table: it skips cars that fail the choice's filters,
// collects one id per remaining car without repeats, and hands the result to SetList.
void FlashControlVehicleGroup::FillList(int32_t index) {
    if (index < 0 || index >= kVehicleChoiceCount) {
        return;
    }
    const GServiceDatabase& db = GetDatabaseService();
    const dbStringList* brandTexts = db.GetTextList(DB_BRANDS);
    const dbStringList* carTexts = db.GetTextList(DB_CARS);
    const bool garageOnly = index == kVehicleGarageBrand || index == kVehicleModel;
    const bool brandList = index == kVehicleBrand || index == kVehicleGarageBrand;
    // The filters come from what is selected in the master choice right now, which is why a change
    // there has to refill this list.
    const uint64_t brandWanted = index == kVehicleModel ? choices[kVehicleGarageBrand].SelectedId() : 0;
    const uint64_t classWanted = index == kVehicleClassModel ? choices[kVehicleClassFilter].SelectedId() : 0;
    uint64_t ids[kVehicleListSize] = {};
    int32_t count = 0;
    for (int32_t row = 0; row < db.GetItemCount(DB_CARS); ++row) {
        const uint8_t* car = db.GetVehicle(row);
        GDatabaseCarSheet sheet;
        // The order of the tests matters: GetCarSheet fills the sheet whose vehicleId InGarage
        // reads, and the costly garage walk comes last.
        if (!db.IsVehicleEnabled(car) || !db.GetCarSheet(car, sheet) || (garageOnly && !InGarage(sheet.vehicleId))) {
            continue;
        }
        const uint64_t brand = db.GetIdOfStringPtr(brandTexts, sheet.brandName);
        const uint64_t carClass = db.GetIdOfStringPtr(carTexts, sheet.groupText);
        const uint64_t model = db.GetIdOfStringPtr(carTexts, db.GetModelText(car));
        if ((index == kVehicleModel && brand != brandWanted) || (index == kVehicleClassModel && carClass != classWanted)) {
            continue;
        }
        // Brand lists collect brands, the scale and class filter lists collect car classes, and
        // the remaining ones collect models.
        const uint64_t id = brandList ? brand : index == kVehicleScale || index == kVehicleClassFilter ? carClass : model;
        if (!AddOnce(ids, count, id)) {
            break;
        }
    }
    FlashControlVehicleChoice& choice = choices[index];
    choice.textTable = brandList ? DB_BRANDS : DB_CARS;
    // Three ids give the range 0 to 2 with the first one selected. With none, the null pointer
    // empties the list, so the choice shows its default caption and its selected id is 0.
    choice.SetList(0, std::max(count - 1, 0), 0, count > 0 ? ids : nullptr);
}
