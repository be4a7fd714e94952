/*
 * Loads the text and camera descriptions from a bank and copies their fields from a template to
 * its instance. Each step runs the Entity part first, since the derived fields are stored after
 * it.
 */
#include "scenaric/SCDescriptions.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankReader.h"

bool SCTextDescription::Load(SCBankReader& reader) {
    text = nullptr;
    if (!Entity::Load(reader)) {
        return false;
    }
    text = reader.TakeText();
    QV_GUARD_RET(g_gameLibrary, text != nullptr, false, "%s %s: its text does not end in its element", GetTypeName(),
                 name ? name : "");
    return true;
}

void SCTextDescription::CopyTo(MngActor* manager, Entity* instance) {
    Entity::CopyTo(manager, instance);
    if (auto* description = dynamic_cast<SCTextDescription*>(instance)) {
        // Only the pointer is copied, so the template and its instance share the same characters,
        // which must outlive both.
        description->text = text;
    }
}

bool SCCamera::Load(SCBankReader& reader) {
    if (!Entity::Load(reader)) {
        return false;
    }
    QV_GUARD_RET(g_gameLibrary, reader.ReadU32(valueA) && reader.ReadU32(valueB), false,
                 "Camera %s: the record ends before its two values", name ? name : "");
    return true;
}

void SCCamera::CopyTo(MngActor* manager, Entity* instance) {
    Entity::CopyTo(manager, instance);
    if (auto* camera = dynamic_cast<SCCamera*>(instance)) {
        camera->valueA = valueA;
        camera->valueB = valueB;
    }
}

float SCCamera::GetFov() const {
    float value = 0.0f;
    // Reinterprets the stored bits instead of converting the number: the word 0x3F800000 gives
    // 1.0.
    memcpy(&value, &valueA, sizeof value);
    return value;
}

float SCCamera::GetReferenceAspect() const {
    float value = 0.0f;
    memcpy(&value, &valueB, sizeof value);
    return value;
}
