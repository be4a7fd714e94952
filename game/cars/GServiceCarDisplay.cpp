// The car display service: the bank slots and their lending, the shared render blocks and material
// buffers, the model pools, the player model, and the lighting of each car.

#include "cars/GServiceCarDisplay.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cars/CarDisplayPages.h"
#include "cars/CarDisplayTuning.h"
#include "cars/CarState.h"
#include "cars/GSCarCommon.h"
#include "cars/GServiceCarState.h"
#include "cars/VehicleBankPage.h"
#include "frame/GGameLibrary.h"
#include "frame/GSIntroPool.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "world/GSWeather.h"

namespace {
// The car pool's lock: the worker makes brand cars' models while the main thread runs and draws them.
qvSysMutex* CarPoolLock() {
    // Gives null when there is no car state service, in which case Update and Draw have no pool
    // mutex to take.
    GServiceCarState* cars = GetCarStateServicePtr();
    return cars ? &cars->poolLock : nullptr;
}

// Set by Init and cleared by Term, so GetCarDisplayServicePtr gives null outside that span, while
// GetCarDisplayService returns the object at any time.
GServiceCarDisplay* g_carDisplay = nullptr;

constexpr size_t kSlotAlignment = 16;

// The default case serves the interior kind and would also catch an unknown kind.
uint32_t CapacityOfKind(int32_t kind) {
    switch (kind) {
        case kBankSlotTraffic: return kVehicleBankTrafficCapacity;
        case kBankSlotBody: return kVehicleBankBodyCapacity;
        case kBankSlotRim: return kVehicleBankRimCapacity;
        default: return kVehicleBankInteriorCapacity;
    }
}

// The mask works because the alignment is a power of two: 33 becomes 48, while 32 stays 32.
size_t AlignUp(size_t value) { return (value + kSlotAlignment - 1) & ~(kSlotAlignment - 1); }

}  // namespace

// In table order: 6 body, 12 rim, 8 traffic (the lendable 26), then 4 body, 8 rim, 1 interior.
const int32_t GServiceCarDisplay::kSlotKinds[kBankSlotCount] = {
    1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3};

GServiceCarDisplay* GetCarDisplayServicePtr() { return g_carDisplay; }

GServiceCarDisplay& GetCarDisplayService() {
    static GServiceCarDisplay service;
    return service;
}

GServiceCarDisplay::GServiceCarDisplay() = default;

GServiceCarDisplay::~GServiceCarDisplay() {
    if (g_carDisplay == this) {
        g_carDisplay = nullptr;
    }
    // Term sets these pointers to null after freeing them, and free accepts null, so destruction
    // after Term doesn't free twice.
    std::free(scratch[0]);
    std::free(scratch[1]);
    std::free(materialBlock);
}

// Fills the same four colours that Update refreshes each frame, so they are valid before the first
// update, and marks the constants for renewal.
void GServiceCarDisplay::InitMaterialConstants() {
    const WeatherConfig& blend = GetWeatherService().GetLightingBlend();
    lightingBlock[0] = blend.sunAmbientColor;
    lightingBlock[1] = blend.globalAmbientColor;
    lightingBlock[2] = blend.sunDiffuseColor;
    lightingBlock[3] = blend.sunSpecularColor;
    materialConstantsDirty = true;
}

// The memory stays the caller's: with a block given, Init doesn't ask the intro pool for one and
// Term keeps the pointer. Passing null makes the next Init use the intro pool again. A call takes
// effect at the next Init, when the slots are cut.
void GServiceCarDisplay::SetBankMemory(uint8_t* memory, size_t size) {
    bankMemory = memory;
    bankMemorySize = size;
    memoryGiven = memory != nullptr;
}

