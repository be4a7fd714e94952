#pragma once
// "BootDatas": the boot bank "Boot/Datas.bnk" of the data folder, loaded once in the background at game
// start, serves the small files the game needs early by their file name, as pointers into the bank.

#include <cstdint>

#include "data/GSBankFile.h"
#include "frame/GService.h"

// Whether the boot bank is asked before the file system ("SEARCHINBOOTFIRST"); on at start.
extern bool g_bootDataFirst;

enum GSBootDataSource : int32_t { BOOT_DATA_FROM_BANK = 0, BOOT_DATA_FROM_FILES = 1, BOOT_DATA_NONE = 2 };

constexpr const char* kBootBankName = "Boot/Datas.bnk";
constexpr int kBootFileNameSize = 512;  // the file-name part of a looked-up name: 511 characters

class GSBootDatas : public GService {
public:
    GSBootDatas();
    ~GSBootDatas() override;

    const char* GetName() override { return "BootDatas"; }
    bool Init(GApplication* app) override;
    void Term() override;

    // Queues the load of the boot bank once; the completion opens it.
    void LoadBootBank();
    bool Load() {
        LoadBootBank();
        return requested;
    }
    // The entry of a name's file-name part inside the open boot bank; null (size 0) otherwise.
    const uint8_t* GetFile(const char* name, uint32_t* outSize);
    bool HasFile(const char* name) { return GetFile(name, nullptr) != nullptr; }
    // BOOT_DATA_FROM_BANK (buffer inside the bank, never freed), BOOT_DATA_FROM_FILES (a buffer of the
    // global heap for the caller to free) or BOOT_DATA_NONE, in the order of g_bootDataFirst.
    int32_t LoadFileBootFirst(const char* name, uint8_t** outBuffer, uint32_t* outSize, bool bootBankOnly);

    GSBankFile bootBank;
    bool requested = false;
};

GSBootDatas& GetBootDatas();
extern GSBootDatas* g_bootDatas;  // the service, published while it exists
