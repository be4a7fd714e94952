/*
 * Brings one spot bank from disk to a drawn, placed scene and takes it down again. Load starts an
 * asynchronous read into the slot's block, OnBankLoaded opens what arrived, OnOpen posts the slot
 * as a job, and Install builds the scenaric content and logos on the worker. The atomic state ties
 * the threads together: it turns ready as the last act of Install, and readers test it before they
 * use the logos. Once installed, the content follows shifts of the world origin. Unload acts on a
 * ready slot alone, so a caller has to wait out a load first.
 */
#include "world/Spot.h"

#include <cstdio>

#include "data/GSFile.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "world/Sector.h"
#include "world/SectorContent.h"

namespace {
// Starts with every hook null, so each use below tests its pointer first. Install reads the table
// on the worker without a lock, so the hooks are to be registered before spots load.
SpotScenaricHooks g_scenaricHooks;
}  // namespace

void SetSpotScenaricHooks(const SpotScenaricHooks& hooks) { g_scenaricHooks = hooks; }
const SpotScenaricHooks& GetSpotScenaricHooks() { return g_scenaricHooks; }

Spot::Spot(uint8_t* block) : buffer(block) {}

Spot::~Spot() {
    // The pending read carries this object as its user data, so it must end before the object
    // goes.
    if (state.load() == kSpotLoading) {
        GetFileService().WaitPendingLoads();
    }
    // An install job still queued would run Execute on a destroyed spot.
    if (GetApplication() != nullptr) {
        GetApplication()->RemoveJob(this);
    }
    FreeLogos();
    GSBankFile::Unload();
}

void Spot::Load(const char* name) {
    char relative[64];
    char path[kFileRequestPathSize];
    snprintf(relative, sizeof relative, "Spots\\%s", name);
    if (!IsOpen()) {
        // The block is null when the pool could not be allocated; the slot then stays empty.
        if (buffer == nullptr || !FormatLevelPath(path, sizeof path, relative)) {
            state = kSpotEmpty;
            return;
        }
        GSBankFile::Unload();
        // The read goes straight into the slot's fixed block. That memory belongs to the world's
        // pool, hence the not-owned mark.
        data = buffer;
        notOwned = 1;
        allocator = &qvMemGetGlobalHeap();
        if (!GetFileService().LoadFileAsync(allocator, path, &data, &size, &Spot::OnBankLoaded,
                                            reinterpret_cast<uintptr_t>(this), kSpotBlockSize, "Spot")) {
            data = nullptr;
            state = kSpotEmpty;
            return;
        }
    }
    state = kSpotLoading;
}

// The read's completion: a bank that is missing or does not open empties the slot instead of leaving
// it loading, which would hold the spot streaming for ever.
void Spot::OnBankLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag) {
    GSFile& files = GetFileService();
    auto* spot = reinterpret_cast<Spot*>(files.GetRequestUserData(request));
    if (spot != nullptr) {
        // Three conditions make a good read: a status was given, its first word says completed,
        // and the flag is 1. Otherwise the bank is not opened and the error path empties the slot.
        const bool read = status != nullptr && status->words[0] == kFileStatusCompleted && flag == 1;
        const int code = read ? spot->Open() : QV_BANK_NOT_OPEN;
        if (code != QV_BANK_OK) {
            QV_LOG_ERR(g_gameLibrary, "Spot::OnBankLoaded: the spot bank does not open (code %d)", code);
            spot->GSBankFile::Unload();
            spot->state = kSpotEmpty;
        }
    }
    // Reached on every path, so the request is given back even when the read failed or carried no
    // spot.
    files.ReleaseRequest(request);
}

void Spot::OnOpen() {
    GApplication* app = GetApplication();
    if (app == nullptr) {
        QV_LOG_ERR(g_gameLibrary, "Spot::OnOpen: no application to install the spot");
    } else if (!app->PostJob(this)) {
        // Left loading, the slot would hold the spot streaming for ever: it empties instead.
        QV_LOG_ERR(g_gameLibrary, "Spot::OnOpen: the install job was refused");
        opened = 0;
        state = kSpotEmpty;
    }
}

