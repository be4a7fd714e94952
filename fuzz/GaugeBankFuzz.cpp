// Gauge banks: the bytes as read into the HUD's buffer, walked entry by entry (the model, the dial
// textures, the "STYLE" and "ADDHUD" script). A bank whose entry cannot be read installs nothing; an
// installed one hands every registered texture back when released.

#include <fstream>
#include <iterator>
#include <string>

#include "FuzzHarness.h"
#include "FuzzRender.h"
#include "hud/HudGaugesBank.h"
#include "vmfbank/VMFBank.h"

namespace {

// Counts the script's calls and checks what reaches them.
class CountingTarget : public HudGaugesScriptTarget {
public:
    void OnGaugeStyle(const char* label) override {
        FUZZ_CHECK(label != nullptr, "a style without its label");
        ++calls;
    }
    void OnAddHud(const char* name, const float (&)[6]) override {
        FUZZ_CHECK(name != nullptr, "a needle without its name");
        ++calls;
    }
    int32_t calls = 0;
};

}  // namespace

bool FuzzGaugeBank(const uint8_t* data, size_t size) {
    if (size > kHudGaugesBufferSize) {
        return false;
    }
    const FuzzRenderHoldings before = FuzzRenderNextInput();
    bool installed = false;
    {
        HudGaugesBank bank;
        CountingTarget target;
        installed = bank.InstallImage(data, static_cast<uint32_t>(size), &target);
        FUZZ_CHECK(installed == (bank.State() == kHudBankLoaded), "state %d after the install", bank.State());
        FUZZ_CHECK(installed || bank.TextureCount() == 0, "%d textures kept by a refused bank", bank.TextureCount());
        bank.FindTexture("EXT_RPM");
        bank.Release();
        FUZZ_CHECK(bank.State() == kHudBankNone, "state %d after the release", bank.State());
    }
    FUZZ_CHECK(FuzzRenderNow() == before, "a released gauge bank leaves device textures or registered objects");
    return installed;
}

void SeedGaugeBank(FuzzSeeds& out) {
    std::ifstream in(std::string(MRV_SOURCE_DIR) + "/sample/gauges/Hud01.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    VMFGauges gauges;
    FuzzBytes bank;
    if (VMFParseGauges(text, gauges, nullptr) && VMFBuildGaugeBank("Hud01", gauges, bank, nullptr)) {
        out.push_back({"Hud01.bnk", bank});
    }
    VMFGauges script;
    script.script = "STYLE sport\r\nADDHUD exterior_rpm 0 8000 -120 120\r\nADDHUD interior_kmh 0 300 -135 135 100 0\r\n";
    FuzzBytes bare;
    if (VMFBuildGaugeBank("Script", script, bare, nullptr)) {
        out.push_back({"script.bnk", bare});
    }
}
