// Mission files: the input is read as a profile file (its two checksums, then the image) and as a bare
// image, into a fresh description with the objects read past. A refused image leaves the description
// exactly at its defaults; an accepted one writes back an image whose description reads the same again.

#include <fstream>
#include <iterator>
#include <string>

#include "FuzzHarness.h"
#include "challenge/CGameModeDesc.h"
#include "challenge/IGEFile.h"
#include "missionwriter/MissionWriter.h"

namespace {

FuzzBytes DescriptionImage(CGameModeDesc& desc) {
    FuzzBytes image(IGESizeBound(0, false));
    uint32_t size = static_cast<uint32_t>(image.size());
    FUZZ_CHECK(IGEFile::WriteMission(image.data(), size, desc.controls, nullptr, 0), "a description does not write");
    image.resize(size);
    return image;
}

bool ReadImage(const uint8_t* data, size_t size) {
    CGameModeDesc desc;
    const bool read = IGEFile::ParseMission(desc.controls, &CGameModeDesc::ResetToDefaults, &desc, data,
                                            static_cast<uint32_t>(size), false, false);
    if (!read) {
        CGameModeDesc fresh;
        FUZZ_CHECK(DescriptionImage(desc) == DescriptionImage(fresh), "a refused image left the description changed");
        return false;
    }
    const FuzzBytes written = DescriptionImage(desc);
    CGameModeDesc again;
    FUZZ_CHECK(IGEFile::ParseMission(again.controls, &CGameModeDesc::ResetToDefaults, &again, written.data(),
                                     static_cast<uint32_t>(written.size()), false, false),
               "a written description does not read");
    FUZZ_CHECK(DescriptionImage(again) == written, "a written description reads back otherwise");
    return true;
}

}  // namespace

bool FuzzMission(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) {
        return false;
    }
    const bool stored = IGEFile::VerifyStoredFile(data, static_cast<uint32_t>(size)) &&
                        ReadImage(data + kIGEStoredHeaderSize, size - kIGEStoredHeaderSize);
    const bool bare = ReadImage(data, size);
    return stored || bare;
}

void SeedMission(FuzzSeeds& out) {
    std::ifstream text(std::string(MRV_SOURCE_DIR) + "/sample/challenges/TIME_01.txt", std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    FuzzBytes image;
    if (!source.empty() && BuildMissionImage(source, image, nullptr)) {
        out.push_back({"TIME_01.IGE", image});
        FuzzBytes file(kIGEStoredHeaderSize, 0);
        file.insert(file.end(), image.begin(), image.end());
        IGEFile::SealStoredFile(file.data(), static_cast<uint32_t>(image.size()));
        out.push_back({"TIME_01.profile.IGE", file});
    }
    out.push_back({"old.IGE", OldFormMissionImage(2, "Old road", 3, 55.0f)});
    out.push_back({"v515.IGE", Version515MissionImage(1, "Version 515", 1, -12.0f)});
}