// Lays the slots end to end in table order. LendBankSlots relies on this: it hands out the first
// slots as one continuous range.
bool GServiceCarDisplay::CutBankSlots() {
    uint8_t* base = bankMemory;
    uint8_t* aligned = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(base)));
    // Counts the padding in front of the first slot too, so the size check below compares against
    // the whole block. A base 8 bytes past a 16-byte boundary starts with used at 8.
    size_t used = static_cast<size_t>(aligned - base);
    for (int32_t i = 0; i < kBankSlotCount; ++i) {
        const uint32_t capacity = CapacityOfKind(kSlotKinds[i]);
        // Tested before the slot is written, so no slot can reach past the block. On failure the
        // slots already cut stay set up, and Init returns false.
        if (used + AlignUp(capacity) > bankMemorySize) {
            QV_LOG_ERR(g_gameLibrary, "GServiceCarDisplay::Init: %zu bytes of bank memory hold %d of the %d slots",
                       bankMemorySize, i, kBankSlotCount);
            return false;
        }
        BankSlot& slot = slots[i];
        slot.handle = &handles[i];
        slot.data = base + used;
        slot.capacity = capacity;
        slot.kind = kSlotKinds[i];
        slot.free = 1;
        // The memory may be a new block, so each slot has to be filled again at its first
        // borrowing.
        slot.filled = 0;
        slot.handle->ResetToTemplate();
        used += AlignUp(capacity);
    }
    // The 51 MiB stay untouched until a slot is borrowed: each buffer reads kBankFill from its first
    // borrowing on, and the pages of slots never borrowed (most of them on the menus) cost no memory.
    return true;
}

// Prepares in order of need: model pools, bank slots, shared blocks, material buffers, then the
// links from each model to the shared blocks. A missing block of memory ends it with false, and
// the steps after that point are not done.
bool GServiceCarDisplay::Init(GApplication*) {
    g_carDisplay = this;
    CarDisplayRegisterPages();
    VehicleBankPageRegister();
    carCount = bikeCount = trafficCount = 0;
    for (int32_t i = 0; i < kCarModelPoolSize; ++i) {
        carModels[i].Init();
        bikeModels[i].Init();
        trafficModels[i].Init();
    }
    if (!memoryGiven) {
        // The intro pool's block lives from its own Init to its Term: taken afresh at each start.
        bankMemory = GetIntroPoolService().GetExtraRegion();
        bankMemorySize = bankMemory ? kIntroPoolExtraSize : 0;
    }
    QV_GUARD_RET(g_gameLibrary, bankMemory != nullptr, false, "GServiceCarDisplay::Init: no preallocated bank memory");
    if (!CutBankSlots()) {
        return false;
    }
    for (int32_t b = 0; b < 2; ++b) {
        // Allocated only when absent, so an Init without a Term in between keeps the same block
        // and doesn't leak it.
        if (!scratch[b]) {
            scratch[b] = static_cast<uint8_t*>(std::aligned_alloc(kSlotAlignment, kScratchBlockSize));
        }
        QV_GUARD_RET(g_gameLibrary, scratch[b] != nullptr, false, "GServiceCarDisplay::Init: no scratch block");
        // Each buffer is filled when first taken: the pages of buffers never taken stay untouched.
        for (int32_t i = 0; i < kSharedImageCount; ++i) {
            sharedImages[b].memory[i] = scratch[b] + static_cast<size_t>(i) * kSharedImageSize;
            sharedImages[b].free[i] = 1;
            sharedImages[b].filled[i] = 0;
        }
    }
    if (!materialBlock) {
        materialBlock = static_cast<uint8_t*>(std::aligned_alloc(kSlotAlignment, kMaterialBufferSize * kMaterialBufferCount));
    }
    QV_GUARD_RET(g_gameLibrary, materialBlock != nullptr, false, "GServiceCarDisplay::Init: no material buffers");
    // Marks every material buffer free, since Term doesn't clear these flags.
    std::memset(materialUsed, 0, sizeof materialUsed);
    for (int32_t i = 0; i < kCarModelPoolSize; ++i) {
        for (VehicleDisplayModel* m : {static_cast<VehicleDisplayModel*>(&carModels[i]),
                                       static_cast<VehicleDisplayModel*>(&bikeModels[i]),
                                       static_cast<VehicleDisplayModel*>(&trafficModels[i])}) {
            for (ModelBankSlot& b : m->banks) {
                // Each model slot points at the two block pools inside this service, so these
                // links hold only as long as the service object stays where it is.
                b.resourceBlocks = &sharedImages[0];
                b.objectBlocks = &sharedImages[1];
            }
        }
    }
    // Nothing is lent yet, which makes the next Start lend the first group of slots.
    lent = 0;
    CreateHelmet();
    return true;
}

