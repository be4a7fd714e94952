/*
 * Gives cars sound instances from a fixed pool and loads their sample banks into two fixed sets of
 * buffers, one for traffic and one for other cars. Update binds instances to banks, shares a bank
 * between cars of the same model by counting references, and frees banks nobody holds. Loads
 * finish in OnBankLoaded, which only marks a bank loaded or failed; later updates act on the mark.
 * UpdateInstances then configures the models from loaded banks and feeds them the car's inputs.
 * Init has to come first, and Term undoes it.
 */
#include "audio/GSVehicleSound.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/AudioDebugPages.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

GSVehicleSound& GetVehicleSoundService() {
    static GSVehicleSound service;
    return service;
}

namespace {

void BankPath(char* path, size_t size, const char* file) {
    snprintf(path, size, "%s%s%s", GetFileService().GetDataRoot(), kVsBankFolder, file);
}

// The mask has 32 bits, so the instance pool cannot grow beyond 32 slots without a wider type.
bool SlotUsed(uint32_t mask, int32_t i) { return (mask >> i) & 1u; }

// A pool slot free again, its buffer kept.
void ClearSlot(VehicleSoundBank& bank) {
    // The buffer is allocated once in Init and serves every bank the slot holds. Were it lost in
    // the reset, the memory would leak and GetOrLoadBank would pass over the slot.
    uint8_t* buffer = bank.buffer;
    const uint32_t capacity = bank.capacity;
    bank = VehicleSoundBank{};
    bank.buffer = buffer;
    bank.capacity = capacity;
}

void FreeBuffers(VehicleSoundBank* pool, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        qvMemFree(pool[i].buffer);
        pool[i] = VehicleSoundBank{};
    }
}

// Stops at the first failure and leaves the remaining slots without a buffer. Such slots are never
// handed out, so the service goes on with those that have one.
bool AllocateBuffers(VehicleSoundBank* pool, int32_t count, uint32_t bytes) {
    for (int32_t i = 0; i < count; ++i) {
        pool[i] = VehicleSoundBank{};
        pool[i].capacity = bytes;
        pool[i].buffer = static_cast<uint8_t*>(qvMemAllocAligned(bytes, 16));
        if (!pool[i].buffer) {
            return false;
        }
    }
    return true;
}

constexpr int32_t kVehiclePageX = 300;
constexpr int32_t kVehiclePageY = 50;

void NoVehicleSoundItems(qvDebugHandle) {}

void PrintPageLine(const char* text, void* user) {
    qvDebug& out = *static_cast<qvDebug*>(user);
    qvDebugPrintLine(out, "%s", text);
}

// "Brand models" and "Traffic models": each bank of the pools with its car model and state.
void ShowVehicleSoundPage(qvDebugHandle handle) {
    qvDebug& out = qvDebugPageLibrary(handle);
    qvDebugPrintLineAt(out, kVehiclePageX, kVehiclePageY, "%s", "");
    GetVehicleSoundService().DescribeBanks(PrintPageLine, &out);
}

void RegisterVehicleSoundPage() {
    static const qvDebugMenuPage kPage = {"Vehicle Sound", kAudioDebugMenu, NoVehicleSoundItems, ShowVehicleSoundPage};
    qvDebugPageTable& table = qvDebugGetPageTable();
    // Looks for the page first, so a second Init does not add it twice.
    if (!qvDebugFindMenuPage(table, kPage.parent, kPage.name)) {
        qvDebugAddMenuPage(table, kPage);
    }
}

}  // namespace