void Spot::Install() {
    if (!IsOpen()) {
        return;
    }
    const SpotScenaricHooks& hooks = g_scenaricHooks;
    scenaricBank = hooks.createBank != nullptr ? hooks.createBank(*this) : nullptr;
    // The data record gives the id, and the id finds the table entry. A null here only skips the
    // placing and the house start below.
    const CSpot* record = spot != nullptr ? CSpotTable::Find(CSpotDataRecord(spot).Id()) : nullptr;
    if (scenaricBank != nullptr) {
        if (record != nullptr && hooks.placeBank != nullptr) {
            const qvMathVec angles = CSpotDataRecord(spot).Angles();
            qvMathMatrix placement;
            qvMathMatrixFromEuler(placement, "XYZ", angles.x, angles.y, angles.z);
            // The rotation comes from the angles of the data record, the translation from the
            // position in the table entry.
            placement[3] = record->position;
            hooks.placeBank(scenaricBank, placement);
        }
        if (owner != nullptr && hooks.installContent != nullptr) {
            // An owner that is not installed is passed as null, though the content is still
            // installed.
            hooks.installContent(scenaricBank, owner->IsInstalled() ? owner : nullptr, spot, this);
            // A house's content is started before it is attached; other spot types go straight to
            // attaching.
            if (record != nullptr && record->type == kSpotHouse && hooks.startContent != nullptr) {
                hooks.startContent(scenaricBank);
            }
            if (hooks.attachContent != nullptr) {
                hooks.attachContent(scenaricBank);
            }
        }
    }
    // CreateLogos reads the owner's sector origin, so a slot without an owner gets no logos.
    if (owner != nullptr) {
        CreateLogos();
    }
    // Set last: from here Step on the block may draw the logos and the bank, and Unload may free
    // them.
    state = kSpotReady;
}

void Spot::CreateLogos() {
    uint32_t entrySize = 0;
    for (const uint8_t* d = FindFirst(kSpotModelKind, kSpotModelType, &entrySize);
         d != nullptr && modelCount < kSpotLogos; d = FindNext(kSpotModelKind, kSpotModelType, &entrySize)) {
        qvRenderObjectBank& bank = models[modelCount];
        // The count moves on only after a successful load, so a bank that fails leaves its place
        // for the next one.
        if (qvRenderResource::LoadObjects(bank, const_cast<uint8_t*>(d), entrySize)) {
            instances.AddModel(&bank);
            ++modelCount;
        }
    }
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    // World position to position relative to the moving origin: a sector at x 5000 with the origin
    // at 4000 puts the logo at x 1000. The sector's own height is not used, only minus the
    // origin's y.
    const qvMathVec at{owner->sectorOrigin.x - origin.x, -origin.y, owner->sectorOrigin.z - origin.z, 1.0f};
    for (int32_t m = 0; m < modelCount && logoCount < kSpotLogos; ++m) {
        const uint8_t* object = models[m].objects != nullptr ? models[m].FindEntry(models[m].objects, kSectorLogoKey)
                                                              : nullptr;
        if (object == nullptr) {
            continue;
        }
        qvRenderInstance* logo = instances.CreateInstance(object, static_cast<uint32_t>(kSectorLogoKey));
        if (logo == nullptr) {
            continue;
        }
        logo->matrix[3] = at;
        logo->UpdateFromMatrix();
        logos[logoCount++] = logo;
    }
}

void Spot::FreeLogos() {
    // Instances go before the object banks they were created from, and the banks are removed last
    // to first.
    for (int32_t i = 0; i < logoCount; ++i) {
        instances.FreeInstance(logos[i]);
        logos[i] = nullptr;
    }
    logoCount = 0;
    for (int32_t m = modelCount - 1; m >= 0; --m) {
        instances.RemoveModel(&models[m]);
        qvRenderResource::UnloadObjects(models[m]);
    }
    modelCount = 0;
}

void Spot::Unload() {
    // Empty and loading slots are left untouched, so a worker that is still installing does not
    // lose its bank.
    if (state.load() != kSpotReady) {
        return;
    }
    if (scenaricBank != nullptr && g_scenaricHooks.unloadBank != nullptr) {
        g_scenaricHooks.unloadBank(scenaricBank);
    }
    scenaricBank = nullptr;
    // The logos come from the bank's data, so they are freed before the bank itself is unloaded.
    FreeLogos();
    GSBankFile::Unload();
    owner = nullptr;
    spot = nullptr;
    state = kSpotEmpty;
}

bool Spot::ApplyShift(const qvMathVec& shift) {
    if (scenaricBank != nullptr && g_scenaricHooks.shiftBank != nullptr) {
        g_scenaricHooks.shiftBank(scenaricBank, shift);
    }
    for (int32_t i = 0; i < logoCount; ++i) {
        // The shift is subtracted because positions are relative to the origin: a logo at x 1000
        // with a shift of 200 moves to 800. The instance is then refreshed from its matrix.
        logos[i]->matrix[3].x -= shift.x;
        logos[i]->matrix[3].y -= shift.y;
        logos[i]->matrix[3].z -= shift.z;
        logos[i]->UpdateFromMatrix();
    }
    return true;
}

void Spot::OnOriginShift(qvMathVec* shift, qvMathVec*, qvMathVec*) {
    if (shift != nullptr) {
        ApplyShift(*shift);
    }
}
