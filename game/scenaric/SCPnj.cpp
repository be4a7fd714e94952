/*
 * Loads the common entity part, then a text that stays in the bank image, so the bank must outlive
 * the entity.
 */
#include "scenaric/SCPnj.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankReader.h"

bool SCPnj::Load(SCBankReader& reader) {
    if (!Entity::Load(reader)) {
        return false;
    }
    text = reader.TakeText();
    QV_GUARD_RET(g_gameLibrary, text != nullptr, false, "SCPnj %s: its text does not end in its element",
                 name ? name : "");
    return true;
}
