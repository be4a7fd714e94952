#pragma once
// A car's gauge bank ("<data>FrontEnd/<HiRes|LowRes>/Gauges/<name>.bnk"): the dial textures the HUD
// draws into the GAUGES movie, an optional "NEEDLE" texture, their 2-D model and a script whose
// "STYLE" and "ADDHUD" lines choose the dials' style and calibrate the needles. The bank is read
// asynchronously into the HUD's own buffer; its textures are registered with the movies' texture set.

#include <cstdint>
#include <memory>

#include "data/GSBankFile.h"
#include "qvRender/qvRenderResource.h"

constexpr uint32_t kHudGaugesBufferSize = 512000;
constexpr int32_t kHudGaugesPathSize = 260;
constexpr int32_t kHudGaugesLowResWidth = 640;  // screens at most this wide take the "LowRes" banks
constexpr const char* kHudGaugesDefaultBank = "Hud01";
constexpr int32_t kHudGaugesEntryKind = 1;
constexpr int32_t kHudGaugesModelType = 2;
constexpr int32_t kHudGaugesTextureType = 3;
constexpr int32_t kHudGaugesScriptKind = 3;
constexpr int32_t kHudGaugesScriptType = 4;
constexpr int32_t kHudGaugesScriptArgsShort = 5;  // "ADDHUD" name and four numbers
constexpr int32_t kHudGaugesScriptArgsLong = 7;   // ... and the knee

enum HudGaugesBankState : int32_t { kHudBankNone = 0, kHudBankLoading = 1, kHudBankLoaded = 2 };

// What the bank's script calls: "STYLE label" and "ADDHUD name low high lowAngle highAngle [knee kneeAngle]".
class HudGaugesScriptTarget {
public:
    virtual ~HudGaugesScriptTarget() = default;
    virtual void OnGaugeStyle(const char* label) = 0;
    // Six numbers; with 4 given the knee value and angle are -1.
    virtual void OnAddHud(const char* name, const float (&values)[6]) = 0;
};

class HudGaugesBank : public GSBankFile {
public:
    HudGaugesBank();
    ~HudGaugesBank() override;

    // The file for a bank name at a screen width: "LowRes" at most 640 pixels wide, else "HiRes"; a
    // name without a file takes "Hud01.bnk".
    static void MakePath(const char* bankName, float screenWidth, char (&path)[kHudGaugesPathSize]);
    // Starts the read (only from state 0); the completion installs the bank and tells `done`. False
    // when the file cannot be queued (the state stays 0).
    bool StartLoad(const char* bankName, float screenWidth, HudGaugesScriptTarget* target, void (*done)(void*),
                   void* doneContext);
    // Installs a bank image already in the buffer: the model, the textures and the script, in entry
    // order. False (everything installed released, state 0) when an entry cannot be read.
    bool Install(HudGaugesScriptTarget* target);
    // Copies a bank image into the buffer and installs it (from state 0 only); an image the buffer cannot
    // hold is refused.
    bool InstallImage(const uint8_t* image, uint32_t bytes, HudGaugesScriptTarget* target);
    // In state 2: releases every texture and the model; the state returns to 0.
    void Release();
    // The texture handle of a name ("EXT_RPM"), 0 when the bank is not loaded or has none.
    uint32_t FindTexture(const char* name) const;
    int32_t State() const { return state; }
    int32_t TextureCount() const { return textureCount; }
    uint8_t* Buffer() { return buffer.get(); }

    static void OnLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag);

private:
    bool InstallModel(const qvBankEntry& e);
    bool InstallTexture(const qvBankEntry& e);
    void RunScript(const qvBankEntry& e, HudGaugesScriptTarget* target);
    void ReleaseInstalled();

    struct Aligned {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Aligned> buffer;
    std::unique_ptr<qvRenderMaterialBank> model;
    std::unique_ptr<qvRenderTexture[]> textures;
    std::unique_ptr<uint32_t[]> handles;
    std::unique_ptr<uint64_t[]> keys;  // hash of each texture's name without ".2DB"
    int32_t textureCount = 0;
    int32_t state = kHudBankNone;
    HudGaugesScriptTarget* scriptTarget = nullptr;
    void (*onDone)(void*) = nullptr;
    void* doneContext = nullptr;
};
