#include "data/GSFile.h"

GSFile& GetFileService() {
    static GSFile service;
    return service;
}

bool GSFile::Init(GApplication* app) { return GService::Init(app); }
void GSFile::Update(float, float) {}
void GSFile::Term() { GService::Term(); }
bool GSFile::IsRequestPending() const { return false; }
void GSFile::WaitPendingLoads() {}
bool GSFile::IsProfileStorageReady() const { return false; }
void GSFile::RequestContentRefresh() {}
