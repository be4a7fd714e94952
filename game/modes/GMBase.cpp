#include "modes/GMBase.h"

#include "ai/AiCopMng.h"
#include "ai/AiPool.h"

namespace {

constexpr uint8_t kWorldOptions[4] = {1, 0, 1, 1};

}  // namespace

GMBase::GMBase() {
    keepAI = true;
    world.flags[0] = kWorldOptions[0];
    world.flags[1] = kWorldOptions[1];
    world.flags[2] = kWorldOptions[2];
    world.active = kWorldOptions[3];
    MngBase* const managers[] = {&world,  &clouds, &background,      &ocean,       &skids,
                                 &sunFlare, &envMap, &impostors,     &simpleImpostors, &grass,
                                 &powerLines, &carAlpha, &districts};
    for (MngBase* manager : managers) {
        AddManagerLast(manager);
    }
}

void GMBase::OnActivate() {
    GMInterior::Init();  // the weather listener; the AI stays (the keep flag is set)
    AiCopMng& police = GetAiCopMng();
    police.ResetPursuit();
    police.SuspendPolice();
    GetAiPool().DisableCops();
}

void GMBase::Exit() {
    // The avatars' display modes go back to 0 here once the avatar models exist; then the weather
    // returns to the first mode's, as every managed mode leaves it.
    GMInterior::Exit();
}
