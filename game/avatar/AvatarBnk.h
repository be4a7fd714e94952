#pragma once
// AvatarBnk: the holder of one avatar bank: a bank file with a load state, its users, its name and the
// "_MAT" materials it installs, found by the avatar parts by entry name or by folded key.
//
// Once the image is open, Install installs the materials: at once on the opening thread, or as a job on
// the application's worker when the bank was loaded with installAsJob. The bank is usable once
// `installed` is set. Unloading or reloading a bank first waits for its pending file load and takes its
// install job off the worker's queue (or waits for it when it is running).
//
// AvatarTexturedBnk (the two common banks) also installs its textures and geometry banks on open, and
// answers lookups by texture hashcode and by geometry object key.

#include <atomic>
#include <cstdint>

#include "data/GSBankFile.h"
#include "frame/GJob.h"
#include "qvRender/qvRenderResource.h"

enum AvatarBnkState : int32_t { kAvatarBnkEmpty = 0, kAvatarBnkInstalled = 1, kAvatarBnkLoading = 2 };

// The type field of the entries of an avatar bank.
enum AvatarBnkEntryType : int32_t {
    kAvatarEntryObjects = 0,   // ".3DD"
    kAvatarEntryGeometry = 1,  // ".3DG"
    kAvatarEntryModel = 2,     // ".2DM"
    kAvatarEntryTexture = 3,   // ".2DB"
    kAvatarEntrySkeleton = 7,  // ".XSB"
};

constexpr int kAvatarBnkNameSize = 260;
constexpr int kAvatarBnkPathSize = 512;  // "%s%s.bnk" of a folder and a name
constexpr int32_t kAvatarBnkMaterials = 64;
constexpr int32_t kAvatarBnkTextures = 64;
constexpr int32_t kAvatarBnkGeometryBanks = 64;
constexpr uint32_t kAvatarBnkLoadBufferSize = 0x80000;  // one clothing bank at most
constexpr uint32_t kAvatarBnkLoadBufferAlignment = 16;
extern const char kAvatarBnkNoName[];  // "NoName"
extern const char kAvatarMaterialSuffix[];  // "_MAT"

// The file name of a bank entry: after its last backslash (the whole name without one), less its
// four-character extension. False (out empty) when that does not fit.
bool AvatarEntryFileName(const char* entryName, char* out, int32_t outSize);
// qvStringFoldKey8 of a text as one number, byte 0 lowest.
uint64_t AvatarFoldKey(const char* text);

// Called at the end of every material install with the bank and whether it ran as a worker job.
using AvatarBnkInstallHook = void (*)(const class AvatarBnk* bank, bool asJob);
void SetAvatarBnkInstallHook(AvatarBnkInstallHook hook);

class AvatarTexturedBnk;

class AvatarBnk : public GSBankFile {
public:
    struct Material {
        uint64_t key = 0;
        qvRenderMaterialBank handle;
    };

    AvatarBnk();
    ~AvatarBnk() override;

    // Starts loading "<folder><name>.bnk" into an empty bank (see the class comment). With fromBootData
    // and no own buffer the load is synchronous, from the boot data or the disk, the install immediate.
    // Otherwise a missing file is refused ("bank %s doesnt exist"), and the image goes into the own
    // buffer when it fits there (a larger one gets a block of its own, logged).
    bool LoadBank(const char* folder, const char* bankName, bool installAsJob, bool asynchronous, bool fromBootData);

    void OnOpen() override { Install(); }
    virtual void Install();
    virtual bool AllocateLoadBuffer();
    virtual void FreeLoadBuffer();
    virtual void Unload();
    virtual AvatarTexturedBnk* AsTexturedBank() { return nullptr; }

    void AddUser() { ++users; }
    void RemoveUser() {
        if (users > 0) {
            --users;
        }
    }
    bool HasUsers() const { return users > 0; }
    bool IsInstalled() const { return installed.load(std::memory_order_acquire) != 0; }
    const char* GetBankName() const { return name; }

    // The data of the entry "<resource><extension>" of that type; null when the bank is not open, the
    // entry is absent or of another type.
    const uint8_t* FindXsb(const char* resource, uint32_t* outSize = nullptr) const;
    const uint8_t* Find3dd(const char* resource, uint32_t* outSize = nullptr) const;
    const uint8_t* Find3dg(const char* resource, uint32_t* outSize = nullptr) const;
    const uint8_t* Find2dm(const char* resource, uint32_t* outSize = nullptr) const;
    const uint8_t* Find2db(const char* resource, uint32_t* outSize = nullptr) const;
    // The first geometry (texture) entry whose file name folds to the key.
    const uint8_t* FindGeometryByKey(uint64_t key, uint32_t* outSize = nullptr) const;
    const uint8_t* FindTextureByKey(uint64_t key, uint32_t* outSize = nullptr) const;
    // The installed material of that key, null when none.
    const qvRenderMaterialBank* FindMaterial(uint64_t key) const;
    int32_t GetMaterialCount() const { return materialCount; }

    // The material install (the job's work): the "_MAT" models, then installed and state 1.
    void InstallMaterials(bool asJob);
    // Takes the queued install job off the worker's queue, or waits while the worker runs it.
    void CancelInstallJob();
    bool IsInstallJobQueued() const { return installJob.queued.load(); }

    std::atomic<int32_t> state{kAvatarBnkEmpty};  // written by the install job
    uint8_t installAsJob = 0;
    std::atomic<uint8_t> installed{0};
    int32_t users = 0;
    char name[kAvatarBnkNameSize] = {};
    Material materials[kAvatarBnkMaterials];
    int32_t materialCount = 0;
    uint8_t* loadBuffer = nullptr;
    uint32_t loadBufferCapacity = 0;

protected:
    // For holders that install on their own: the bank is installed, without the material walk.
    void MarkInstalled();
    const uint8_t* FindTyped(const char* resource, const char* extension, int32_t type, uint32_t* outSize) const;
    const uint8_t* FindByKey(int32_t type, uint64_t key, uint32_t* outSize) const;

private:
    class InstallJob : public GJob {
    public:
        explicit InstallJob(AvatarBnk* bank) : bank(bank) {}
        void Execute() override { bank->InstallMaterials(true); }

    private:
        AvatarBnk* bank;
    };
    InstallJob installJob{this};
};

class AvatarTexturedBnk : public AvatarBnk {
public:
    ~AvatarTexturedBnk() override;

    void Install() override;
    bool AllocateLoadBuffer() override { return false; }
    void FreeLoadBuffer() override {}
    void Unload() override;
    AvatarTexturedBnk* AsTexturedBank() override { return this; }

    // The first installed texture of that name hashcode; null (with a diagnostic) when none.
    qvRenderTexture* FindTextureByHash(hashcode key);
    // The first installed geometry bank whose object table holds the key, or, for geometry images
    // without one, whose entry's file name folds to it; null when none.
    qvRenderGeometryBank* FindGeometryBankWithObject(hashcode key);

    qvRenderTexture textures[kAvatarBnkTextures];
    qvRenderGeometryBank geometryBanks[kAvatarBnkGeometryBanks];
    uint64_t geometryKeys[kAvatarBnkGeometryBanks] = {};  // the folded file names of their entries
    int32_t textureCount = 0;
    int32_t geometryCount = 0;
};
