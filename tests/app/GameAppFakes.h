#pragma once
// Fakes for the game application's tests: services that record their lifecycle, an application
// whose table is made of them, and a save storage that records (or refuses) what is written.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "frame/GService.h"
#include "frame/GameMode.h"

// The display names of the service table, in the order the services are added.
inline const std::vector<std::string>& ExpectedServiceNames() {
    static const std::vector<std::string> names = {
        "Service : Sys", "Service : File", "Service : Console", "Service : Timer", "Service : Config",
        "Service : Render", "Service : Profile", "Service : Device", "Service : Debug", "[GSAudio]",
        "Service : Flash", "Service : Movie", "BootDatas", "GSIntroPool", "NoName",
        "Service : Vehicle Sound", "GSCarCommon", "GServiceCarColors", "GSPostFX", "GSNoise",
        "Service : Ambiance", "GSWeather", "Service : Subtitles", "Service : Cinematics", "Service : Physics",
        "Camera", "CAR_STATE", "Service : CarDisplay", "DataBase", "Details",
        "Service : PhysicsFX", "Service : Particles", "Service : World", "Service : ClothSystem",
        "Service : Avatar", "Service : Pedestrian", "Service : Pub", "Service : Scenaric", "Service : Aircraft",
        "Service : Boat", "Service : AI", "Service : Online", "Service : Tutorial", "Service : PlayerData",
        "Service : Brand Car", "Service : MngResources", "Service : Keyboard PC", "Service : Dirty Disk",
        "NoName", "PC_Options",
    };
    return names;
}

// Records each lifecycle call as "<op> <row>" in a shared journal.
class FakeService : public GService {
public:
    const char* GetName() override { return name.c_str(); }
    bool Init(GApplication* app) override {
        journal->push_back("Init " + std::to_string(row));
        GService::Init(app);
        return !failInit;
    }
    void Start() override { journal->push_back("Start " + std::to_string(row)); }
    void Update(float, float) override {
        ++updates;
        if (closeAfterUpdates > 0 && updates >= closeAfterUpdates) {
            GameModeCloseCallback();  // as if the player closed the window (again, each frame)
        }
    }
    void Stop() override { journal->push_back("Stop " + std::to_string(row)); }
    void Term() override {
        journal->push_back("Term " + std::to_string(row));
        GService::Term();
    }

    std::string name;
    int32_t row = 0;
    bool failInit = false;
    int32_t updates = 0;
    int32_t closeAfterUpdates = 0;
    std::vector<std::string>* journal = nullptr;
};

// The game's frame host with a renderer that answers a chosen state and a window that is active.
class FakeRendererHost : public GGameFrameHost {
public:
    using GGameFrameHost::GGameFrameHost;
    int32_t DrawFrame(bool present) override {
        ++(present ? presented : drawn);
        return renderState;
    }
    int32_t GetRenderState() override { return renderState; }
    bool IsApplicationActive() override { return true; }

    int32_t renderState = kRenderStateReady;
    int32_t drawn = 0;
    int32_t presented = 0;
};

// The game application over a table of fakes. The forced mode 19 keeps the logo videos out.
class FakeTableApplication : public GGameApplication {
public:
    FakeTableApplication() : GGameApplication(GApplicationDesc{}), renderer(*this) {
        SetHost(&renderer);
        for (int32_t row = 0; row < kGameServiceCount; ++row) {
            fakes[row].row = row;
            fakes[row].name = "Fake " + std::to_string(row);
            fakes[row].journal = &journal;
        }
        forcedModeId = 19;
    }
    using GGameApplication::AutoSaveAfterMode;

    int32_t CountInJournal(const std::string& op) const {
        int32_t n = 0;
        for (const std::string& entry : journal) {
            n += entry.rfind(op + " ", 0) == 0 ? 1 : 0;
        }
        return n;
    }

    FakeRendererHost renderer;
    FakeService fakes[kGameServiceCount];
    std::vector<std::string> journal;

protected:
    GService* GetTableService(int32_t row) override { return &fakes[row]; }
};

// A save storage in memory: containers by slot name, each a map of file name to bytes, changed only
// when a container is committed (files not written again are carried over).
class MemorySaveStorage : public GSaveStorage {
public:
    bool IsReady() override { return ready; }
    bool OpenContainer(const char* slotName, const wchar_t* description, uint32_t sequence) override {
        opened.push_back(slotName);
        descriptions.push_back(description ? description : L"");
        sequences.push_back(sequence);
        if (failOpen) {
            return false;
        }
        current = slotName;
        staged.clear();
        return true;
    }
    bool WriteFile(const char* fileName, const uint8_t* data, uint32_t size) override {
        if (failWrite == fileName) {
            return false;
        }
        staged[fileName].assign(data, data + size);
        return true;
    }
    bool CommitContainer() override {
        if (failCommit) {
            return false;
        }
        for (auto& [name, bytes] : staged) {
            containers[current][name] = bytes;
        }
        slotSequences[current] = sequences.back();
        return true;
    }
    void ReleaseContainer() override {
        staged.clear();
        ++releases;
    }
    bool ReadSlotInfo(const char* slotName, GSaveSlotInfo& out) override {
        out = GSaveSlotInfo{};
        auto found = slotSequences.find(slotName);
        if (found == slotSequences.end()) {
            return false;
        }
        out.present = out.whole = true;
        out.record.sequence = found->second;
        return true;
    }

    bool ready = true;
    bool failOpen = false;
    bool failCommit = false;
    std::string failWrite;
    std::string current;
    std::vector<std::string> opened;
    std::vector<std::wstring> descriptions;
    std::vector<uint32_t> sequences;
    std::map<std::string, std::vector<uint8_t>> staged;
    std::map<std::string, std::map<std::string, std::vector<uint8_t>>> containers;
    std::map<std::string, uint32_t> slotSequences;  // the slots that were committed and their sequence
    int32_t releases = 0;
};