void GServiceCarDisplay::CreateHelmet() {
    // Lets the method run again without leaking the earlier hierarchy.
    FreeHelmet();
    GSCarCommon& common = GetCarCommonService();
    if (!common.registered) {
        return;  // no render library: no instances
    }
    helmet = common.instances.CreateHierarchy(qvRenderHashName("HELMET"));
    const char* const names[2] = {"HELMET_G", "HELMET_M"};
    for (int32_t n = 0; n < 2; ++n) {
        // Goes through the common models until one holds the named material; the first match wins
        // and ends the search. A name found nowhere leaves its pointer null.
        for (int32_t i = 0; i < common.modelCount && !helmetMaterials[n]; ++i) {
            const qvRenderModel material = qvRenderModel::Find(common.models[i], qvRenderHashName(names[n]));
            if (material.Valid()) {
                helmetMaterials[n] = material.body;
                // Writes the layer into the first two bytes of the shared material itself, so it
                // applies to whatever draws with that material.
                qvSysWriteLE16(material.body, kHelmetRenderLayer);
            }
        }
    }
}

void GServiceCarDisplay::FreeHelmet() {
    if (helmet) {
        GetCarCommonService().instances.FreeHierarchy(helmet);
        helmet = nullptr;
    }
    // The materials belong to the common models, so the pointers are only dropped, while the
    // hierarchy was created here and has to be freed.
    helmetMaterials[0] = helmetMaterials[1] = nullptr;
}

void GServiceCarDisplay::Start() {
    // After an Init the lendable slots start out lent: borrowing then finds 4 body, 8 rim and 1
    // interior slot and no traffic slot, until ReclaimBankSlots frees the rest. If they are
    // already lent, nothing changes.
    if (!lent) {
        LendBankSlots(nullptr);
    }
}

void GServiceCarDisplay::Term() {
    FreeHelmet();
    for (int32_t i = 0; i < kCarModelPoolSize; ++i) {
        for (VehicleDisplayModel* m : {static_cast<VehicleDisplayModel*>(&carModels[i]),
                                       static_cast<VehicleDisplayModel*>(&bikeModels[i]),
                                       static_cast<VehicleDisplayModel*>(&trafficModels[i])}) {
            // Models are released while the shared blocks and material buffers still exist,
            // because these are freed further down. Unlink then runs on every model, used or not.
            if (m->inUse) {
                m->Release();
            }
            m->Unlink();
        }
    }
    carCount = bikeCount = trafficCount = 0;
    playerModel = nullptr;
    // The bank handles stay as they are: the bank sets that hold them give them back when the cars
    // go (the car states end after this service), and the next Init cuts the slots afresh.
    std::free(scratch[0]);
    std::free(scratch[1]);
    std::free(materialBlock);
    scratch[0] = scratch[1] = nullptr;
    materialBlock = nullptr;
    // Clears the pointers into the scratch blocks just freed, so a late request can't be given one
    // of them.
    sharedImages[0] = sharedImages[1] = SharedImageBlocks{};
    // Memory from the intro pool is only forgotten, not freed, since that service owns it. Memory
    // set through SetBankMemory stays for the next Init.
    if (!memoryGiven) {
        bankMemory = nullptr;
        bankMemorySize = 0;
    }
    if (g_carDisplay == this) {
        g_carDisplay = nullptr;
    }
    GService::Term();
}

void GServiceCarDisplay::Update(float dt, float t) {
    // Held to the end of the update, because the models' use flags and the pool counts change
    // below.
    qvSysOptionalLock holdPool(CarPoolLock());
    // With drawing disabled the models aren't run at all, so one waiting on releasePending keeps
    // its pool place until drawing is enabled again.
    if (!drawEnabled) {
        return;
    }
    GSWeather& weather = GetWeatherService();
    // A frozen weather keeps its last blend, which is still copied below.
    if (!weather.frozen) {
        weather.UpdateLighting();
    }
    const WeatherConfig& blend = weather.GetLightingBlend();
    lightingBlock[0] = blend.sunAmbientColor;
    lightingBlock[1] = blend.globalAmbientColor;
    lightingBlock[2] = blend.sunDiffuseColor;
    lightingBlock[3] = blend.sunSpecularColor;
    // Copied before the models run, so they and ComputeCarLighting work with this frame's weather
    // values.
    CarDisplayTuning& tuning = GetCarDisplayTuning();
    tuning.globalFactor = blend.carGlobalFactor;
    tuning.globalEnv = blend.carGlobalEnv;
    tuning.lumMin = blend.carLumMin;
    tuning.lumMax = blend.carLumMax;
    tuning.ambientFactor = blend.carAmbientFactor;
    tuning.diffuseFactor = blend.carDiffuseFactor;
    tuning.specularFactor = blend.carSpecularFactor;
    tuning.reflectionFactor = blend.carReflectionFactor;
    auto run = [&](VehicleDisplayModel& m, int32_t& count) {
        if (!m.inUse) {
            return;
        }
        m.Update(dt, t);
        // Checked after the model's own update, so a release asked for during that update takes
        // effect in the same frame. The count is lowered here because Release acts on the model,
        // not on the pool.
        if (m.releasePending) {
            m.Release();
            --count;
        }
    };
    for (CarDisplayModel& m : carModels) {
        run(m, carCount);
    }
    for (BikeDisplayModel& m : bikeModels) {
        run(m, bikeCount);
    }
    for (TrafficDisplayModel& m : trafficModels) {
        run(m, trafficCount);
    }
}

