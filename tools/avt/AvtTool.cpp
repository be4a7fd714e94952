// avt dump FILE: an avatar configuration, tagged (".avt") or compact, one field a line: "form" and the
// form's name, "style", "body", "skin", "eye" with their ids, "clothe" with the set, the part, the item
// id ("none" for no item) and the colour for both sets, "face" with each parameter's name and value,
// "moto" with the bike-clothes flag. A tagged file's output is a source `avt build` reads back.
// avt build OUT SOURCE: writes the tagged image of a text source (tools/avatarwriter/AvatarConfigSource.h).
// Wrong arguments exit 2; a file that cannot be read or written, or that is no configuration, exits 1.

#include <cstdio>
#include <string>
#include <vector>

#include "avatar/AvatarConfiguration.h"
#include "avatarwriter/AvatarConfigSource.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: avt dump FILE | avt build OUT SOURCE",
                          "Prints an avatar configuration (.avt or compact), or writes a .avt file from a text "
                          "source."};

// A store image holds at most a 32-bit signed size.
constexpr uint64_t kAvtInputMax = 0x7FFFFFFFull;

void Print(const char* form, const AvatarConfiguration& c) {
    printf("form\t%s\nstyle\t%u\nbody\t%u\nskin\t%u\neye\t%u\n", form, c.GetStyleID(), c.GetBodyID(), c.GetSkinID(),
           c.GetEyeID());
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            const uint16_t item = c.GetClotheID(set, part);
            const std::string itemText = item == kAvatarNoItem ? "none" : std::to_string(item);
            printf("clothe\t%s\t%s\t%s\t%u\n", AvatarSetWord(set), AvatarPartWord(part), itemText.c_str(),
                   c.GetColorID(set, part));
        }
    }
    for (int32_t i = 0; i < kAvatarFaceParamCount; ++i) {
        printf("face\t%s\t%u\n", AvatarFaceParamName(i), c.GetFaceParam(i));
    }
    printf("moto\t%u\n", c.GetWearMotoClothesOnBikeFlag());
}

int Dump(const char* path) {
    std::vector<uint8_t> file;
    if (!ToolReadFileOrRefuse("avt", path, file, kAvtInputMax)) {
        return kToolExitRefused;
    }
    qvStore store;
    store.set_external_buffer(file.empty() ? nullptr : file.data(), static_cast<int>(file.size()));
    store.begin_read();
    const AvatarConfigurationKeys& keys = AvatarConfigurationKeyTable();
    AvatarConfiguration c;
    if (file.size() >= 2 && store.id == keys.classId) {
        c.UnserializeTagged(store);
        if (store.has_error()) {
            return ToolRefuse("avt", path, "the tagged image is cut short inside an entry");
        }
        Print("tagged", c);
        return 0;
    }
    if (file.size() >= 2 && store.id == keys.compactId) {
        if (!c.Unserialize(store)) {
            return ToolRefuse("avt", path, "the compact image is cut short");
        }
        Print("compact", c);
        return 0;
    }
    return ToolRefuse("avt", path, "not an avatar configuration (neither the tagged nor the compact id)");
}

}  // namespace

int main(int argc, char** argv) { return ToolRunDumpOrBuild("avt", argc, argv, kUsage, &Dump, &BuildAvatarTaggedImage); }