bool GSVehicleSound::Init(GApplication* app) {
    RegisterVehicleSoundPage();
    // Without memory for the mutex the pointer is null, and CreateInstance, DestroyInstance and
    // Update return at once.
    lock = new (std::nothrow) qvSysMutex("GSVehicleSound");
    pipeline = nullptr;  // taken with the first instance: the audio script names the client
    char path[512];
    BankPath(path, sizeof path, "Common.bnk");
    uint32_t size = 0;
    // The image is kept until Term, which resets the common configuration before it frees the
    // memory.
    if (GetFileService().LoadFile(path, &commonImage, &size) && commonImage) {
        GSVehicleSoundModel::LoadCommonConfig(commonImage, size);
    } else {
        commonImage = nullptr;
        QV_LOG_WARN(g_gameLibrary, "GSVehicleSound::Init: no \"%s\": no common samples nor reverb presets", path);
    }
    if (!AllocateBuffers(carBanks, kVsCarBankCount, kVsCarBankBytes) ||
        !AllocateBuffers(trafficBanks, kVsTrafficBankCount, kVsTrafficBankBytes)) {
        QV_LOG_ERR(g_gameLibrary, "GSVehicleSound::Init: no memory for the bank buffers");
    }
    instanceUsed = 0;
    instanceCount = 0;
    muteMask = 0;
    now = 0.0f;
    for (VehicleSoundFailedModel& model : failedModels) {
        model = VehicleSoundFailedModel{};
    }
    initialised = true;
    GService::Init(app);
    return true;
}

// Instances go first, since they use the banks, the pipeline and the common samples, and since
// DestroyInstance needs the lock that is deleted last. A second call only reaches the base
// service.
void GSVehicleSound::Term() {
    if (initialised) {
        for (int32_t i = 0; i < kVsInstancePoolSize; ++i) {
            if (VehicleSoundInstance* instance = GetInstance(i)) {
                DestroyInstance(instance);
            }
        }
        FreeBuffers(carBanks, kVsCarBankCount);
        FreeBuffers(trafficBanks, kVsTrafficBankCount);
        if (pipeline) {
            GetAudioService().ReleasePipeline(pipeline);
            pipeline = nullptr;
        }
        GSVehicleSoundModel::ResetCommonConfig();
        qvMemFree(commonImage);
        commonImage = nullptr;
        delete lock;
        lock = nullptr;
        initialised = false;
    }
    GService::Term();
}

// The storage is raw memory, so the used bit alone tells whether an object lives in a slot. It
// takes no lock itself.
VehicleSoundInstance* GSVehicleSound::GetInstance(int32_t slot) {
    if (slot < 0 || slot >= kVsInstancePoolSize || !SlotUsed(instanceUsed, slot)) {
        return nullptr;
    }
    return std::launder(reinterpret_cast<VehicleSoundInstance*>(storage[slot]));
}

// A car is muted only when all its categories are. With categories 3 and a mute mask of 1 the
// result is 1, not 3, so it is heard; a mask of 3 or 7 silences it. Without the callback a car
// counts as not traffic.
bool GSVehicleSound::IsMuted(void* car) const {
    const uint32_t categories = carLink.categories ? carLink.categories(car) : kVsCategoryNotTraffic;
    return (categories & muteMask) == categories;
}

// Builds an instance in the first free slot, without a bank: the next Update asks for one. The
// instance keeps the car pointer and hands it to the carLink callbacks later, so it has to be
// destroyed before the car is.
VehicleSoundInstance* GSVehicleSound::CreateInstance(void* car) {
    if (!initialised || !lock) {
        return nullptr;
    }
    qvSysMutexLock hold(*lock);
    int32_t slot = 0;
    while (slot < kVsInstancePoolSize && SlotUsed(instanceUsed, slot)) {
        ++slot;
    }
    QV_GUARD_RET(g_gameLibrary, slot < kVsInstancePoolSize, nullptr,
                 "GSVehicleSound::CreateInstance: all %d instances in use", kVsInstancePoolSize);
    // If no pipeline is returned, the next instance asks again.
    if (!pipeline) {
        pipeline = GetAudioService().GetSpatialPipeline(kVsClientName);
    }
    VehicleSoundInstance* instance = new (storage[slot]) VehicleSoundInstance();
    instanceUsed |= 1u << slot;
    ++instanceCount;
    instance->inputs.Reset();
    instance->model.Reset(reverbModule ? reverbModule->node : nullptr);
    instance->pipeline = pipeline;
    instance->car = car;
    VehicleSoundCarInfo info;
    if (carLink.describe && carLink.describe(car, info)) {
        instance->fullCar = info.fullCar;
    }
    instance->model.Bind(instance, &instance->inputs);
    // A muted car starts paused, so it stays silent until UpdateInstances finds it audible and
    // resumes it.
    if (IsMuted(car)) {
        instance->model.Pause();
    }
    return instance;
}