void GServiceCarDisplay::Draw() {
    qvSysOptionalLock holdPool(CarPoolLock());
    if (!drawEnabled) {
        return;
    }
    for (int32_t i = 0; i < kCarModelPoolSize; ++i) {
        for (VehicleDisplayModel* m : {static_cast<VehicleDisplayModel*>(&carModels[i]),
                                       static_cast<VehicleDisplayModel*>(&bikeModels[i]),
                                       static_cast<VehicleDisplayModel*>(&trafficModels[i])}) {
            // A model can be in use and still not be drawable: it is drawn only when installed and
            // visible, and not hidden.
            if (m->installed && m->visible && !m->hidden) {
                m->Draw();
            }
        }
    }
}

// ---- models ----

namespace {
template <class Model>
Model* TakeModel(Model (&pool)[kCarModelPoolSize], int32_t& count) {
    // Takes the first unused model and marks it before the caller runs Create. Each count raised
    // here is matched by one lowered in Update or ReleaseModel.
    for (Model& m : pool) {
        if (!m.inUse) {
            m.inUse = 1;
            ++count;
            return &m;
        }
    }
    QV_LOG_WARN(g_gameLibrary, "GServiceCarDisplay: all kCarModelPoolSize=%d models of a kind are in use",
                kCarModelPoolSize);
    return nullptr;
}
}  // namespace

VehicleDisplayModel* GServiceCarDisplay::CreateCarModel(CarBankSlot* body, CarBankSlot* interior,
                                                        CarBankSlot* frontRim, CarBankSlot* rearRim, CarState* car) {
    // A full pool gives null and the car goes without a display model, so the caller has to check
    // the result.
    CarDisplayModel* m = TakeModel(carModels, carCount);
    if (m) {
        m->Create(body, interior, frontRim, rearRim, car);
    }
    return m;
}

VehicleDisplayModel* GServiceCarDisplay::CreateBikeModel(CarBankSlot* body, CarBankSlot* interior,
                                                         CarBankSlot* frontRim, CarBankSlot* rearRim, CarState* car) {
    BikeDisplayModel* m = TakeModel(bikeModels, bikeCount);
    if (m) {
        m->Create(body, interior, frontRim, rearRim, car);
    }
    return m;
}

VehicleDisplayModel* GServiceCarDisplay::CreateTrafficModel(CarBankSlot* body, CarState* car) {
    TrafficDisplayModel* m = TakeModel(trafficModels, trafficCount);
    if (m) {
        // Traffic cars use a single bank, so the interior and both rims are passed as null.
        m->Create(body, nullptr, nullptr, nullptr, car);
    }
    return m;
}

void GServiceCarDisplay::ReleaseModel(CarState* car) {
    if (!car) {
        return;
    }
    // Searches one pool and stops at the first match. The result tells the caller whether to go on
    // to the next pool, so at most one model is released per call.
    auto release = [&](auto& pool, int32_t& count, bool detailed) {
        for (auto& m : pool) {
            // A model whose banks never bound has lost its owner; the car still names it.
            if (m.inUse && (m.owner == car || car->displayModel == &m)) {
                // The player pointer is dropped before the release, so it can't go on naming a
                // model that returns to the pool. Traffic models skip this test.
                if (detailed && playerModel == &m) {
                    playerModel = nullptr;
                }
                m.Release();
                --count;
                return true;
            }
        }
        return false;
    };
    if (!release(carModels, carCount, true) && !release(bikeModels, bikeCount, true)) {
        release(trafficModels, trafficCount, false);
    }
}

void GServiceCarDisplay::SetPlayerModel(VehicleDisplayModel* model) {
    // The old model is switched off before the new one is switched on, so passing the current
    // player model again leaves its reflection on. Null only switches the old one off, and a model
    // that isn't a DetailedDisplayModel is stored with no reflection change.
    if (playerModel) {
        if (auto* detailed = dynamic_cast<DetailedDisplayModel*>(playerModel)) {
            detailed->SetDynamicReflection(false);
        }
    }
    if (model) {
        if (auto* detailed = dynamic_cast<DetailedDisplayModel*>(model)) {
            detailed->SetDynamicReflection(true);
        }
    }
    playerModel = model;
}

