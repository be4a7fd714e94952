/*
 * Keeps the sky around the viewer in step with the weather and the moving world origin. Init
 * builds the dome and the fixed decor and registers for both kinds of event; Enter and later
 * period changes go through Refresh, which names the dome's two pictures and fills the period
 * sets. Update then writes the weather's blend and colours straight into the loaded bank data, and
 * Draw posts the result into the sky pass. currentSet and nextSet are exchangeable pointers to the
 * two period sets, and domeMaterial points into the dome bank, so Exit drops it along with the
 * objects made from the sky's instance set.
 */
#include "effects/BackGround.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "effects/MngResources.h"
#include "effects/SkyResource.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"
#include "world/WeatherConfig.h"

namespace {

// The root instance is drawn whatever its distance: no bounding-sphere test, no level choice.
constexpr uint32_t kDomeRootClearedFlags = kRenderInstanceTestSphere | kRenderInstanceChooseLevel;
// One slot for the current period's picture, one for the next; SetDomePictures leaves a layer with
// fewer slots untouched.
constexpr int32_t kDomeSlots = 2;

void WriteFloat(uint8_t* p, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(p, bits);
}

}  // namespace

BackGround::BackGround() {
    // Tried here and again in Init, because the sky scene can still be null and the planes would
    // then stay unset.
    SetSkyPlanes();
    Current() = this;
}

// The sky pass sees from just before the eye to as far as the sky objects and the cloud layer lie.
void BackGround::SetSkyPlanes() {
    if (qvRenderScene* sky = GetRenderService().Scene(kPassBack)) {
        sky->view.SetNearFar(kSkyNearPlane, kSkyFarPlane);
    }
}

BackGround::~BackGround() {
    // A background constructed later may have taken the place already, so an older one clears only
    // its own entry.
    if (Current() == this) {
        Current() = nullptr;
    }
}

CSkyResource& BackGround::Sky() { return GetMngResourcesService().sky; }

void BackGround::Init() {
    SetSkyPlanes();
    // A repeated Init without Exit keeps the decor and the dome that already exist.
    if (fixedSet.count == 0) {
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (!fixedSet.Add(Sky().Instances(), kSkyFixedObjectName, white)) {
            QV_LOG_ERR(g_gameLibrary, "BackGround: the sky banks hold no model \"%s\"", kSkyFixedObjectName);
        }
        // OnOriginShift reports later moves only; this call accounts for the origin already in
        // force.
        fixedSet.Rebase(GetCurrentWorldOrigin());
    }
    if (dome == nullptr && Sky().DomeLoaded()) {
        dome = Sky().Instances().CreateHierarchy(qvRenderHashName(kSkyDomeModelName));
        if (dome == nullptr) {
            QV_LOG_ERR(g_gameLibrary, "BackGround: the dome bank holds no model \"%s\"", kSkyDomeModelName);
        }
    }
    if (dome != nullptr && dome->instance != nullptr) {
        dome->instance->flags &= ~kDomeRootClearedFlags;
    }
    qvRenderMaterialBank& model = Sky().DomeModel();
    domeMaterial = Sky().DomeLoaded() && model.GetEntryCount() > 0 ? model.GetEntryData(0) : nullptr;
    GetWeatherService().AddListener(this);
    // Removing first keeps a repeated Init from listing this object twice.
    GetWorldOriginListeners().Remove(this);
    GetWorldOriginListeners().Add(this);
}

void BackGround::Enter() { Refresh(GetWeatherService().GetPeriod()); }

void BackGround::Exit() {
    // Both registrations end before anything is freed, so no later event refills or moves the sets
    // emptied below.
    GetWorldOriginListeners().Remove(this);
    GetWeatherService().RemoveListener(this);
    if (dome != nullptr) {
        Sky().Instances().FreeHierarchy(dome);
        dome = nullptr;
    }
    domeMaterial = nullptr;
    fixedSet.Clear(Sky().Instances());
    periodSets[0].Clear(Sky().Instances());
    periodSets[1].Clear(Sky().Instances());
}

const WeatherConfig* BackGround::PeriodConfig(int32_t p) {
    GSWeather& weather = GetWeatherService();
    return weather.GetPeriodConfig(weather.GetCurrentDesc(), p);
}

const WeatherConfig* BackGround::NextPeriodConfig(int32_t p) {
    const int32_t periods = GetWeatherService().GetPeriodCount();
    // With 4 periods, p = 1 gives 2 and p = 3 wraps to 0; with one period or none the index is 0.
    return PeriodConfig(periods <= 1 || p + 1 >= periods ? 0 : p + 1);
}

