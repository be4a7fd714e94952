/*
 * Starts one shared file service whose data root lies in the scratch folder, and fills that root
 * with a harness's loose files. Each install writes the files, then a map naming them with their
 * sizes, and has the service load that map.
 */
#include "FuzzFileService.h"

#include "bankwriter/BankWriter.h"
#include "data/GSFile.h"

namespace {

const char* DataRootHook() { return FuzzDataRoot().c_str(); }

}  // namespace

const std::string& FuzzDataRoot() {
    static const std::string root = FuzzScratch() + "/data/";
    return root;
}

GSFile& FuzzFileService() {
    static GSFile& files = []() -> GSFile& {
        // The hooks are set before Init, so the service starts with the harness's data root.
        GSFileHooks hooks;
        hooks.dataRoot = &DataRootHook;
        GSFile::SetHooks(hooks);
        GSFile& f = GetFileService();
        f.Init(nullptr);
        return f;
    }();
    return files;
}

void FuzzInstallDataFiles(const std::vector<FuzzDataFile>& files) {
    std::vector<MapWriterEntry> entries;
    for (const FuzzDataFile& f : files) {
        FuzzWriteScratch("data/" + f.name, f.bytes);
        MapWriterEntry e;
        e.name = f.name;
        e.size = static_cast<uint32_t>(f.bytes.size());
        entries.push_back(e);
    }
    FuzzWriteScratch("data/bnk1.map", BuildMap(entries));
    FuzzFileService().LoadDataFolderMap();
}
