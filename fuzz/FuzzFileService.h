#pragma once
// The file service for the harnesses that load through it: started once, on the scratch folder's
// per-user storage, and a data folder of loose files listed by the data map "bnk1.map".

#include <string>
#include <vector>

#include "FuzzHarness.h"

class GSFile;

GSFile& FuzzFileService();

// The data folder of the harness (ends with "/"), set as the file service's data root.
const std::string& FuzzDataRoot();

struct FuzzDataFile {
    std::string name;  // relative to the data folder
    FuzzBytes bytes;
};
// Writes the files into the data folder and lists them in its map, loaded again into slot 1.
void FuzzInstallDataFiles(const std::vector<FuzzDataFile>& files);
