// Game-flow and leaderboard commands: where and how a game starts, the challenge tools, spots hidden
// from the map, the advertising's reach, and the challenges that have online leaderboards.

#include <cstdlib>
#include <cstring>

#include "challenge/GameFlowConfigCommands.h"

#include "challenge/ChallengeToolSettings.h"
#include "effects/GServicePub.h"
#include "frame/GConfigCommand.h"
#include "frame/GGameLibrary.h"
#include "frame/MapSettings.h"
#include "frame/IntroStartSettings.h"
#include "online/LeaderboardChallenges.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/GSTutorial.h"
#include "world/GServiceWorld.h"

namespace {

constexpr int32_t kIntroStateWithSecond = 5;  // the intro state that takes a second value

// Arguments count from 1, so the three coordinates are args[1] to args[3]. With any other count
// the earlier position stays.
void DefaultStartPosition(void*, qvScriptArgs& args) {
    if (args.Count() == 3) {
        GetWorldService().defaultStartPosition = {args[1].floatValue, args[2].floatValue, args[3].floatValue, 1.0f};
    }
}

void RemoveSpotFromMap(void*, qvScriptArgs& args) {
    if (args.Count() != 1) {
        return;
    }
    MapSettings& map = g_mapSettings;
    // This check must come before the store below, which indexes the array with the count itself.
    // Once the list is full, further spots stay on the map.
    QV_GUARD_RET(g_gameLibrary, map.hiddenSpotCount < kMapHiddenSpotMax, ,
                 "REMOVESPOTFROMMAP %s ignored: kMapHiddenSpotMax = %d spots already hidden", args[1].text,
                 kMapHiddenSpotMax);
    // Only the hash of the name is kept. A spot named twice takes two slots, as no search is made
    // for an earlier entry.
    map.hiddenSpots[map.hiddenSpotCount++] = qvRenderHashName(args[1].text);
}

// The flag stores "off", so the comparison is inverted: exactly ON clears it, and any other text
// sets it. The first argument is not read.
void Tutorial(void*, qvScriptArgs& args) { GetTutorialService().tutorialOff = strcmp(args[2].text, "ON") != 0; }

void ScenarioTutorial(void*, qvScriptArgs& args) { g_introStart.scenarioTutorialOff = strcmp(args[2].text, "ON") != 0; }

// Unlike the two tutorial switches, this flag stores "on", so any text but ON clears it.
void MapScreenshotsMngEnabled(void*, qvScriptArgs& args) {
    g_mapSettings.screenshotsMngEnabled = strcmp(args[2].text, "ON") == 0;
}

// State and third value are handled independently. Values 5, 2, 7 set all three fields; 3, 2, 7
// set state 3 and third 7 but leave second alone; 0, 2, 7 change only the third. Text that atoi
// cannot read counts as 0 and so keeps the state.
void IntroState(void*, qvScriptArgs& args) {
    const int32_t state = atoi(args[1].text);
    if (state != 0) {
        g_introStart.state = state;
        if (state == kIntroStateWithSecond) {
            g_introStart.second = atoi(args[2].text);
        }
    }
    if (args[3].numeric && args[3].intValue > 0) {
        g_introStart.third = args[3].intValue;
    }
}

void PubVisibilityMax(void*, qvScriptArgs& args) {
    GServicePub& pub = GetPubService();
    pub.maxVisibility = args[1].intValue;
    // The product is formed in double: 50000 squared is 2,500,000,000, more than a signed 32-bit
    // integer holds. Both fields must change together to stay consistent.
    pub.maxVisibilitySquared = static_cast<float>(static_cast<double>(pub.maxVisibility) * pub.maxVisibility);
}

void LoadIge(void*, qvScriptArgs& args) {
    if (args.Count() == 2) {
        GConfigCopyText(g_challengeTools.fileToLoad, args[2].text);
    }
}

// Argument 1 the spot's name, argument 2 the value; a full list ignores the line.
template <class List>
void AddChallenge(void* list, qvScriptArgs& args) {
    // The cast from void is unchecked, so each table row must pair this template's list type with
    // the address of a list of that same type.
    if (!static_cast<List*>(list)->Add(ChallengeCode(args[1].text), args[2].intValue)) {
        qvDebugLog(g_gameLibrary, "Leaderboard challenge %s ignored: its list holds its %d entries", args[1].text,
                   List::kCapacity);
    }
}

}  // namespace

// The rows hand out addresses inside services and globals, which the handlers write through when a
// command runs, so those objects must outlive the table's use.
void RegisterGameFlowCommands(GConfigCommandTable& table) {
    GServicePub& pub = GetPubService();
    LeaderboardChallenges& boards = g_leaderboardChallenges;
    GAddConfigCommands(
        table,
        {
            {"DEFAULTSTARTPOSITION", DefaultStartPosition, 3},
            {"REMOVESPOTFROMMAP", RemoveSpotFromMap, 1},
            {"TUTORIAL", Tutorial, 2},
            {"SCENARIOTUTORIAL", ScenarioTutorial, 2},
            {"LOGCHALLENGESINFO", RaiseFlag, 0, &GetWorldService().logChallengesInfo},
            {"INTROSTATE", IntroState, 3},
            {"PUB_BANDWIDTH", StoreInt<1>, 1, &pub.bandwidth},
            {"PUB_VISIBILITY_MAX", PubVisibilityMax, 1},
            {"LOADIGE", LoadIge, 2},
            {"GMEDESIGNER", RaiseFlag, 0, &g_challengeTools.designer},
            {"ICESOLO", RaiseFlag, 0, &g_challengeTools.instantEditorSolo},
            {"ALLCHALLENGESSOLO", RaiseFlag, 0, &g_challengeTools.allChallengesSolo},
            {"MAPSCREENSHOTSMNGENABLED", MapScreenshotsMngEnabled, 2},
            {"CHALL_TIME", AddChallenge<decltype(boards.time)>, 2, &boards.time},
            {"CHALL_SPEED", AddChallenge<decltype(boards.speed)>, 2, &boards.speed},
            {"CHALL_RACE", AddChallenge<decltype(boards.race)>, 2, &boards.race},
            {"NB_TIMES", IgnoreCommand, 1},
            {"NB_SPEEDS", IgnoreCommand, 1},
            {"NB_RACES", IgnoreCommand, 1},
        });
}
