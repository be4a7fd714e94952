#pragma once
// The request-handler directory on the local server (UDP 9000 by default): it answers the discoveries
// ("r_get_request_handlers_ex" of 128 ids, "r_get_request_handlers" of 16) with one triplet (request
// id, address, port) per asked position: the address and port of the service it knows for that
// request, 0 for the others; and "r_get_request_handler" with one address.

#include <cstdint>
#include <map>

#include "localserver/LocalServer.h"

constexpr uint16_t kDirectoryPort = 9000;

class DirectoryResponder : public LocalResponder {
public:
    explicit DirectoryResponder(uint32_t address, uint16_t port = kDirectoryPort) : address(address), port(port) {}
    const char* GetName() const override { return "directory"; }
    uint16_t GetPort() const override { return port; }
    bool OnCall(LocalCall& call) override;

    // The service on `servicePort` of the directory's address answers `requestId`.
    void Serve(uint16_t requestId, uint16_t servicePort) { handlers[requestId] = servicePort; }
    int Discoveries() const { return discoveries; }

private:
    uint32_t address;
    uint16_t port;
    std::map<uint16_t, uint16_t> handlers;
    int discoveries = 0;
};
