/*
 * Keeps a fixed table of game ids with expiry times and turns it into and out of a store image.
 * The table and the image are separate: Add, Purge and Clear change only the slots, so Serialize
 * has to run before the image shows them. An expired id still matches in Contains until Purge
 * frees its slot.
 */
#include "qvNet/qvNetSessionMasterBlackList.h"

#include "qvNet/qvNetTexts.h"
#include "qvSys/qvSysTime.h"

bool qvNetSessionMasterBlackList::Add(uint32_t gameId, float timeoutSeconds) {
    if (gameId == 0) {
        return false;
    }
    // Ids already listed are not looked for, so adding one twice takes two slots, each with its
    // own expiry.
    for (Slot& slot : slots) {
        if (slot.gameId == 0) {
            slot.gameId = gameId;
            slot.expiry = qvSysGetTime() + timeoutSeconds;
            return true;
        }
    }
    return false;
}

bool qvNetSessionMasterBlackList::Contains(uint32_t gameId) const {
    if (gameId == 0) {
        return false;
    }
    for (const Slot& slot : slots) {
        if (slot.gameId == gameId) {
            return true;
        }
    }
    return false;
}

void qvNetSessionMasterBlackList::Purge() {
    const float now = qvSysGetTime();
    for (Slot& slot : slots) {
        if (slot.gameId != 0 && slot.expiry < now) {
            slot = Slot{};
        }
    }
}

void qvNetSessionMasterBlackList::Clear() {
    for (Slot& slot : slots) {
        slot = Slot{};
    }
}

int qvNetSessionMasterBlackList::Used() const {
    int used = 0;
    for (const Slot& slot : slots) {
        used += slot.gameId != 0 ? 1 : 0;
    }
    return used;
}

int qvNetSessionMasterBlackList::Serialize() {
    const float now = qvSysGetTime();
    clear();
    begin_write(kTextBlackListLayout.id);
    for (const Slot& slot : slots) {
        if (slot.gameId != 0) {
            push_uint(slot.gameId);
            // Time left travels instead of the expiry, so the two clocks need not agree: expiry
            // 130 at time 100 is sent as 30, and a reader at time 500 stores 530.
            push_float(slot.expiry - now);
        }
    }
    end();
    return has_error() ? -1 : 0;
}

int qvNetSessionMasterBlackList::Unserialize() {
    if (begin_read_id(kTextBlackListLayout.id) != 0) {
        return -1;
    }
    const float now = qvSysGetTime();
    Slot read[kBlackListSlots];
    int count = 0;
    while (count < kBlackListSlots && can_read()) {
        const uint32_t gameId = pop_uint();
        const float left = pop_float();
        if (has_error()) {
            break;  // a half pair at the end is not a slot
        }
        read[count].gameId = gameId;
        read[count].expiry = now + left;
        ++count;
    }
    // The whole table is replaced, so slots beyond the pairs read become free.
    for (int i = 0; i < kBlackListSlots; ++i) {
        slots[i] = read[i];
    }
    return 0;
}

int qvNetSessionMasterBlackList::PopFrom(qvStore& from) {
    if (from.pop_buffer_into_store(*this) != 0 || from.has_error()) {
        return -1;
    }
    return Unserialize();
}
