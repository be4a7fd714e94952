/*
 * Keeps a short ordered list of detail groups and passes the service's calls on to them. Init
 * loads and Term unloads each listed group, while Update and Draw reach only the enabled ones. The
 * service stores plain pointers and deletes no group, so a group must outlive its place in the
 * list.
 */
#include "effects/GSDetails.h"

#include "frame/GGameLibrary.h"
#include "qvDebug/qvDebug.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kReportTitleColour = 2;
constexpr int32_t kReportCountColour = 6;
constexpr uint32_t kBytesPerKB = 1024;

// Fetches the service at each lookup, so installing the finder during static initialisation does
// not build the service.
DetailGroup* FindServiceGroup(uint32_t typeCode) { return GetDetailsService().FindGroup(typeCode); }

// The groups below the service find one another through it from the start.
[[maybe_unused]] const bool g_finderInstalled = (SetDetailGroupFinder(&FindServiceGroup), true);

}  // namespace

bool GSDetails::Init(GApplication* app) {
    for (int32_t i = 0; i < groupCount; ++i) {
        if (!groups[i]->LoadGroup()) {
            // A group that fails stays listed, and Init's result does not depend on it; while
            // enabled it still gets Frame and Submit.
            QV_LOG_WARN(g_gameLibrary, "GSDetails: the group \"%s\" did not load", groups[i]->name);
        }
    }
    return GService::Init(app);
}

void GSDetails::Update(float dt, float t) {
    (void)t;
    for (int32_t i = 0; i < groupCount; ++i) {
        if (groups[i]->enabled) {
            groups[i]->Frame(dt);
        }
    }
}

void GSDetails::Draw() {
    for (int32_t i = 0; i < groupCount; ++i) {
        if (groups[i]->enabled) {
            groups[i]->Submit();
        }
    }
}

void GSDetails::Term() {
    // Disabled groups are unloaded too, and the list itself is kept.
    for (int32_t i = 0; i < groupCount; ++i) {
        groups[i]->UnloadGroup();
    }
    GService::Term();
}

bool GSDetails::AddGroup(DetailGroup* group) {
    QV_GUARD_RET(g_gameLibrary, groupCount < kDetailsMaxGroups, false, "GSDetails: kDetailsMaxGroups=%d groups",
                 kDetailsMaxGroups);
    // The pointer must not be null, as the loops use it unchecked. A group added after Init is not
    // loaded here.
    groups[groupCount++] = group;
    return true;
}

void GSDetails::RemoveGroup(DetailGroup* group) {
    for (int32_t i = 0; i < groupCount; ++i) {
        if (groups[i] == group) {
            // Closes the gap so the order holds: removing A from A, B, C leaves B, C and a null
            // slot. The group is not unloaded.
            for (int32_t j = i + 1; j < groupCount; ++j) {
                groups[j - 1] = groups[j];
            }
            groups[--groupCount] = nullptr;
            return;
        }
    }
}

DetailGroup* GSDetails::FindGroup(uint32_t typeCode) const {
    for (int32_t i = 0; i < groupCount; ++i) {
        if (groups[i]->typeCode == typeCode) {
            return groups[i];
        }
    }
    return nullptr;
}

void GSDetails::PrintMemoryReport() const {
    qvDebug& debug = qvDebugGetLibrary();
    qvDebugResetCursor(debug);
    for (int32_t i = 0; i < groupCount; ++i) {
        const DetailGroup& group = *groups[i];
        qvDebugSetColourIndex(debug, kReportTitleColour);
        qvDebugPrintLine(debug, "Details Group %s (%s) - %d KB", group.name, group.enabled ? "enabled" : "disabled",
                         static_cast<int32_t>(group.memoryBytes / kBytesPerKB));
        qvDebugSetColourIndex(debug, kReportCountColour);
        qvDebugPrintLine(debug, "    2DB: %d - 2DM: %d", group.textureImages, group.modelImages);
        qvDebugPrintLine(debug, "    3DG: %d - 3DD: %d", group.geometryImages, group.objectImages);
        qvDebugPrintLine(debug, "    ");
    }
}
