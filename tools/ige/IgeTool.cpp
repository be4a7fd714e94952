// ige dump FILE: a mission file (a bare image, or a profile file behind its two checksums) one record a
// line: "control", the control's id (its four characters, or its number), its tag and its value (a
// text control's text), in the description's list order; then "entity", its type, checkpoint kind,
// position x, y, z and checkpoint index, in the image's order.
// ige build OUT SOURCE: writes the mission image of a text source (tools/missionwriter/MissionWriter.h).
// Wrong arguments exit 2; a file that cannot be read or written, or that the reader refuses, exits 1.

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "challenge/CGameModeDesc.h"
#include "challenge/IGEFile.h"
#include "frame/GGameLibrary.h"
#include "missionwriter/MissionWriter.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: ige dump FILE | ige build OUT SOURCE",
                          "Prints the description and objects of a mission file (.IGE), or builds one from a text "
                          "source."};

std::string IdText(int32_t id) {
    char text[5] = {};
    for (int i = 0; i < 4; ++i) {
        text[i] = static_cast<char>(static_cast<uint32_t>(id) >> (24 - 8 * i));
        if (!isprint(static_cast<unsigned char>(text[i]))) {
            return std::to_string(id);
        }
    }
    return text;
}

void PrintEntity(void*, const IGEEntityInfo& entity) {
    const qvMathVec& p = entity.matrix.row[3];
    printf("entity\t%s\t%u\t%.2f\t%.2f\t%.2f\t%d\n", IdText(static_cast<int32_t>(entity.type)).c_str(),
           entity.checkpointKind, static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
           entity.checkpointIndex);
}

int Dump(const char* path) {
    std::vector<uint8_t> file;
    if (!ToolReadFileOrRefuse("ige", path, file)) {
        return kToolExitRefused;
    }
    const uint8_t* image = file.data();
    uint32_t length = static_cast<uint32_t>(file.size());
    if (IGEFile::VerifyStoredFile(image, length)) {
        image += kIGEStoredHeaderSize;
        length -= kIGEStoredHeaderSize;
    }
    ToolReasonChannel reasons;
    qvLogChannel* previous = g_gameLibrary.logChannel;
    g_gameLibrary.logChannel = &reasons;
    CGameModeDesc desc;
    const bool read = IGEFile::ParseMission(desc.controls, &CGameModeDesc::ResetToDefaults, &desc, image, length,
                                            false, false);
    g_gameLibrary.logChannel = previous;
    if (!read) {
        return ToolRefuse("ige", path, reasons.Reason("not a mission image"));
    }
    for (FlashControl* c = desc.controls.first; c; c = c->next) {
        if (c == &desc.typedName || c == &desc.typedText) {
            printf("control\t%s\t%u\t%s\n", IdText(c->id).c_str(), c->word1, static_cast<FlashControlInputText*>(c)->data);
        } else {
            printf("control\t%s\t%u\t%d\n", IdText(c->id).c_str(), c->word1, c->GetValue());
        }
    }
    IGEFile::VisitEntities(image, length, &PrintEntity, nullptr);  // the read above found them whole
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return ToolRunDumpOrBuild("ige", argc, argv, kUsage, &Dump, &BuildMissionImage); }