void GSVehicleSound::DestroyInstance(VehicleSoundInstance* instance) {
    if (!instance || !lock) {
        return;
    }
    qvSysMutexLock hold(*lock);
    // The pointer is looked up among the used slots, so one that was already destroyed, or was not
    // made here, is ignored.
    for (int32_t i = 0; i < kVsInstancePoolSize; ++i) {
        if (SlotUsed(instanceUsed, i) && GetInstance(i) == instance) {
            // The object was built in place in the pool's storage, so its destructor is called
            // directly and no memory is freed.
            instance->~VehicleSoundInstance();
            instanceUsed &= ~(1u << i);
            --instanceCount;
            return;
        }
    }
}

// A bank is found by the car model's id in its pool; a new one takes the lowest free slot and starts
// loading at once. Null while the pool is full, and for a model whose bank failed less than
// kVsBankRetrySeconds ago (it takes no slot meanwhile).
VehicleSoundBank* GSVehicleSound::GetOrLoadBank(void* car) {
    VehicleSoundCarInfo info;
    if (!carLink.describe || !carLink.describe(car, info) || info.bankName[0] == 0) {
        return nullptr;
    }
    // Keys are compared only within one pool, so a traffic car and another car with the same key
    // get separate banks.
    VehicleSoundBank* pool = info.traffic ? trafficBanks : carBanks;
    const int32_t count = info.traffic ? kVsTrafficBankCount : kVsCarBankCount;
    VehicleSoundBank* freeBank = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        // Cars of one model share the bank, and one that is still loading is returned as well;
        // UpdateInstance waits for its loaded flag.
        if (pool[i].used && pool[i].key == info.key) {
            return pool[i].failed ? nullptr : &pool[i];  // freed at the next update
        }
        // The loop runs on after a free slot is found, because the model's own bank may lie
        // further along.
        if (!pool[i].used && !freeBank && pool[i].buffer) {
            freeBank = &pool[i];
        }
    }
    if (!freeBank || RecentlyFailed(info.key, info.traffic)) {
        return nullptr;
    }
    VehicleSoundBank& bank = *freeBank;
    snprintf(bank.name, sizeof bank.name, "%s", info.bankName);
    bank.key = info.key;
    // The caller has to count its reference. A bank left at 0 is freed by the first update after
    // its load ends.
    bank.references = 0;
    bank.used = true;
    bank.loaded = false;
    bank.failed = false;
    if (!StartLoad(bank)) {  // not even queued: the slot is free again at once
        RememberFailure(info.key, info.traffic);
        ClearSlot(bank);
        return nullptr;
    }
    return &bank;
}

// Reads the file straight into the slot's own buffer, with the buffer's capacity as the limit. A
// bank named "Abc" is looked for as "Abc_audio.bnk".
bool GSVehicleSound::StartLoad(VehicleSoundBank& bank) {
    char file[kVsBankNameSize + 16];
    snprintf(file, sizeof file, "%s_audio.bnk", bank.name);
    char path[512];
    BankPath(path, sizeof path, file);
    bank.size = 0;
    uint8_t* target = bank.buffer;
    // The slot's address travels with the request as user data, so the slot must neither move nor
    // be reused before the callback; the loading flag makes FreeBanks leave it alone.
    bank.loading = GetFileService().LoadFileAsync(nullptr, path, &target, &bank.size, &GSVehicleSound::OnBankLoaded,
                                                  reinterpret_cast<uintptr_t>(&bank), bank.capacity, "VehicleSound");
    if (!bank.loading) {
        QV_LOG_ERR(g_gameLibrary, "GSVehicleSound: the bank \"%s\" cannot be loaded", path);
    }
    return bank.loading;
}

