/*
 * Feeds the weather's lighting blend to a model as shader constants. LoadPhysics fills the
 * constant blocks and builds the parameter table, Update refreshes the blocks after the actor's
 * own update, and ReleasePhysics marks the table as no longer built. CopyTo hands on the loaded
 * bytes but not the table, which each instance builds for itself.
 */
#include "cars/SCLitActor.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankReader.h"
#include "world/GSWeather.h"

const uint64_t kLitActorParameterKeys[kLitActorParameterCount] = {
    0x183157B81C6C7357ull, 0x1B38348331D3942Aull, 0xC288DFC455AE5EF8ull,
    0xB39C35015789E65Cull, 0x69F07F72719BF862ull, 0xCAB12190A00D5C4Eull,
};

namespace {

const qvMathVec kLitActorValue{0.7f, 0.0f, 1.0f, 0.0f};

bool ReadFlagByte(SCBankReader& reader, uint8_t& out) {
    uint32_t word = 0;
    if (!reader.ReadU32(word)) {
        return false;
    }
    out = word != 0 ? 1 : 0;
    return true;
}

}  // namespace

bool SCLitActor::Load(SCBankReader& reader) {
    bool ok = Entity::Load(reader) && ReadFlagByte(reader, bytes[0]);
    // Banks below version 35 carry no second flag: nothing is read for it and bytes[1] keeps the
    // value it had, 1 by default.
    if (ok && SCGetCurrentBankVersion() >= kSCVersionLitActorSecondByte) {
        ok = ReadFlagByte(reader, bytes[1]);
    }
    if (!ok) {
        QV_LOG_ERR(g_gameLibrary, "SCLitActor::Load: the lit actor's element is truncated");
    }
    return ok;
}

void SCLitActor::FillConstants() {
    GSWeather& weather = GetWeatherService();
    if (!weather.IsLightingUpToDate()) {
        weather.UpdateLighting();
    }
    const WeatherConfig& light = weather.GetLightingBlend();
    for (SCLitActorConstants& block : blocks) {
        block.colours[0] = light.globalAmbientColor;
        block.colours[1] = light.sunAmbientColor;
    }
}

void SCLitActor::LoadPhysics() {
    Actor::LoadPhysics();
    FillConstants();
    materialValue = kLitActorValue;
    for (int32_t i = 0; i < kLitActorParameterCount; ++i) {
        // Each entry points at this object's own materialValue, so the table is valid only while
        // the actor lives and stays where it is in memory.
        parameters[i] = SCLitActorParameter{kLitActorParameterKeys[i], 0, kLitActorParameterType, &materialValue, 1};
    }
    set = 1;
}

void SCLitActor::Update(void* context, float dt, float t) {
    Actor::Update(context, dt, t);
    FillConstants();
}

bool SCLitActor::Draw(qvRenderScene*) {
    // Answers from the two flags alone, both of which must be set; the base class's Draw is not
    // called.
    return (flags & kSCEntityVisible) != 0 && (flags & kSCEntityDrawable) != 0;
}

void SCLitActor::ReleasePhysics() {
    set = 0;
    Actor::ReleasePhysics();
}

void SCLitActor::CopyTo(MngActor* manager, Entity* instance) {
    Actor::CopyTo(manager, instance);
    if (SCLitActor* lit = dynamic_cast<SCLitActor*>(instance)) {
        lit->bytes[0] = bytes[0];
        lit->bytes[1] = bytes[1];
    }
}
