// The writing game of the kill test: continues after the newest whole slot of the profile "Alice" (or
// after the given sequence number when there is none) and writes saves in turn into the two slots, each
// image with its check, telling each committed sequence number on its output (four bytes,
// little-endian). With a step number, it kills itself just before that storage step.
//
//   save_kill_child <storage root> <saves> [<kill at step> [<sequence before the first save>]]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <unistd.h>

#include "SaveKillPattern.h"
#include "data/GSaveImageCheck.h"
#include "data/GSaveItemStorage.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileProfileManager.h"

namespace {

long g_killAt = 0;
long g_steps = 0;

bool KillAtStep(GSaveStep, const char*) {
    if (++g_steps == g_killAt) {
        raise(SIGKILL);
    }
    return true;
}

uint32_t Next(uint32_t sequence) { return sequence + 1 >= kSaveSequenceWrap ? 0 : sequence + 1; }

std::vector<uint8_t> CheckedImage(uint32_t sequence, uint8_t kind) {
    std::vector<uint8_t> image = SaveKillPattern(sequence, kind);
    const uint32_t size = static_cast<uint32_t>(image.size());
    image.resize(size + kSaveImageCheckSize);
    GSaveImageAddCheck(image.data(), size, static_cast<uint32_t>(image.size()));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: save_kill_child <storage root> <saves> [<kill at step> [<sequence>]]\n");
        return 2;
    }
    qvFileSetStorageRoot(argv[1]);
    qvFileProfileManager* profiles = qvFileGetProfileManager();
    profiles->LoadList();
    profiles->Select(profiles->GetIdOfName("Alice"));
    const long saves = strtol(argv[2], nullptr, 10);
    g_killAt = argc > 3 ? strtol(argv[3], nullptr, 10) : 0;

    GSaveItemStorage storage;
    const GSaveNewestSlot newest = GSaveFindNewestSlot(storage, "playersave", "playersave2");
    const char* current = newest.slotName ? newest.slotName : "playersave";
    const uint32_t before = argc > 4 ? static_cast<uint32_t>(strtoul(argv[4], nullptr, 10)) : 0u;
    uint32_t sequence = newest.slotName ? newest.sequence : before;
    if (g_killAt > 0) {
        GSaveItemStorage::SetFaultHook(&KillAtStep);
    }
    for (long i = 0; i < saves; ++i) {
        sequence = Next(sequence);
        const char* target = strcmp(current, "playersave") == 0 ? "playersave2" : "playersave";
        const std::vector<uint8_t> image = CheckedImage(sequence, kSaveKillImage);
        const std::vector<uint8_t> common = CheckedImage(sequence, kSaveKillCommon);
        wchar_t description[32];
        swprintf(description, 32, L"Save %u", sequence);
        const bool saved = storage.OpenContainer(target, description, sequence) &&
                           storage.WriteFile("playersave", image.data(), static_cast<uint32_t>(image.size())) &&
                           storage.WriteFile("commondt.sav", common.data(), static_cast<uint32_t>(common.size())) &&
                           storage.CommitContainer();
        storage.ReleaseContainer();
        if (!saved) {
            return 1;
        }
        const uint8_t told[4] = {static_cast<uint8_t>(sequence), static_cast<uint8_t>(sequence >> 8),
                                 static_cast<uint8_t>(sequence >> 16), static_cast<uint8_t>(sequence >> 24)};
        if (write(STDOUT_FILENO, told, sizeof told) != static_cast<ssize_t>(sizeof told)) {
            return 1;
        }
        current = target;
    }
    return 0;
}
