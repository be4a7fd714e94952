/*
 * Shows and hides the three lamp nodes of a traffic light from a bit mask. The mask comes from a
 * script command or from the AI light group, as the scripted flag selects, and Apply touches the
 * nodes only when it changes. The nodes belong to the display's hierarchy, so Draw looks them up
 * again when the root changes and ReleasePhysics drops them.
 */
#include "cars/SCTrafficLight.h"

#include <cstring>

#include "world/AiTrafficLights.h"
#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResource.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankReader.h"

namespace {

constexpr char kCommandPrefix[] = "trfl:";
constexpr size_t kCommandPrefixLength = sizeof kCommandPrefix - 1;

// Goes from the name's hash to the object in the bank, then to the node that uses that object.
// Null comes back when the root, the bank, the object or the node is absent, and ShowLamp accepts
// it.
qvRenderInstanceNode* FindLamp(qvRenderInstanceNode* root, const qvRenderObjectBank* objects, const char* name) {
    if (!root || !objects) {
        return nullptr;
    }
    const uint8_t* object = objects->FindEntry(objects->objects, qvRenderHashName(name));
    return object ? qvRenderInstanceNode::FindInHierarchy(root, object) : nullptr;
}

void ShowLamp(qvRenderInstanceNode* lamp, bool on) {
    if (!lamp) {
        return;
    }
    if (on) {
        qvRenderInstanceNode::ClearFlags(lamp, kTrafficLampHidden);
    } else {
        qvRenderInstanceNode::SetFlags(lamp, kTrafficLampHidden);
    }
}

}  // namespace

bool SCTrafficLight::HandleCommand(const char* text, void* argument) {
    if (text && std::strncmp(text, kCommandPrefix, kCommandPrefixLength) == 0) {
        const char* letters = text + kCommandPrefixLength;
        if (*letters == '\0') {
            return true;  // the prefix alone changes nothing
        }
        // The letters replace the earlier state instead of adding to it: "trfl:rg" gives 1 | 4 =
        // 5, and "trfl:x" gives 0, all lamps dark. The command does not set the scripted flag, so
        // the state shows only while that flag is on.
        scriptedState = 0;
        for (; *letters; ++letters) {
            if (*letters == 'r') {
                scriptedState |= kTrafficLampRed;
            } else if (*letters == 'o') {
                scriptedState |= kTrafficLampOrange;
            } else if (*letters == 'g') {
                scriptedState |= kTrafficLampGreen;
            } else {
                // Reading ends at the first unknown letter, but the lamps before it count:
                // "trfl:rxg" gives red alone.
                break;
            }
        }
        return true;
    }
    return Actor::HandleCommand(text, argument);
}

bool SCTrafficLight::Load(SCBankReader& reader) {
    uint32_t id = 0;
    if (!Entity::Load(reader) || !reader.ReadU32(id)) {
        QV_LOG_ERR(g_gameLibrary, "SCTrafficLight::Load: the light's element is truncated");
        return false;
    }
    lightId = static_cast<int32_t>(id);
    return true;
}

void SCTrafficLight::Init(qvRenderInstanceNode* root, const qvRenderObjectBank* objects) {
    // Newly found nodes have not been given the state yet; without this reset Apply would see an
    // unchanged state and leave them as they are.
    lastApplied = kTrafficLightNotApplied;
    red = FindLamp(root, objects, "R");
    green = FindLamp(root, objects, "G");
    orange = FindLamp(root, objects, "O");
}

void SCTrafficLight::Update(void* context, float dt, float t) {
    Actor::Update(context, dt, t);
    Apply(CurrentState());
}

int32_t SCTrafficLight::CurrentState() const {
    float time = -1.0f;
    return scripted ? static_cast<int32_t>(scriptedState) : AiGetTrafficLightState(lightId, &time);
}

bool SCTrafficLight::Draw(qvRenderScene* scene) {
    const bool drawn = Actor::Draw(scene);
    // Compared after the actor's draw, so a hierarchy made during that draw is picked up at once.
    // The state is applied here too, without waiting for the next Update.
    if (display.root != lampsOf) {
        lampsOf = display.root;
        Init(display.root, display.root && display.root->instance ? display.root->instance->image : nullptr);
        Apply(CurrentState());
    }
    return drawn;
}

void SCTrafficLight::ReleasePhysics() {
    Actor::ReleasePhysics();
    Init(nullptr, nullptr);
    // Cleared so that the next hierarchy is searched even if it happens to be allocated at the
    // same address as the old one.
    lampsOf = nullptr;
}

void SCTrafficLight::Apply(int32_t state) {
    if (state == lastApplied) {
        return;
    }
    lastApplied = state;
    const uint32_t bits = static_cast<uint32_t>(state);
    ShowLamp(red, (bits & kTrafficLampRed) != 0);
    ShowLamp(orange, (bits & kTrafficLampOrange) != 0);
    ShowLamp(green, (bits & kTrafficLampGreen) != 0);
}

void SCTrafficLight::CopyTo(MngActor* manager, Entity* instance) {
    Actor::CopyTo(manager, instance);
    if (SCTrafficLight* light = dynamic_cast<SCTrafficLight*>(instance)) {
        light->lightId = lightId;
    }
}
