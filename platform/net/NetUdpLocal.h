/*
 * Defines the interface that UDP backends implement and through which NetUdp.cpp forwards its
 * calls. That layer turns away kNetNoSocket and replaces a null status first, so ReceiveFrom may
 * write its status unchecked. An implementation can leave its own error code through
 * NetRecordError().
 */
#pragma once
// The UDP backends behind NetUdp.h.

#include "net/NetUdp.h"

class NetUdpSystem {
public:
    virtual ~NetUdpSystem() = default;
    virtual NetSocket Listen(uint32_t address, uint16_t port) = 0;
    virtual NetSocket Open() = 0;
    virtual void Close(NetSocket socket) = 0;
    virtual uint16_t LocalPort(NetSocket socket) = 0;
    virtual bool EnableBroadcast(NetSocket socket) = 0;
    virtual int32_t SendTo(NetSocket socket, uint32_t address, uint16_t port, const void* data, size_t size) = 0;
    virtual int32_t ReceiveFrom(NetSocket socket, uint32_t* address, uint16_t* port, void* buffer, size_t capacity,
                                NetStatus* status) = 0;
    virtual bool WaitReadable(NetSocket socket, int32_t timeoutMs) = 0;
};

NetUdpSystem& NetUdpPosixSystem();
NetUdpSystem& NetUdpLoopbackSystem();
void NetUdpLoopbackResetDefault();

// Keeps the code that NetLastError() answers.
void NetRecordError(int32_t code);
