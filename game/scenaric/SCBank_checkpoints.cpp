/*
 * Searches a bank's objects in order for a checkpoint of one group: the first with the wanted
 * taken state, else the group's last one, or null without any.
 */
#include "scenaric/CheckPT.h"
#include "scenaric/SCBank.h"

CheckPT* SCBank::FindCheckpoint(int32_t groupKey, bool taken) const {
    CheckPT* last = nullptr;
    for (Entity* object : objects) {
        auto* checkpoint = dynamic_cast<CheckPT*>(object);
        if (checkpoint == nullptr || checkpoint->GetGroupKey() != groupKey) {
            continue;
        }
        if (checkpoint->IsTaken() == taken) {
            return checkpoint;
        }
        last = checkpoint;
    }
    return last;
}
