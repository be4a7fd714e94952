// "ProfileList.dat": the list is loaded from the storage folder, checked (every name taken stays one
// entry of the save-game folder), written again by the manager and must load back the same.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "bankwriter/BankWriter.h"
#include "qvFile/qvFile.h"

namespace {

// Turns fuzz bytes into a profile list on disk and drives the profile manager over it.
// FuzzProfileList writes the scratch file, points the storage root at it, and has CheckLoaded
// judge the loaded list against the raw bytes. Capture then takes a copy on each side of a write
// and reload, and the two copies are compared. SeedProfileList goes the other way: it fills the
// same manager and collects the files it writes. The manager is shared, so both functions end by
// clearing it.
struct ListState {
    std::vector<std::string> names;
    uint64_t currentId = 0;
    uint64_t selectedId = 0;
};

ListState Capture(qvFileProfileManager& m) {
    ListState s;
    for (int i = 0; i < m.GetCount(); ++i) {
        s.names.push_back(m.GetName(i));
    }
    s.currentId = m.GetCurrentId();
    s.selectedId = m.GetSelectedId();
    return s;
}

void CheckLoaded(qvFileProfileManager& m, const uint8_t* data, size_t size) {
    const int count = m.GetCount();
    FUZZ_CHECK(count >= 0 && count <= kProfileCapacity, "%d profiles", count);
    for (int i = 0; i < count; ++i) {
        const char* name = m.GetName(i);
        // The length is bounded because a name without a terminator would give kProfileNameSize.
        // The check below turns that down, so the later string calls can rely on a terminated
        // name.
        const size_t length = strnlen(name, kProfileNameSize);
        FUZZ_CHECK(length > 0 && length < kProfileNameSize, "profile %d has a name of %zu characters", i, length);
        FUZZ_CHECK(qvFileIsPlainName(name), "profile %d '%s' would leave the save-game folder", i, name);
        const uint8_t* text = reinterpret_cast<const uint8_t*>(name);
        // The name must occur in the input as one unbroken run, without its terminator. An empty
        // name would match at once, which is why the length is checked first.
        FUZZ_CHECK(std::search(data, data + size, text, text + length) != data + size,
                   "profile %d '%s' is not in the file", i, name);
    }
    if (count == 0) {
        // Id 0 and index -1 stand for no profile. The early return matters, since the lookups
        // below need at least one entry.
        FUZZ_CHECK(m.GetCurrentId() == 0 && m.GetSelectedIndex() == -1, "an empty list has a current profile");
        return;
    }
    FUZZ_CHECK(m.GetNameOfId(m.GetCurrentId()) != nullptr, "the current id names no profile");
    const int selected = m.GetSelectedIndex();
    // The range tests come first so that GetName is only asked for an index inside the list.
    FUZZ_CHECK(selected >= 0 && selected < count && strcmp(m.GetSelectedName(), m.GetName(selected)) == 0,
               "the selected profile %d is not the list's", selected);
}

}  // namespace

bool FuzzProfileList(const uint8_t* data, size_t size) {
    const std::string path = FuzzWriteScratch("storage/savegame/ProfileList.dat", data, size);
    qvFileSetStorageRoot((FuzzScratch() + "/storage/").c_str());
    qvFileProfileManager& m = *qvFileGetProfileManager();
    // Loading has to succeed for any bytes: a damaged file may give a shorter or empty list but
    // never a failure.
    FUZZ_CHECK(m.LoadList(), "LoadList failed");
    CheckLoaded(m, data, size);
    const ListState loaded = Capture(m);

    FUZZ_CHECK(m.WriteList(), "WriteList failed");
    FUZZ_CHECK(m.LoadList(), "LoadList failed on its own list");
    const ListState again = Capture(m);
    FUZZ_CHECK(again.names == loaded.names, "%zu profiles written, %zu read back", loaded.names.size(),
               again.names.size());
    FUZZ_CHECK(again.currentId == loaded.currentId && again.selectedId == loaded.selectedId,
               "the current profile changed on a round trip");
    m.Clear();
    return true;
}

void SeedProfileList(FuzzSeeds& out) {
    // The manager itself writes the seeds: each is the list file after a few adds.
    const std::vector<std::vector<std::string>> lists = {
        {}, {"Player"}, {"Player", "Bob", "A name of 31 characters exactly"}};
    qvFileSetStorageRoot((FuzzScratch() + "/seeds/").c_str());
    qvFileProfileManager& m = *qvFileGetProfileManager();
    int n = 0;
    for (const std::vector<std::string>& names : lists) {
        // Without this the lists would pile up, and the third seed would start with the names of
        // the second.
        m.Clear();
        for (const std::string& name : names) {
            m.Add(name.c_str());
        }
        // The first list is empty and has no last name to take.
        if (!names.empty()) {
            // The last name is made current, so in the three-name seed the current profile is not
            // the first entry.
            m.SetCurrent(qvFileProfileId(names.back().c_str()));
        }
        m.WriteList();
        FuzzBytes bytes;
        if (ReadFileBytes(FuzzScratch() + "/seeds/savegame/ProfileList.dat", bytes)) {
            out.push_back({"list" + std::to_string(n++) + ".dat", bytes});
        }
    }
    m.Clear();
}
