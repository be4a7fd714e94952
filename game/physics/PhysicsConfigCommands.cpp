/*
 * Turns script commands into settings of the physics service. The handlers only store values in
 * the service's fields, reading them from args[2] onward; none of them starts or stops anything
 * here.
 */
#include "physics/PhysicsConfigCommands.h"

#include <strings.h>

#include "frame/GApplication.h"
#include "frame/GConfigCommand.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"

namespace {

constexpr int32_t kFullVisibilityMechanisms = 3584;  // the full-visibility test's raised physics limits
constexpr int32_t kFullVisibilityFurtherLimit = 4194304;
constexpr int32_t kFullVisibilityFurtherCount = 10;

void RemoteDebugger(void*, qvScriptArgs& args) { GetPhysicsService().remoteDebugger = args[2].intValue != 0; }
void PhysicsDebugInfo(void*, qvScriptArgs& args) { GetPhysicsService().debugInfo = args[2].intValue != 0; }

// The AI trainer runs without a physics thread, whatever the script asks; a word other than "OFF",
// "NORMAL" and "REALTIME" asks for the thread.
void PhysicsThread(void*, qvScriptArgs& args) {
    GServicePhysics& physics = GetPhysicsService();
    const GApplication* app = GetApplication();
    const char* word = args[2].text;
    // The trainer test comes before the other words, so "REALTIME" also ends as off there. Without
    // an application the word alone decides.
    if (strcasecmp(word, "OFF") == 0 || (app && app->forcedModeId == GAME_MODE_AITRAINER)) {
        physics.physicsThreadMode = kPhysicsThreadOff;
    } else if (strcasecmp(word, "REALTIME") == 0) {
        physics.physicsThreadMode = kPhysicsThreadRealtime;
    } else {
        physics.physicsThreadMode = kPhysicsThreadNormal;
    }
    // Stored in every mode, also when the thread is off.
    physics.physicsFrequency = args[3].intValue;
}

void FullVisibilityTest(void*, qvScriptArgs& args) {
    // A zero changes nothing, so it does not take back an earlier raise.
    if (args[2].intValue == 0) {
        return;
    }
    PhysicsMemorySettings& memory = GetPhysicsService().memorySettings;
    // The first two limits are added to, so a second run raises them again; the count is simply
    // set.
    memory.mechanismTableSize += kFullVisibilityMechanisms;
    memory.furtherLimit += kFullVisibilityFurtherLimit;
    memory.furtherCount = kFullVisibilityFurtherCount;
}

}  // namespace

void RegisterPhysicsCommands(GConfigCommandTable& table) {
    // The number beside each handler equals the highest args index that handler reads.
    GAddConfigCommands(table, {
        {"REMOTEDEBUGGER", RemoteDebugger, 2},
        {"PHYSICSDEBUGINFO", PhysicsDebugInfo, 2},
        {"PHYSICSTHREAD", PhysicsThread, 3},
        {"FULLVISIBILITYTEST", FullVisibilityTest, 2},
    });
}