// ---- bank slots ----

bool GServiceCarDisplay::BorrowBankSlot(int32_t kind, CarBankSlot* out) {
    for (BankSlot& s : slots) {
        // The handle test skips slots that were never cut. Slots are tried in table order, so once
        // reclaimed, the lendable ones of a kind are used before the others.
        if (s.handle && s.free && s.kind == kind) {
            s.free = 0;
            // The fill happens once per cut, not per borrowing, so a later borrower finds the
            // bytes its predecessor left.
            if (!s.filled) {
                std::memset(s.data, kBankFill, s.capacity);
                s.filled = 1;
            }
            // Without an out pointer the slot is still taken.
            if (out) {
                out->handle = s.handle;
                out->buffer = s.data;
            }
            return true;
        }
    }
    return false;
}

void GServiceCarDisplay::ReturnBankSlot(const CarBankSlot& pair) {
    for (BankSlot& s : slots) {
        // Matched by handle alone; the buffer in the pair isn't looked at, and an unknown handle
        // changes nothing.
        if (s.handle && s.handle == pair.handle) {
            s.free = 1;
            s.handle->ResetToTemplate();
            return;
        }
    }
}

int32_t GServiceCarDisplay::CountUsedBankSlots(int32_t kind) const {
    int32_t n = 0;
    for (const BankSlot& s : slots) {
        // Lent slots count as used, since lending clears their free flag: right after Start the
        // body kind shows 6 used with none borrowed.
        n += s.handle && !s.free && s.kind == kind ? 1 : 0;
    }
    return n;
}

int32_t GServiceCarDisplay::CountFreeBankSlots(int32_t kind) const {
    int32_t n = 0;
    for (const BankSlot& s : slots) {
        // GServiceBrandCar::Show relies on this count for body slots. While the first group is
        // lent, it can reach 4 at most if no lent slot has been returned.
        n += s.handle && s.free && s.kind == kind ? 1 : 0;
    }
    return n;
}

void GServiceCarDisplay::LendBankSlots(size_t* outSize) {
    // Takes the slots without looking at whether one is borrowed, so their users must have given
    // them back before the range is lent.
    for (int32_t i = 0; i < kLendableSlotCount; ++i) {
        slots[i].free = 0;
    }
    lent = 1;
    // The size is the distance from the first slot to the first one that isn't lendable, so it
    // includes the alignment padding between slots. It is 0 if the slots were never cut.
    if (outSize) {
        *outSize = slots[0].data ? static_cast<size_t>(slots[kLendableSlotCount].data - slots[0].data) : 0;
    }
}

void GServiceCarDisplay::ReclaimBankSlots() {
    for (int32_t i = 0; i < kLendableSlotCount; ++i) {
        if (slots[i].handle) {
            // The handles go back to their template state so that the next borrower doesn't
            // inherit one from earlier use. Whoever had the range must be done with it by now.
            slots[i].handle->ResetToTemplate();
        }
        slots[i].free = 1;
    }
    lent = 0;
}

uint8_t* GServiceCarDisplay::AcquireMaterialBuffer(size_t* outSize) {
    // The test on materialBlock makes this give null before Init and after Term, the same answer
    // as when every buffer is taken.
    for (int32_t i = 0; materialBlock && i < kMaterialBufferCount; ++i) {
        if (!materialUsed[i]) {
            materialUsed[i] = 1;
            if (outSize) {
                *outSize = kMaterialBufferSize;
            }
            return materialBlock + static_cast<size_t>(i) * kMaterialBufferSize;
        }
    }
    return nullptr;
}

void GServiceCarDisplay::ReleaseMaterialBuffer(const uint8_t* buffer) {
    for (int32_t i = 0; materialBlock && i < kMaterialBufferCount; ++i) {
        // Only the exact start address of a buffer frees it; null or a pointer into the middle of
        // one matches nothing.
        if (materialBlock + static_cast<size_t>(i) * kMaterialBufferSize == buffer) {
            materialUsed[i] = 0;
        }
    }
}