void BackGround::Refresh(int32_t period) {
    const WeatherConfig* now = PeriodConfig(period);
    const WeatherConfig* after = NextPeriodConfig(period);
    SetDomePictures(now, after);
    // On a step from period 1 to 2, the set built as "next" already holds period 2's clouds. The
    // exchange makes it current, so it keeps its objects and its rotation, and only the other set
    // is rebuilt, for period 3. Refreshing the same period twice also exchanges them, which
    // rebuilds both when their configurations differ.
    std::swap(currentSet, nextSet);
    FillPeriodSet(*currentSet, now);
    FillPeriodSet(*nextSet, after);
}

// A set built from another configuration is emptied; an empty one gets the wanted configuration's 3-D
// clouds, placed relative to the current origin and turned by a random start phase.
void BackGround::FillPeriodSet(CSkyObjectSet& set, const WeatherConfig* wanted) {
    // Configurations are compared by address, so equal contents at another address still cause a
    // rebuild.
    if (set.count > 0 && set.config != wanted) {
        set.Clear(Sky().Instances());
    }
    if (set.count > 0 || wanted == nullptr) {
        return;
    }
    const int32_t clouds = std::min(wanted->cloudCount, kWeatherCloudLayerMax);
    for (int32_t i = 0; i < clouds; ++i) {
        const qvMathVec& c = wanted->cloudColors[i];
        const float rgba[4] = {c.x, c.y, c.z, 1.0f};
        if (!set.Add(Sky().Instances(), wanted->cloudNames[i], rgba)) {
            QV_LOG_ERR(g_gameLibrary, "BackGround: no sky object \"%s\" for the weather \"%s\"", wanted->cloudNames[i],
                       wanted->name);
        }
    }
    // An empty set records no configuration; the next Refresh tries to fill it again.
    set.config = set.count > 0 ? wanted : nullptr;
    set.Rebase(GetCurrentWorldOrigin());
    // The draw is scaled by 32767: 16384 gives about 0.5, hence about half of kSkyTwoPi.
    set.Rotate(static_cast<float>(qvCRand()) / 32767.0f * kSkyTwoPi);
}

// Placement depends on the new origin alone, so the shift and the previous origin are ignored.
void BackGround::OnOriginShift(qvMathVec*, qvMathVec*, qvMathVec* newOrigin) {
    const qvMathVec origin = newOrigin != nullptr ? *newOrigin : qvMathVec{};
    periodSets[0].Rebase(origin);
    periodSets[1].Rebase(origin);
    fixedSet.Rebase(origin);
}

int32_t BackGround::CollectSets(CSkyObjectSet** sets, int32_t capacity) {
    // The order is that of storage, not current before next: after an exchange the first entry may
    // belong to the coming period.
    CSkyObjectSet* all[kSkySetCount] = {&periodSets[0], &periodSets[1], &fixedSet};
    int32_t found = 0;
    for (CSkyObjectSet* set : all) {
        if (set->count == 0) {
            continue;
        }
        if (sets != nullptr && found < capacity) {
            sets[found] = set;
        }
        // Counting goes on past the capacity: two filled sets with capacity 1 write one pointer
        // and return 2. A null array just counts.
        ++found;
    }
    return found;
}

void BackGround::PostSet(const CSkyObjectSet& set, qvRenderScene* farList, qvRenderScene* nearList) {
    set.Post(farList, nearList);
}

void BackGround::SetDomePictures(const WeatherConfig* now, const WeatherConfig* after) {
    if (domeMaterial == nullptr) {
        return;
    }
    qvRenderMaterialBank& bank = Sky().DomeModel();
    const qvRenderModel material = qvRenderModel::FromBank(bank, domeMaterial);
    const qvRenderObject block = material.Valid() && material.BlockCount() > 0 ? material.GetObject(0) : qvRenderObject{};
    uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
    if (layer == nullptr || layer[kLayerSlotCount] < kDomeSlots) {
        return;
    }
    const WeatherConfig* configs[kDomeSlots] = {now, after};
    for (int32_t s = 0; s < kDomeSlots; ++s) {
        uint8_t* slot = layer + kLayerSlots + static_cast<uint32_t>(s) * kSlotSize;
        const hashcode key = configs[s] != nullptr ? qvRenderHashName(configs[s]->domeImage) : 0;
        // The 64-bit hash is stored low half first: 0x1122334455667788 becomes 0x55667788, then
        // 0x11223344.
        qvSysWriteLE32(slot + kSlotHash, static_cast<uint32_t>(key));
        qvSysWriteLE32(slot + kSlotHash + 4, static_cast<uint32_t>(key >> 32));
        // The old texture reference goes with the old name; otherwise a slot whose new picture is
        // not found could go on showing the previous sky.
        qvSysWriteLE32(slot + kSlotTexture, 0);
    }
    const CBankTextureArray& pictures = Sky().DomeTextures();
    for (int32_t i = 0; i < pictures.Count(); ++i) {
        qvRenderMaterialLinkTexture(bank, pictures.At(i));
    }
}

