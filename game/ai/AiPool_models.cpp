// The pool's traffic models seen from outside the traffic: every car of a model removed at once, and a
// model's car resources handed to a car of its own, making room in the loaded set when it is full.

#include "ai/AiPool.h"
#include "cars/CarResources.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr char kModelRemovedReason[] = "model rsc removed";

}  // namespace

int32_t AiPool::TemplateOf(const CAiVehicle* vehicle) const {
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        if (slots[i].used && &SlotVehicle(i) == vehicle) {
            return slots[i].templateIndex;
        }
    }
    return -1;
}

int32_t AiPool::RemoveVehicleOfType(int32_t model) {
    request.pool = this;
    request.Flush(model);
    auto ofModel = [this, model](int32_t index) {
        return index >= 0 && index < templates.count && templates.table[index].databaseId == model;
    };
    int32_t removed = 0;
    // The listed vehicles in their order; one of no template (an opponent, a cinematic car) is passed
    // over and the walk goes on, so no car of the model is left on released resources.
    for (int32_t i = 0; i < activeCount;) {
        CAiVehicle* vehicle = active[i];
        if (!vehicle || !ofModel(TemplateOf(vehicle))) {
            ++i;
            continue;
        }
        RemoveVehicle(vehicle, kModelRemovedReason);
        RemoveActive(vehicle);  // gone from the list whatever its driver's state
        ++removed;
    }
    // A car made but not listed (its driver not started, or left as it stood by the flush).
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        if (slots[i].used && ofModel(slots[i].templateIndex)) {
            ReleaseSlot(slots[i], kModelRemovedReason);
            ++removed;
        }
    }
    return removed;
}

CarResources* AiPool::GetModelResources(int32_t databaseId) {
    const int32_t loaded = templates.FindLoaded(databaseId);
    if (loaded >= 0) {
        return templates.table[loaded].resources;
    }
    const int32_t wanted = templates.Find(databaseId);
    if (wanted < 0) {
        qvLogAt(g_gameLibrary, QV_LOG_WARNING, __FILE__, __LINE__,
                "AiPool::GetModelResources: car %d is no traffic model", databaseId);
        return nullptr;
    }
    if (templates.table[wanted].resources) {
        return nullptr;  // its traffic load is in progress: it comes in when polled, not loaded twice
    }
    while (templates.loadedCount >= templates.maxLoaded) {
        const int32_t fewest = templates.FewestInstancesLoaded();
        if (fewest < 0) {
            break;
        }
        RemoveVehicleOfType(templates.table[fewest].databaseId);
        templates.Unload(fewest);
    }
    CarResources* resources = templates.LoadNow(wanted);
    if (!resources) {
        qvLogAt(g_gameLibrary, QV_LOG_WARNING, __FILE__, __LINE__,
                "AiPool::GetModelResources: the resources of car %d cannot be loaded", databaseId);
    }
    return resources;
}