uint8_t* GServiceCarDisplay::AcquireScratch(int32_t block) {
    // A negative index means the pool has no free block, which the caller sees as null. The block
    // number must be 0 or 1.
    const int32_t i = sharedImages[block].Take();
    return i < 0 ? nullptr : sharedImages[block].memory[i];
}
void GServiceCarDisplay::ReleaseScratch(int32_t block, uint8_t* buffer) { sharedImages[block].Give(buffer); }
// A is the pool the models know as resourceBlocks and B the one they know as objectBlocks, so a
// buffer has to go back through the method of the same letter.
uint8_t* GServiceCarDisplay::AcquireScratchA() { return AcquireScratch(0); }
uint8_t* GServiceCarDisplay::AcquireScratchB() { return AcquireScratch(1); }
void GServiceCarDisplay::ReleaseScratchA(uint8_t* buffer) { ReleaseScratch(0, buffer); }
void GServiceCarDisplay::ReleaseScratchB(uint8_t* buffer) { ReleaseScratch(1, buffer); }

// ---- lighting ----

void GServiceCarDisplay::ComputeCarLighting(CarLighting& out, CarLighting* secondary, CarState& car) {
    // Measures the light at the car's wheels, turns it into one brightness and scales the
    // weather's colours by it. The optional second light is derived from the finished first one,
    // so it carries the same brightness.
    const CarDisplayTuning& tuning = GetCarDisplayTuning();
    const WeatherConfig& blend = GetWeatherService().GetLightingBlend();
    qvMathVec sum{};
    int32_t lit = 0;
    // Limits the count to the size of the wheel array, should the car report more.
    const int32_t count = car.wheelCount < kCarStateWheelCount ? car.wheelCount : kCarStateWheelCount;
    for (int32_t i = 0; i < count; ++i) {
        const qvMathVec light = car.wheels[i].GetLight();
        // Only the red component decides whether a wheel counts as lit. Unlit wheels are left out
        // of the average altogether and don't darken it.
        if (light.x > 0.001f) {
            sum.x += light.x;
            sum.y += light.y;
            sum.z += light.z;
            ++lit;
        }
    }
    const qvMathVec base[3] = {blend.sunAmbientColor, blend.globalAmbientColor, blend.sunDiffuseColor};
    // With no lit wheel the weather colours pass through unchanged, and the model keeps its
    // earlier lum and measuredEnv.
    float brightness = 1.0f;
    if (lit > 0) {
        // Joins the average and the percentage in one factor: a globalFactor of 100 with two lit
        // wheels gives 0.5, so wheel sums of 1.6 in each channel come out as a brightness of 0.8.
        const float scale = tuning.globalFactor / 100.0f / static_cast<float>(lit);
        // The usual luma weights, which add up to 1, so grey light keeps its value.
        brightness = 0.299f * sum.x * scale + 0.587f * sum.y * scale + 0.114f * sum.z * scale;
        brightness = brightness < tuning.lumMin ? tuning.lumMin : brightness;
        // The upper limit is applied last, so it wins if the two limits ever cross.
        brightness = brightness > tuning.lumMax ? tuning.lumMax : brightness;
        if (VehicleDisplayModel* model = car.displayModel) {
            model->lum = brightness;
            // reflectionFactor sets how strongly the environment follows the brightness: at 0.8
            // with a factor of 0.5 the result is 0.9 times globalEnv, and with a factor of 0 it is
            // globalEnv itself.
            model->measuredEnv = ((brightness - 1.0f) * tuning.reflectionFactor + 1.0f) * tuning.globalEnv;
        }
    }
    for (int32_t c = 0; c < 3; ++c) {
        out.colours[c] = qvMathVec{base[c].x * brightness, base[c].y * brightness, base[c].z * brightness, 1.0f};
    }
    out.direction = blend.sunDirection;
    if (secondary) {
        const qvMathVec& a = out.colours[0];
        // The second light has half of the first ambient colour, with the fourth component halved
        // as well.
        secondary->colours[0] = qvMathVec{a.x * 0.5f, a.y * 0.5f, a.z * 0.5f, 0.5f};
        secondary->colours[1] = out.colours[1];
        const qvMathVec& d = out.colours[2];
        // The second light's diffuse is the plain mean of the three channels, so it has no tint:
        // (0.9, 0.6, 0.3) becomes 0.6 in each.
        const float grey = (d.x + d.y + d.z) / 3.0f;
        secondary->colours[2] = qvMathVec{grey, grey, grey, 1.0f};
        const float h = out.direction.y;
        // Reverses the horizontal direction but keeps the vertical part at or below zero whatever
        // its sign was: 0.7 and -0.7 both give -0.7.
        secondary->direction = qvMathVec{-out.direction.x, -std::fabs(h), -out.direction.z, 0.0f};
    }
}
