/*
 * Keeps the game's shared render resources behind one service and walks them by place number.
 * Member turns a place into the member object; Init loads in rising places and stops at the first
 * failure, while Term follows its own order.
 */
#include "effects/MngResources.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {
// Indexed by the same places as the array in Member: an entry moved in one must move in the other,
// or the log names the wrong resource.
constexpr const char* kMemberNames[MngResources::kMembers] = {
    "skid marks", "grass sprites", "sky",       "ocean",           "sun",         "earth",    "HUD map",
    "fonts",      "logo page",     "flag page", "tile model pool", "shadow maps", "cube maps"};
}

// Places 10 down to 0, then 11 and 12. Each place must stand here once, since Term unloads nothing
// that is left out.
const int32_t MngResources::kTermOrder[kMembers] = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12};

MngResources& GetMngResourcesService() {
    static MngResources service;
    return service;
}

CTypedResource* MngResources::Member(int32_t i) {
    CTypedResource* members[kMembers] = {&skidMarks, &grassSprites, &sky,      &ocean,      &sun,
                                         &earth,     &hudMap,       &fonts,    &logoPage,   &flagPage,
                                         &tileModels, &shadowMaps,   &cubeMaps};
    return i >= 0 && i < kMembers ? members[i] : nullptr;
}

const char* MngResources::MemberName(int32_t i) { return i >= 0 && i < kMembers ? kMemberNames[i] : ""; }

bool MngResources::Init(GApplication* app) {
    GService::Init(app);
    for (int32_t i = 0; i < kMembers; ++i) {
        CTypedResource& member = *Member(i);
        if (member.loaded) {
            member.Unload();
            member.loaded = false;
        }
        member.loaded = member.Load();
        if (!member.loaded) {
            QV_LOG_ERR(g_gameLibrary, "MngResources: the %s did not load", MemberName(i));
            return false;
        }
        qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "MngResources: %s loaded", MemberName(i));
    }
    return true;
}

void MngResources::Term() {
    for (int32_t place : kTermOrder) {
        CTypedResource& member = *Member(place);
        member.Unload();
        member.loaded = false;
    }
    GService::Term();
}
