#pragma once
// AvatarBnk: the holder of one avatar bank: a bank file with a load state, an installed flag, its name
// and a reference count kept by its owner. The bank-open hook installs the bank (Install, overridden
// by holders that file their entries) and Release gives everything back.
//
// Only loading, the open hook and release are here so far; the worker-job install of the avatar
// banks comes with the avatar model.

#include <cstdint>

#include "data/GSBankFile.h"

enum AvatarBnkState : int32_t { kAvatarBnkNone = 0, kAvatarBnkLoaded = 1, kAvatarBnkLoading = 2 };

constexpr int kAvatarBnkNameSize = 64;     // a bank name: 63 characters and the zero
constexpr int kAvatarBnkPathSize = 512;    // "%s%s.bnk" of a folder and a name

class AvatarBnk : public GSBankFile {
public:
    ~AvatarBnk() override = default;

    // Releases what the holder held (a pending load is waited for first), then loads "<folder><name>.bnk".
    // With loadNow the bank is read and opened at once (Install has run when this returns); otherwise
    // a missing file is refused with "bank %s doesnt exist" and the load is queued on the file service.
    bool Load(const char* folder, const char* name, uint32_t userValue, bool async, bool loadNow);
    virtual void Release();

    bool IsInstalled() const { return installed != 0; }
    const char* GetBankName() const { return name; }

    void OnOpen() override { Install(); }

    uint8_t installed = 0;
    int32_t state = kAvatarBnkNone;
    int32_t references = 0;
    uint32_t userValue = 0;
    char name[kAvatarBnkNameSize] = {};

protected:
    virtual void Install();
};
