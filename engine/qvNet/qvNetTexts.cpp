/*
 * Files descriptor ids in the id bank under their symbolic names, in table order.
 */
#include "qvNet/qvNetTexts.h"

#include <cstring>

#include "qvStore/qvStoreBank.h"

void qvNetRegisterTexts(const qvNetText* const* texts, int count) {
    for (int i = 0; i < count; ++i) {
        const qvNetText& t = *texts[i];
        if (!t.name[0]) {
            continue;
        }
        const qvStoreBankEntry* known = qvStoreBank::Find(t.id);
        if (known && strcmp(known->name, t.name) == 0) {
            continue;
        }
        // Also reached when the id is already known under a different name.
        qvStoreBank::RegisterWellknownCRC(t.id, t.name);
    }
}