// On the main thread: the image opens as a bank, else the bank is marked failed (a file larger than
// the slot's buffer is one).
void GSVehicleSound::OnBankLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag) {
    GSFile& files = GetFileService();
    // The user data is fetched before the request is released, as the request is not to be used
    // afterwards.
    auto* bank = reinterpret_cast<VehicleSoundBank*>(files.GetRequestUserData(request));
    files.ReleaseRequest(request);
    if (!bank) {
        return;
    }
    bank->loading = false;
    const bool delivered = status && status->words[0] == kFileStatusCompleted && flag == 1;
    // The bank opens on the slot's buffer in place, so the buffer has to keep its contents as long
    // as the bank is in use.
    if (delivered && bank->size > 0 && bank->size <= bank->capacity &&
        bank->bank.Open(bank->buffer, bank->size, true) == QV_BANK_OK) {
        bank->loaded = true;
        return;
    }
    QV_LOG_ERR(g_gameLibrary, "GSVehicleSound: the bank \"%s_audio.bnk\" did not load (%u bytes, %u at most)",
               bank->name, bank->size, bank->capacity);
    bank->bank.Close();
    // The slot is only marked here, because instances may still point at it. Update unbinds them
    // and FreeBanks then clears it.
    bank->failed = true;
}

bool GSVehicleSound::RecentlyFailed(int32_t key, bool traffic) const {
    for (const VehicleSoundFailedModel& model : failedModels) {
        // The times are sums of the dt given to Update, so the delay does not pass while the
        // service is not updated. An expired entry stays in the table but no longer matches.
        if (model.used && model.key == key && model.traffic == traffic && now - model.at < kVsBankRetrySeconds) {
            return true;
        }
    }
    return false;
}

// The model's entry, else a free or expired one, else the oldest.
void GSVehicleSound::RememberFailure(int32_t key, bool traffic) {
    VehicleSoundFailedModel* slot = &failedModels[0];
    for (VehicleSoundFailedModel& model : failedModels) {
        if (model.used && model.key == key && model.traffic == traffic) {
            slot = &model;
            break;
        }
        if (!model.used || now - model.at >= kVsBankRetrySeconds) {
            // A free entry found earlier is kept by the slot->used test, and an expired one
            // because its time is older than that of any live entry. With live entries from 12, 5
            // and 9 seconds, the one from 5 is replaced.
            slot = &model;
        } else if (slot->used && model.at < slot->at) {
            slot = &model;
        }
    }
    *slot = VehicleSoundFailedModel{key, traffic, true, now};
}

// Loaded banks no instance holds go; a failed one goes at the next update, its model remembered so that
// it is asked for again no sooner than the retry delay (the slot serves other models meanwhile).
void GSVehicleSound::FreeBanks(VehicleSoundBank* pool, int32_t count, bool traffic) {
    for (int32_t i = 0; i < count; ++i) {
        VehicleSoundBank& bank = pool[i];
        // A bank that is loading is left alone even without references, since the file service may
        // still write into its buffer.
        if (!bank.used || bank.loading || bank.references > 0) {
            continue;
        }
        if (bank.loaded || bank.failed) {
            if (bank.failed) {
                // Has to come before ClearSlot, which wipes the key.
                RememberFailure(bank.key, traffic);
            }
            ClearSlot(bank);
        }
    }
}