float BackGround::DomeBlend() const { return 1.0f - GetWeatherService().GetProgress(); }

void BackGround::PlaceDome() {
    if (dome == nullptr || dome->instance == nullptr) {
        return;
    }
    const qvMathVec& eye = GetRenderService().GetCurrentCamera().frame.row[3];
    qvMathMatrix& m = dome->instance->matrix;
    m.row[0] = qvMathVec{kSkyDomeScale[0], 0.0f, 0.0f, 0.0f};
    m.row[1] = qvMathVec{0.0f, kSkyDomeScale[1], 0.0f, 0.0f};
    m.row[2] = qvMathVec{0.0f, 0.0f, kSkyDomeScale[2], 0.0f};
    // The dome follows the eye in x and z, so the viewer cannot approach its wall, while its
    // height stays at 0 however high the camera climbs.
    m.row[3] = qvMathVec{eye.x, 0.0f, eye.z, 1.0f};
    // The node's local matrix is kept equal to the instance's, so neither holds last frame's
    // placement.
    dome->local = m;
    dome->instance->UpdateFromMatrix();
}

void BackGround::Update(float dt, float) {
    if (!enabled) {
        return;
    }
    GSWeather& weather = GetWeatherService();
    // SetEmissiveColours reads the blended lighting, so it has to be brought up to date first.
    if (!weather.IsLightingUpToDate()) {
        weather.UpdateLighting();
    }
    SetEmissiveColours();
    PlaceDome();
    if (domeMaterial != nullptr) {
        const qvRenderModel material = qvRenderModel::FromBank(Sky().DomeModel(), domeMaterial);
        const qvRenderObject block = material.Valid() && material.BlockCount() > 0 ? material.GetObject(0) : qvRenderObject{};
        // The weight goes into the first block's parameter data; a model without such data keeps
        // its pictures unblended by this code.
        if (uint8_t* blend = block.Valid() ? block.ParameterData(0) : nullptr) {
            WriteFloat(blend, DomeBlend());
        }
    }
    const float b = GetWeatherService().GetProgress();
    const float step = rotationScale * dt;
    // The two opacities add up to fade: at b = 0.25 and fade = 1 the current clouds get 0.75 and
    // the next 0.25. The fixed decor belongs to no period, so it turns with them but takes no part
    // in the fade.
    currentSet->SetAlpha(fade * (1.0f - b));
    currentSet->Rotate(step);
    nextSet->SetAlpha(fade * b);
    nextSet->Rotate(step);
    fixedSet.Rotate(step);
}

// The dome bank's materials take the weather's dome emissive colour, the clouds bank's its clouds emissive
// level (as the colour their instances' colours modulate).
void BackGround::SetEmissiveColours() {
    const WeatherConfig& light = GetWeatherService().GetLightingBlend();
    const float dome[4] = {light.domeEmissive.x, light.domeEmissive.y, light.domeEmissive.z, light.domeEmissive.w};
    const float e = light.cloudsEmissive;
    // A level of 0.5 becomes (0.5, 0.5, 0.5, 1): grey, with the fourth component left at full.
    const float clouds[4] = {e, e, e, 1.0f};
    const std::pair<qvRenderMaterialBank*, const float*> banks[2] = {{&Sky().DomeModel(), dome},
                                                                     {&Sky().CloudModel(), clouds}};
    for (const auto& [bank, colour] : banks) {
        for (int32_t i = 0; i < bank->GetEntryCount(); ++i) {
            if (uint8_t* body = bank->GetEntryData(i)) {
                for (uint32_t c = 0; c < 4; ++c) {
                    WriteFloat(body + kMaterialModulateColour + c * 4, colour[c]);
                }
            }
        }
    }
}

// The sky pass draws both the near and the far parts: it is the one pass behind the world.
void BackGround::Draw() {
    if (!enabled) {
        return;
    }
    qvRenderScene* sky = GetRenderService().Scene(kPassBack);
    PostSet(periodSets[0], sky, sky);
    PostSet(periodSets[1], sky, sky);
    PostSet(fixedSet, sky, sky);
    // The dome needs a scene to join, whereas the sets accept null lists.
    if (sky != nullptr && dome != nullptr) {
        sky->AddHierarchy(dome, true);
    }
}

// Affects the dome alone; the clouds and decor are still posted. The choice lives in the
// instance's flags, so a call before the dome exists has no effect, and Exit discards it.
void BackGround::SetDomeVisible(bool visible) {
    if (dome == nullptr || dome->instance == nullptr) {
        return;
    }
    dome->instance->flags = visible ? dome->instance->flags & ~kRenderInstanceHidden
                                    : dome->instance->flags | kRenderInstanceHidden;
}
