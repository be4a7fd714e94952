// Mission files: the input is read as a profile file (its two checksums, then the image) and as a bare
// image, into a fresh description with the objects read past, then once more as a bare image with a
// challenge bank of gate templates, whose objects are made into an object manager. A refused image
// leaves the description exactly at its defaults and no object made; an accepted one writes back an
// image whose description reads the same again.

#include <fstream>
#include <iterator>
#include <string>

#include "FuzzHarness.h"
#include "challenge/CGameModeDesc.h"
#include "challenge/IGEFile.h"
#include "missionwriter/MissionWriter.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "scenaricbankwriter/ScenaricWorldRecords.h"

namespace {

// The challenge bank: a gate template of each checkpoint kind and width class and an actor template,
// made once.
struct ChallengeBankFixture {
    ChallengeBankFixture() {
        ScenaricBankWriter writer;
        const float box[16] = {8, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        ScenaricObjectSpec gate;
        gate.name = "Gate";
        gate.typeCode = SCTypeCode("VELU");
        gate.key = 0x6001;
        gate.record = EncodeVolume(box, kVolumeShapeGate, writer.version);
        writer.Add(gate);
        uint64_t key = 0x7000;
        for (int32_t kind = 1; kind <= 4; ++kind) {
            for (uint32_t wide = 0; wide < 2; ++wide) {
                CheckpointSpec spec;
                spec.gateKey = 0x6001;
                spec.groupKey = kind;
                spec.taken = wide;
                ScenaricObjectSpec object;
                object.name = "Check";
                object.typeCode = SCTypeCode("CHPT");
                object.key = ++key;
                object.record = EncodeCheckpoint(spec, writer.version);
                writer.Add(object);
            }
        }
        ScenaricObjectSpec actor;
        actor.name = "Actor";
        actor.typeCode = SCTypeCode("_ACT");
        actor.key = ++key;
        actor.record = EncodeActorFields(writer.version);
        writer.Add(actor);
        FUZZ_CHECK(writer.Build(image), "the challenge bank does not build");
        FUZZ_CHECK(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr),
                   "the challenge bank does not load");
    }
    ByteBuffer image;
    SCBank bank;
    MngActor target;
};

ChallengeBankFixture& Bank() {
    static ChallengeBankFixture fixture;
    return fixture;
}

// The bare image read with the challenge bank: a refused image leaves no object made; the objects an
// accepted one made are destroyed again.
bool ReadWithBank(const uint8_t* data, size_t size) {
    ChallengeBankFixture& fixture = Bank();
    IGEFile::SetChallengeBank(&fixture.bank, &fixture.target);
    CGameModeDesc desc;
    const bool read = IGEFile::ParseMission(desc.controls, &CGameModeDesc::ResetToDefaults, &desc, data,
                                            static_cast<uint32_t>(size), false, false);
    IGEFile::SetChallengeBank(nullptr, nullptr);
    if (!read) {
        FUZZ_CHECK(IGEFile::GetCreatedObjects().empty(), "a refused image left objects made");
    }
    for (const IGEObject& object : IGEFile::GetCreatedObjects()) {
        FUZZ_CHECK(object.entity && object.inChallenge, "an object made is not the challenge's");
        fixture.target.DestroyObject(object.entity);
    }
    IGEFile::ForgetCreatedObjects();
    FUZZ_CHECK(fixture.target.FindObjectByType(SCTypeCode("CHPT")) == nullptr &&
                   fixture.target.FindObjectByType(SCTypeCode("_ACT")) == nullptr,
               "an object made was left in the manager");
    return read;
}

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
    FUZZ_CHECK(ReadWithBank(data, size) == bare, "the challenge bank changed whether the image reads");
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
