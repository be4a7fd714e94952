// The drive-in's answers and the radar traps' messages: the first byte picks one of the five user
// database answers the mission mode hears (its payload the rest, after the answer's id) or a radar-flash
// (type 4) or run-finished (type 5) record of another player; the answer goes through the database's
// dispatch into the drive-in record and the mission's results, the record to the radar traps of a run
// with three radars. Nothing may be written outside the record's tables, the checkpoints' reference
// table or the radar table.

#include <cstring>
#include <memory>

#include "FuzzHarness.h"
#include "challenge/CCheckpointsComponent.h"
#include "challenge/CChallengeHud.h"
#include "challenge/CDriveInResults.h"
#include "challenge/CGameMech.h"
#include "challenge/CGameModeDesc.h"
#include "challenge/CRadarTrapsComponent.h"
#include "online/CActionListDatabase.h"
#include "online/DatabaseTexts.h"
#include "online/DriveInRecord.h"

namespace {

// A HUD that takes every write and keeps nothing.
class DriveInFuzzHud : public CChallengeHud {
public:
    // The movie and its clips are reported present, so code that asks first still goes on to its
    // writes.
    bool HasMovie() override { return true; }
    bool HasClip(const char*) override { return true; }
    void SetClipVisible(const char*, bool) override {}
    void GotoClipLabel(const char*, const char*, bool) override {}
    void GotoClipFrame(const char*, int32_t) override {}
    void SetText(const char* path, const char* text) override { FUZZ_CHECK(path && text, "a null text"); }
    void SetInt(const char*, int32_t) override {}
    void SetChrono(uint32_t, bool) override {}
    void SetObjective(int32_t, const qvMathVec&, const char*) override {}
};

// Gives the mech its description and HUD, with no world behind them. The mech keeps a plain
// pointer to this object, so it has to outlive the mech.
class DriveInFuzzOwner : public CGameMechOwner {
public:
    void EnterSpotWithCinematic() override {}
    void StartMission() override {}
    World* GetWorldRecord() override { return nullptr; }
    CGameModeDesc* GetCurrentDescription() override { return &description; }
    CChallengeHud* GetChallengeHud() override { return &hud; }
    CGameModeDesc description;
    DriveInFuzzHud hud;
};

// Hands each answer on together with the global drive-in record, which DriveInAnswer inspects
// afterwards. The checkpoints pointer stays null until DriveInAnswer sets it.
struct DriveInFuzzListener : CDatabaseListener {
    void OnAnswer(uint16_t id, uint8_t result, int) override {
        CDriveInResults::OnAnswer(id, result, GetDriveInRecord(), &hud, checkpoints, 1, 2);
    }
    void OnFailure(uint16_t id, int) override { CDriveInResults::OnFailure(id, &hud); }
    DriveInFuzzHud hud;
    CCheckpointsComponent* checkpoints = nullptr;
};

// The position in this table is the pick taken from an input's first byte. Reordering it would
// change what stored inputs and the seeds below stand for.
constexpr uint16_t kDriveInFuzzAnswers[5] = {kDbACustomChallengeRequestCp.id, kDbAGetDriverInfos.id,
                                             kDbACustomChallengeSetCp.id, kDbACustomChallengeSetTime.id,
                                             kDbALoginChanged.id};

// Builds a finished action by hand, the id followed by the raw payload, and lets OnActionComplete
// dispatch it as an answer. The database and the record are reset first, so that nothing from an
// earlier input shapes the checks.
bool DriveInAnswer(uint16_t id, uint8_t slots, const uint8_t* data, size_t size) {
    CActionListDatabase::Reset();
    GetDriveInRecord() = CDriveInRecord{};
    DriveInFuzzListener listener;
    CCheckpointsComponent checkpoints(nullptr);
    // The table gets its size here, 0 to 119 slots, and the answer may change the times in it but
    // not their number. Zero slots tests an answer that has nowhere to put a time.
    checkpoints.bestSplits.assign(slots, 0u);
    listener.checkpoints = &checkpoints;
    CActionListDatabase::listener = &listener;
    CActionItem item;
    item.answer.begin_write(id);
    // After begin_write the store's size is the offset at which the payload begins.
    const size_t head = static_cast<size_t>(item.answer.size);
    const size_t room = static_cast<size_t>(kStoreDatagramBytes) - head;
    // A payload longer than the space left in the datagram is cut, not refused, so the copy stays
    // within the store's data.
    const size_t kept = size < room ? size : room;
    memcpy(item.answer.data + head, data, kept);
    // The bytes went in by memcpy and not through the store's push methods, so the size must be
    // set by hand. It ends the answer exactly at the last payload byte.
    item.answer.size = static_cast<int32_t>(head + kept);
    item.netbufferid = 0;
    CActionListDatabase::OnActionComplete(&item);
    const CDriveInRecord& record = GetDriveInRecord();
    FUZZ_CHECK(record.timeCount >= 0 && record.timeCount <= kDriveInTimesMost, "more times than the table holds");
    FUZZ_CHECK(checkpoints.bestSplits.size() == slots, "the reference table changed its size");
    // A name that filled its field without a terminator would make strlen run on past 32.
    FUZZ_CHECK(strlen(CActionListDatabase::otherDriver.name) <= 32, "a driver name runs past its field");
    CActionListDatabase::Reset();
    return true;
}

// Sets up a speed run for four players and gives its radar traps one record. The sender and the
// record's contents come from the input, while the type is forced to one the traps must accept.
bool RadarMessage(int32_t type, uint8_t sender, const uint8_t* data, size_t size) {
    auto owner = std::make_unique<DriveInFuzzOwner>();
    owner->description.ResetToDefaults();
    owner->description.kind.SetValue(kGameMechKindSpeed, false);
    owner->description.speedTraps.SetValue(1, false);
    CGameMech mech(kGameMechKindSpeed, kGameMechTypeMulti);
    // The owner is declared before the mech, so it is destroyed after it and this pointer stays
    // valid throughout.
    mech.owner = owner.get();
    mech.playerCount = 4;
    // Gate 1 is the start and gates 2, 3 and 4 are radars, which gives the three entries checked
    // for at the end.
    for (int32_t index = 1; index <= 4; ++index) {
        CCourseGate gate;
        gate.index = index;
        gate.kind = index == 1 ? kGateKindStart : kGateKindRadar;
        mech.gates.push_back(gate);
    }
    // The gates and the player count are in place before Setup, and the traps are fetched only
    // after it.
    mech.Setup();
    CRadarTrapsComponent* traps = mech.GetTraps();
    FUZZ_CHECK(traps != nullptr, "a radar run without its traps");
    traps->CountRadars();
    // A short input leaves the rest of the record zero, and bytes beyond the sixteenth are
    // ignored.
    uint8_t record[16] = {};
    memcpy(record, data, size < sizeof record ? size : sizeof record);
    // Written after the payload, so the type replaces the first four input bytes. Input bytes 4 to
    // 15 are the ones that reach the traps unchanged.
    memcpy(record, &type, sizeof type);
    // The cast lets senders be negative or beyond the four players: 200 becomes -56. The message
    // must still be reported as heard.
    FUZZ_CHECK(traps->OnPlayerMessage(static_cast<int8_t>(sender), record), "a message of its own type unheard");
    FUZZ_CHECK(traps->best.size() == 3 && traps->local.size() == 3, "the radar table changed its size");
    mech.Release();
    return true;
}

}  // namespace

