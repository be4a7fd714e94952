#pragma once
// The debug-draw commands "3DLine", "PrimSphere" and "3DText": named primitives of the debug library's
// registry that draw from typed values (code calls Execute; the remote console sends "dbgc" messages).
// The line and sphere commands draw into batches of their own, pushed into pass NEAR every frame.
//
// A "dbgc" message's payload: the command name ending with a zero byte, an argument count (u8), then per
// argument its type (u8) and its value: 10 float (f32), 12 text (ending with a zero byte), 13 vector
// (four f32: x, y, z, w), 15 colour (four bytes red, green, blue, alpha); numbers little-endian.

#include <cstddef>
#include <cstdint>

#include "qvDebug/qvDebug.h"

class qvRenderBatch;
struct qvConsolePacket;

constexpr uint32_t kDebugCommandTag = 0x63676264;  // "dbgc" as its bytes in memory
constexpr int32_t kLineBatchSubBatches = 256;
constexpr int32_t kLineBatchVertices = 512;
constexpr int32_t kSphereBatchSubBatches = 512;
constexpr int32_t kSphereBatchVertices = 10240;
constexpr int32_t kOwnerBatchSubBatches = 1024;  // the default owner's batch: a few hundred shapes a frame
constexpr int32_t kOwnerBatchVertices = 16384;
constexpr float kPrimSphereSmallest = 0.1f;  // radii below it are drawn at kPrimSphereShown
constexpr float kPrimSphereShown = 0.2f;

// 0xAARRGGBB from four bytes red, green, blue, alpha.
constexpr uint32_t qvDebugArgColour(const uint8_t rgba[4]) {
    return static_cast<uint32_t>(rgba[3]) << 24 | static_cast<uint32_t>(rgba[0]) << 16 |
           static_cast<uint32_t>(rgba[1]) << 8 | rgba[2];
}

class CDebug3DLine : public qvDebugDrawPrimitive {
public:
    CDebug3DLine() : qvDebugDrawPrimitive("3DLine") {}
    bool Execute(const qvDebugArgs& args) override;  // (vector a, vector b, colour)
    qvRenderBatch* batch = nullptr;
    int32_t count = 0;
};

class CDebugPrimSphere : public qvDebugDrawPrimitive {
public:
    CDebugPrimSphere() : qvDebugDrawPrimitive("PrimSphere") {}
    bool Execute(const qvDebugArgs& args) override;  // (x, y, z, radius, colour)
    qvRenderBatch* batch = nullptr;
    int32_t count = 0;
};

class CDebug3DText : public qvDebugDrawPrimitive {
public:
    CDebug3DText() : qvDebugDrawPrimitive("3DText") {}
    bool Execute(const qvDebugArgs& args) override;  // (text, position, colour)
};

struct DebugDrawCommands {
    CDebug3DLine line;
    CDebugPrimSphere sphere;
    CDebug3DText text;
};
DebugDrawCommands& GetDebugDrawCommands();

// Makes the batches (the commands' and the default owner's), registers the commands in the debug
// library and the "dbgc" handler with the remote console. False (logged) when a batch cannot be made:
// the commands then draw nothing.
bool DebugDrawCommandsStart();
// Destroys the batches; the commands stay registered and draw nothing.
void DebugDrawCommandsStop();

// Decodes a "dbgc" payload into the name and arguments (texts point into the payload); false (logged)
// on a truncated or malformed payload.
bool DebugDrawDecodeCommand(const uint8_t* payload, size_t size, const char** name, qvDebugArgs* args);
// Runs one command by name; false (logged) when none has that name or its arguments are refused.
bool DebugDrawRunCommand(const char* name, const qvDebugArgs& args);
// The remote console's "dbgc" handler.
void DebugDrawConsoleHandler(qvConsolePacket* packet);
