// The achievements reach the movies through the Flash service (the "GENERAL" movie, the first movie
// of layer 1 and "CONFIGPC"), format their texts with the localiser, and count the challenge spots
// of the spot table, the road network's discovered length, the scenaric's passenger missions and the
// avatar's bought clothes. The localiser's point and level labels read the achievements.

#include <cstdint>
#include <cstdio>

#include "app/GServiceHooks.h"
#include "avatar/GServiceAvatar.h"
#include "data/GServiceDatabase.h"
#include "flash/CStatsPageWriter.h"
#include "flash/GServiceFlash.h"
#include "flash/MngFlashLocalize.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "qvFlash/qvFlash.h"
#include "qvSys/qvSysMutex.h"
#include "scenaric/GServiceScenaric.h"
#include "world/CSpot.h"
#include "world/RoadNetwork.h"
#include "world/RoadPlayerAccess.h"

namespace {

constexpr int32_t kChallengeCodeBase = 0xC0C0;
constexpr int32_t kSpotModeNone = 15;

// Call with the Flash mutex held, as movieReady and WithMovie do. Any value other than the two
// named movies means the first movie of layer 1; the result is null when that movie is absent.
qvFlashHandle MovieOf(int32_t movie) {
    GServiceFlash& flash = GetFlashService();
    switch (movie) {
        case kAchvMovieGeneral: return flash.GetPlayerByName("GENERAL");
        case kAchvMovieConfig: return flash.GetPlayerByName("CONFIGPC");
        default: {
            FlashMovie* main = flash.GetMovie(0, 1);
            return main ? main->Player() : nullptr;
        }
    }
}

// Every write into a player holds the Flash mutex: the evaluation may run on the worker.
template <class Write>
void WithMovie(int32_t movie, Write write) {
    GServiceFlash& flash = GetFlashService();
    flash.Lock();
    // Without a player the write is skipped silently, so callers need no check of their own. The
    // write runs before this function returns, which lets the lambdas below capture their
    // arguments by reference.
    if (qvFlashHandle player = MovieOf(movie)) {
        write(player);
    }
    flash.Unlock();
}

// The array is static because the result still refers to it after the return. Its entries are all
// null: the achievement texts are formatted without arguments.
MngFlashLocalize::Arguments NoArguments() {
    static const char* const none[kLocalizeArgumentCount] = {};
    return none;
}

// The achievement texts live in the achievements table, the level texts in the menus.
const char* AchievementText(uint64_t id) {
    // An id found in both tables takes its text from the achievements. The result is null when
    // neither table has it.
    GServiceDatabase& database = GetDatabaseService();
    const char* text = database.GetTableString(DB_ACHIEVEMENTS, id);
    return text ? text : database.GetTableString(DB_MENUS, id);
}

// The lambdas capture nothing and look up the movie or the localiser on every call, so the table
// can be installed once and still follow movies that come and go.
AchievementScreens MakeScreens() {
    AchievementScreens s;
    s.movieReady = [](int32_t movie) {
        GServiceFlash& flash = GetFlashService();
        flash.Lock();
        // The answer holds only while the mutex is held. It may be out of date once the caller has
        // it, so each write looks its movie up again.
        const bool ready = MovieOf(movie) != nullptr;
        flash.Unlock();
        return ready;
    };
    s.clipExists = [](int32_t movie, const char* clip) {
        // Stays false when the movie has no player, so a missing movie and a missing clip give the
        // same answer.
        bool exists = false;
        WithMovie(movie, [&](qvFlashHandle player) { exists = qvFlashTargetExists(player, clip); });
        return exists;
    };
    s.gotoLabel = [](int32_t movie, const char* clip, const char* label) {
        WithMovie(movie, [&](qvFlashHandle player) { qvFlashGotoLabel(player, label, clip, true); });
    };
    s.gotoFrameAndStop = [](int32_t movie, const char* clip, int32_t frame) {
        WithMovie(movie, [&](qvFlashHandle player) {
            // The frame is cut to 16 bits, so it must lie in 0..65535; 65537 would go to frame 1.
            qvFlashGotoFrame(player, static_cast<uint16_t>(frame), clip, false);
        });
    };
    s.setNumber = [](int32_t movie, const char* variable, int32_t value) {
        WithMovie(movie, [&](qvFlashHandle player) { qvFlashSetVariableInt(player, variable, value); });
    };
    s.setText = [](int32_t movie, const char* variable, const char* text) {
        WithMovie(movie, [&](qvFlashHandle player) { qvFlashSetVariableStringRef(player, variable, text); });
    };
    s.setDatabaseText = [](int32_t movie, const char* variable, uint64_t id) {
        MngFlashLocalize* localiser = MngFlashLocalize::Get();
        // Checked before the mutex is taken; without a localiser the variable keeps its old value.
        // The text itself is looked up inside the write, so only when the movie is there.
        if (!localiser) {
            return;
        }
        WithMovie(movie, [&](qvFlashHandle player) {
            localiser->SetVariableFormat(player, variable, AchievementText(id), NoArguments());
        });
    };
    s.hasLocaliser = [] { return MngFlashLocalize::Get() != nullptr; };
    s.setLocaliserVariable = [](const char* name, const char* value) {
        if (MngFlashLocalize* localiser = MngFlashLocalize::Get()) {
            localiser->SetVariable(name, value);
        }
    };
    s.clearLocaliserVariables = [] {
        if (MngFlashLocalize* localiser = MngFlashLocalize::Get()) {
            localiser->ClearVariables();
        }
    };
    s.formatText = [](char* out, size_t size, uint64_t id) {
        MngFlashLocalize* localiser = MngFlashLocalize::Get();
        const char* text = AchievementText(id);
        // False means there was no localiser or no text, and the output buffer is untouched. The
        // result of Format is ignored because a text with nothing to replace is still a success.
        if (!localiser || !text) {
            return false;
        }
        localiser->Format(out, size, text, NoArguments());  // true only when something was replaced
        return true;
    };
    return s;
}

// The road network's length and the length of its roads the player discovered (a part opened), in
// metres; false without a network.
bool RoadNetworkLengths(uint32_t* total, uint32_t* discovered) {
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    // A graph without roads counts as no network, so a caller never receives a total of 0 roads as
    // a valid answer. Both outputs stay unwritten in that case.
    if (!graph || graph->GetRoadCount() == 0) {
        return false;
    }
    // Summed in 64 bits so that adding many 32-bit lengths cannot wrap; the results are clamped to
    // UINT32_MAX only at the end.
    uint64_t all = 0;
    uint64_t found = 0;
    for (int32_t i = 0; i < graph->GetRoadCount(); ++i) {
        const CRoad* road = graph->GetRoadByIndex(i);
        // A missing road has length 0 and adds nothing to either sum. Since each road adds its
        // whole length or nothing to the second sum, the discovered length never exceeds the
        // total.
        const uint32_t length = road ? static_cast<uint32_t>(road->GetLength()) : 0;
        all += length;
        found += RoadIsDiscoveredByPlayer(road) ? length : 0;
    }
    *total = all > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(all);
    *discovered = found > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(found);
    return true;
}

AchievementSources MakeSources() {
    AchievementSources s;
    s.findSpot = [](const char* name) {
        const CSpot* spot = CSpotTable::FindByName(name);
        // Id 0 stands for "no spot of that name".
        return spot ? spot->id : uint64_t{0};
    };
    // The player argument is unused: whether a road is discovered is asked of the road itself.
    s.roadLengths = [](const CPlayerData&, uint32_t* total, uint32_t* discovered) {
        return RoadNetworkLengths(total, discovered);
    };
    s.discoverAllRoads = [](CPlayerData& player) { player.RequestAllRoadsDiscovered(); };
    s.passengerMissions = [](int32_t kind, bool done) {
        GServiceScenaric& scenaric = GetScenaricService();
        // The "all kinds" value is sorted out first because it goes to separate counting functions
        // that take no kind.
        if (kind == kPassengerMissionAllKinds) {
            return done ? scenaric.CountAllPassengerMissionsDone() : scenaric.CountAllPassengerMissions();
        }
        return done ? scenaric.CountPassengerMissionsDone(kind) : scenaric.CountPassengerMissions(kind);
    };
    s.clothesOfBrand = [](const char* brand) {
        GServiceAvatar& avatar = GetAvatarService();
        return avatar.CountBoughtClothesOfBrand(avatar.GetClothingSet(), brand);
    };
    s.challengeSpots = [](CAchvChallengeSpot* out, int32_t capacity) {
        int32_t count = 0;
        // Count is both the number found and the next free slot. Spots of other types take no
        // slot, and the loop ends when the output is full, so further challenge spots are left
        // out.
        for (int32_t i = 0; i < CSpotTable::GetCount() && count < capacity; ++i) {
            const CSpot* spot = CSpotTable::GetRecord(i);
            if (!spot || spot->type != kSpotChallenge) {
                continue;
            }
            // The subtype packs two values: the low four bits are the offset of the code, the bits
            // above them the mode. 0x23 gives mode 2 and code 0xC0C3; 0xF1 has mode 15, reported
            // as -1, and code 0xC0C1.
            const int32_t mode = spot->subType >> 4;
            out[count].spotId = spot->id;
            out[count].code = kChallengeCodeBase + (spot->subType & 0x0F);
            out[count].mode = mode == kSpotModeNone ? -1 : mode;
            ++count;
        }
        return count;
    };
    return s;
}

}  // namespace

void InstallAchievementHooks() {
    MngAchievements::SetScreens(MakeScreens());
    MngAchievements::SetSources(MakeSources());
    // The localiser's present sources are copied, two are replaced and the whole set is put back,
    // so sources installed earlier by others survive. Building a fresh set here would drop them.
    LocalizeSources sources = MngFlashLocalize::Sources();
    // The player is fetched at each call, so a label shows the points of that moment. A player and
    // its achievements must exist whenever a text with this label is formatted.
    sources.achievementPoints = [](int32_t* points) {
        *points = static_cast<int32_t>(GetPlayerDataService().GetPlayer()->GetAchievements()->GetPoints());
        return true;
    };
    sources.playerLevel = [](int32_t* level) {
        *level = GetPlayerDataService().GetPlayer()->GetAchievements()->GetLevel();
        return true;
    };
    MngFlashLocalize::SetSources(sources);
    // Unlike the localiser's sources, this set is built anew, so it replaces whatever the stats
    // page had before.
    StatsPageSources stats;
    stats.achievementScore = [] {
        return static_cast<int32_t>(GetPlayerDataService().GetPlayer()->GetAchievements()->GetPoints());
    };
    SetStatsPageSources(stats);
}