void GSVehicleSound::Update(float dt, float) {
    if (!initialised || !lock) {
        return;
    }
    now += dt;
    qvSysMutexLock hold(*lock);
    for (int32_t i = 0; i < kVsInstancePoolSize; ++i) {
        VehicleSoundInstance* instance = GetInstance(i);
        if (instance && instance->bank && instance->bank->failed) {
            // After a failed load the sole user takes the count from 1 to 0 here. GetOrLoadBank
            // still finds the failed slot and returns null, FreeBanks then remembers the model and
            // clears the slot, and requests stay refused until the retry delay is over.
            --instance->bank->references;  // its load failed after it was bound: the car asks again
            instance->bank = nullptr;
        }
        if (instance && !instance->bank) {
            if (VehicleSoundBank* bank = GetOrLoadBank(instance->car)) {
                instance->bank = bank;
                ++bank->references;
            }
        }
    }
    // Freeing comes after the binding loop, so an unused bank that a car asks for in this update
    // is kept instead of being loaded again.
    FreeBanks(carBanks, kVsCarBankCount, false);
    FreeBanks(trafficBanks, kVsTrafficBankCount, true);
}

// The model is configured once, as soon as the bank has loaded; until then the instance does
// nothing. Inputs are filled before the model's update so that it works with this frame's values.
void GSVehicleSound::UpdateInstance(VehicleSoundInstance& instance) {
    GSVehicleSoundModel& model = instance.model;
    if (!instance.configured && instance.bank && instance.bank->loaded) {
        model.Configure(instance.bank->bank);
        instance.configured = true;
    }
    if (instance.configured && instance.bank && !model.paused) {
        instance.FillInputs();
        instance.inputs.UpdateEvents();
    }
    if (instance.configured) {
        model.Update(GetAudioService().GetListener().position);
    }
}

void GSVehicleSound::UpdateInstances() {
    if (!initialised) {
        return;
    }
    for (int32_t i = 0; i < kVsInstancePoolSize; ++i) {
        VehicleSoundInstance* instance = GetInstance(i);
        if (!instance) {
            continue;
        }
        const int32_t physics = carLink.physicsState ? carLink.physicsState(instance->car) : kVsAudible;
        // A car without physics is left as it is, neither paused nor resumed.
        if (physics == kVsNoPhysics) {
            continue;
        }
        if (physics == kVsAudible && !IsMuted(instance->car)) {
            // Resumed first, because UpdateInstance fills the inputs only of a model that is not
            // paused.
            instance->model.Resume();
            UpdateInstance(*instance);
        } else {
            instance->model.Pause();
        }
    }
}

void GSVehicleSound::DescribeBanks(void (*line)(const char* text, void* user), void* user) {
    char text[192];
    const struct {
        const char* title;
        VehicleSoundBank* pool;
        int32_t count;
    } pools[] = {{"Brand models", carBanks, kVsCarBankCount}, {"Traffic models", trafficBanks, kVsTrafficBankCount}};
    const GServiceDatabase& db = GetDatabaseService();
    for (const auto& p : pools) {
        line(p.title, user);
        line("Manufacturer  Model  Version  Instance  Bank name  Bank status", user);
        for (int32_t i = 0; i < p.count; ++i) {
            const VehicleSoundBank& bank = p.pool[i];
            // Free slots are left out; a bank that is loading and one that failed both show as
            // "Not loaded".
            if (!bank.used) {
                continue;
            }
            const GDatabaseCarSummary* names = db.FindRecord(bank.key);
            // A model without a database record still gets its row, with empty names; a row longer
            // than 191 characters is cut.
            snprintf(text, sizeof text, "%s  %s  %s  %u  %s  %s", names && names->brandName ? names->brandName : "",
                     names ? names->displayName : "", names && names->trafficName ? names->trafficName : "",
                     static_cast<uint32_t>(bank.references), bank.name, bank.loaded ? "Loaded" : "Not loaded");
            line(text, user);
        }
    }
}
