#pragma once
// The file service on the local server (UDP 9004 by default): it opens the files of its folder by name
// ("r_open_file": a file id, the total size, the retries and time-out the client is to use), serves
// them by chunks of at most 1200 bytes ("r_getfile") and takes uploads by chunks ("r_putfile", kept in
// memory). With `comeBackLater` set, the first fetch of each opening answers code 2 ("come back
// later") with a wait, as a busy server does.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "localserver/LocalServer.h"

constexpr uint16_t kFileServicePort = 9004;
constexpr uint32_t kFileServiceRetries = 10;
constexpr uint32_t kFileServiceTimeoutMs = 1000;
constexpr uint16_t kFileServiceBusyWaitMs = 50;
constexpr uint8_t kFileCodeMissing = 1;

class FileResponder : public LocalResponder {
public:
    FileResponder(const char* folder, uint16_t port = kFileServicePort) : folder(folder ? folder : "."), port(port) {}
    const char* GetName() const override { return "files"; }
    uint16_t GetPort() const override { return port; }
    bool OnCall(LocalCall& call) override;

    bool comeBackLater = false;
    // What an upload left, by name.
    std::map<std::string, std::vector<uint8_t>> uploads;
    std::vector<int> putChunks;  // each taken chunk's size
    int Opened() const { return opened; }

private:
    struct Open {
        std::string name;
        std::vector<uint8_t> bytes;
        uint32_t total = 0;
        bool upload = false;
        bool toldToWait = false;
    };
    bool OpenFile(LocalCall& call);
    bool GetFile(LocalCall& call);
    bool PutFile(LocalCall& call);

    std::string folder;
    uint16_t port;
    std::map<uint32_t, Open> files;
    uint32_t nextId = 1;
    int opened = 0;
};
