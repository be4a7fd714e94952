#include "effects/BackGround.h"

#include <cstring>

#include "effects/MngResources.h"
#include "effects/SkyResource.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"
#include "world/WeatherConfig.h"

namespace {

// The root instance is drawn whatever its distance: no bounding-sphere test, no level choice.
constexpr uint32_t kDomeRootClearedFlags = kRenderInstanceTestSphere | kRenderInstanceChooseLevel;
constexpr int32_t kDomeSlots = 2;

void WriteFloat(uint8_t* p, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(p, bits);
}

}  // namespace

BackGround::BackGround() {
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
    if (Current() == this) {
        Current() = nullptr;
    }
}

CSkyResource& BackGround::Sky() { return GetMngResourcesService().sky; }

void BackGround::Init() {
    SetSkyPlanes();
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
}

void BackGround::Enter() { Refresh(GetWeatherService().GetPeriod()); }

void BackGround::Exit() {
    GetWeatherService().RemoveListener(this);
    if (dome != nullptr) {
        Sky().Instances().FreeHierarchy(dome);
        dome = nullptr;
    }
    domeMaterial = nullptr;
}

const WeatherConfig* BackGround::PeriodConfig(int32_t p) {
    GSWeather& weather = GetWeatherService();
    return weather.GetPeriodConfig(weather.GetCurrentDesc(), p);
}

const WeatherConfig* BackGround::NextPeriodConfig(int32_t p) {
    const int32_t periods = GetWeatherService().GetPeriodCount();
    return PeriodConfig(periods <= 1 || p + 1 >= periods ? 0 : p + 1);
}

void BackGround::Refresh(int32_t period) { SetDomePictures(PeriodConfig(period), NextPeriodConfig(period)); }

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
        qvSysWriteLE32(slot + kSlotHash, static_cast<uint32_t>(key));
        qvSysWriteLE32(slot + kSlotHash + 4, static_cast<uint32_t>(key >> 32));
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
    m.row[3] = qvMathVec{eye.x, 0.0f, eye.z, 1.0f};
    dome->local = m;
    dome->instance->UpdateFromMatrix();
}

void BackGround::Update(float, float) {
    if (!enabled) {
        return;
    }
    GSWeather& weather = GetWeatherService();
    if (!weather.IsLightingUpToDate()) {
        weather.UpdateLighting();
    }
    PlaceDome();
    if (domeMaterial != nullptr) {
        const qvRenderModel material = qvRenderModel::FromBank(Sky().DomeModel(), domeMaterial);
        const qvRenderObject block = material.Valid() && material.BlockCount() > 0 ? material.GetObject(0) : qvRenderObject{};
        if (uint8_t* blend = block.Valid() ? block.ParameterData(0) : nullptr) {
            WriteFloat(blend, DomeBlend());
        }
    }
}

void BackGround::Draw() {
    if (!enabled || dome == nullptr) {
        return;
    }
    if (qvRenderScene* sky = GetRenderService().Scene(kPassBack)) {
        sky->AddHierarchy(dome, true);
    }
}

void BackGround::SetDomeVisible(bool visible) {
    if (dome == nullptr || dome->instance == nullptr) {
        return;
    }
    dome->instance->flags = visible ? dome->instance->flags & ~kRenderInstanceHidden
                                    : dome->instance->flags | kRenderInstanceHidden;
}