bool FuzzDriveInAnswers(const uint8_t* data, size_t size) {
    if (size < 2 || size > 0x10000) {
        return false;
    }
    // Picks 0 to 4 index the answer table, 5 is a radar flash and 6 a finished run. A first byte
    // of 12 gives 12 % 7 = 5, a flash.
    const uint8_t pick = data[0] % 7;
    if (pick < 5) {
        return DriveInAnswer(kDriveInFuzzAnswers[pick], data[1] % 120, data + 2, size - 2);
    }
    return RadarMessage(pick == 5 ? kRadarMessageFlash : kRadarMessageFinished, data[1], data + 2, size - 2);
}

void SeedDriveInAnswers(FuzzSeeds& out) {
    auto add = [&out](const char* name, uint8_t pick, uint8_t second, const FuzzBytes& payload) {
        FuzzBytes bytes{pick, second};
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        out.push_back({name, bytes, true});
    };
    // Lays out an answer's payload as a result byte followed by words, using the store so that the
    // byte order is its own. The id written by begin_write is left out, because DriveInAnswer puts
    // its own in front.
    auto words = [](uint8_t result, std::initializer_list<uint32_t> values) {
        qvStore store;
        store.begin_write(0);
        const int32_t head = store.size;
        store.push_byte(result);
        for (uint32_t value : values) {
            store.push_uint(value);
        }
        return FuzzBytes(store.data + head, store.data + store.size);
    };
    // The second byte is the slot count for an answer: here 12 % 120 = 12 slots.
    add("requestcp", 0, 12, words(1, {3, 1000, 2000, 3000, 3500}));
    add("setcp", 2, 0, words(1, {27778, 5}));
    add("settime", 3, 0, words(2, {12345, 5, 223, 0}));
    // With no payload the answer ends right after its id, without even a result byte.
    add("loginchanged", 4, 0, {});
    CRadarFlashMessage flash;
    flash.radar = 2;
    flash.speed = 40.0f;
    FuzzBytes bytes(sizeof flash);
    memcpy(bytes.data(), &flash, sizeof flash);
    // For the two radar messages the second byte is the sender, here player 1.
    add("radarflash", 5, 1, bytes);
    CRadarFinishMessage finish;
    finish.finalScore = 38000;
    FuzzBytes finishBytes(sizeof finish);
    memcpy(finishBytes.data(), &finish, sizeof finish);
    add("runfinished", 6, 2, finishBytes);
}
