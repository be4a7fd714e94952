#pragma once
// "Service : File": whole-file loads, asynchronous loads on the loader thread and saves;
// completions reach their callbacks on the main thread.

#include "frame/GService.h"

class GSFile : public GService {
public:
    const char* GetName() override { return "Service : File"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Term() override;

    bool IsRequestPending() const;      // a load or save is queued or running
    void WaitPendingLoads();            // delivers completions until nothing is pending
    bool IsProfileStorageReady() const; // the player's profile folder can take a save
    static void RequestContentRefresh();
};

GSFile& GetFileService();
