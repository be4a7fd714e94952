/*
 * Runs named debug shapes, called from code or sent by the remote console. A console packet goes
 * to the handler, which decodes the payload into a name and typed arguments, finds the primitive
 * in the debug library's registry and calls its Execute. The primitives live in one
 * function-static object, so the registry can hold pointers to them. Starting registers them and
 * makes the batches; stopping drops just the batches, so the line and sphere commands must cope
 * with a null batch.
 */
#include "render/DebugDrawCommands.h"

#include <cstring>

#include "frame/DebugDrawOwner.h"
#include "qvConsole/qvConsole.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "render/qvDebugBatches.h"
#include "render/qvDebugDraw.h"
#include "world/CWorldPosTracker.h"

// The header spells the tag as a number; this stops the build if it no longer matches the text
// form.
static_assert(kDebugCommandTag == qvConsoleTag("dbgc"));

namespace {

constexpr size_t kFloatBytes = 4;
constexpr size_t kVectorBytes = 16;
constexpr size_t kColourBytes = 4;

// Moves a world position to one relative to the tracker's current origin. The w is set to 1 to
// make it a point, so a w sent by the caller has no effect.
qvMathVec MinusOrigin(float x, float y, float z) {
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    return qvMathVec{x - origin.x, y - origin.y, z - origin.z, 1.0f};
}

// Returns false in every case, so that an Execute can log and refuse in one statement.
bool Refuse(const char* name) {
    QV_LOG_ERR(qvDebugGetLibrary(), "debug command \"%s\": the arguments are not what it takes", name);
    return false;
}

// A bounded reader over the payload.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    // Compares with the bytes left instead of adding to the position, so a large request cannot
    // overflow. This relies on the position never passing the size.
    bool Has(size_t bytes) const { return bytes <= size - at; }
    const char* Text() {
        // The search stays within the remaining bytes. A text without its zero gives null and
        // leaves the position where it was; otherwise the position moves to just after the zero.
        const void* end = memchr(data + at, 0, size - at);
        if (!end) {
            return nullptr;
        }
        const char* text = reinterpret_cast<const char*>(data + at);
        at = static_cast<size_t>(static_cast<const uint8_t*>(end) - data) + 1;
        return text;
    }
    // Does no bounds check of its own; callers must test Has for the bytes first.
    float Float() {
        const float value = qvSysReadLEFloat(data + at);
        at += kFloatBytes;
        return value;
    }
};

bool DecodeArg(Reader& in, qvDebugArg& arg) {
    switch (arg.type) {
    case QV_DEBUG_ARG_FLOAT:
        if (!in.Has(kFloatBytes)) {
            return false;
        }
        arg.value = in.Float();
        return true;
    case QV_DEBUG_ARG_TEXT:
        arg.text = in.Text();
        return arg.text != nullptr;
    case QV_DEBUG_ARG_VECTOR:
        // One check of 16 bytes covers the four reads below.
        if (!in.Has(kVectorBytes)) {
            return false;
        }
        for (int lane = 0; lane < 4; ++lane) {
            arg.vector[lane] = in.Float();
        }
        return true;
    case QV_DEBUG_ARG_COLOUR:
        if (!in.Has(kColourBytes)) {
            return false;
        }
        memcpy(arg.colour, in.data + in.at, kColourBytes);
        in.at += kColourBytes;
        return true;
    default:
        return false;
    }
}

// Compares the tag and the function together, so that a repeated start does not register this
// handler twice.
bool HandlerRegistered() {
    for (int32_t i = 0; i < g_qvConsole.handlerCount; ++i) {
        if (g_qvConsole.handlerTags[i] == kDebugCommandTag && g_qvConsole.handlers[i] == DebugDrawConsoleHandler) {
            return true;
        }
    }
    return false;
}

}  // namespace

DebugDrawCommands& GetDebugDrawCommands() {
    static DebugDrawCommands commands;
    return commands;
}

bool CDebug3DLine::Execute(const qvDebugArgs& args) {
    // The argument types are checked before the batch, so a malformed call is refused even while
    // the commands are stopped.
    if (!args.Is(0, QV_DEBUG_ARG_VECTOR) || !args.Is(1, QV_DEBUG_ARG_VECTOR) || !args.Is(2, QV_DEBUG_ARG_COLOUR)) {
        return Refuse(name);
    }
    // A missing batch counts as success with nothing drawn, because the arguments themselves were
    // right.
    if (!batch) {
        return true;
    }
    const qvMathVec& a = args.args[0].vector;
    const qvMathVec& b = args.args[1].vector;
    qvDebugDrawLine(MinusOrigin(a.x, a.y, a.z), MinusOrigin(b.x, b.y, b.z), qvDebugArgColour(args.args[2].colour),
                    batch);
    ++count;
    return true;
}

bool CDebugPrimSphere::Execute(const qvDebugArgs& args) {
    for (int32_t i = 0; i < 4; ++i) {
        if (!args.Is(i, QV_DEBUG_ARG_FLOAT)) {
            return Refuse(name);
        }
    }
    if (!args.Is(4, QV_DEBUG_ARG_COLOUR)) {
        return Refuse(name);
    }
    if (!batch) {
        return true;
    }
    // A radius of 0.05 is drawn at 0.2, while 0.1 is kept as it is. Zero and negative radii also
    // become 0.2.
    const float radius = args.args[3].value < kPrimSphereSmallest ? kPrimSphereShown : args.args[3].value;
    qvDebugDrawSphere(MinusOrigin(args.args[0].value, args.args[1].value, args.args[2].value), radius,
                      qvDebugArgColour(args.args[4].colour), batch);
    ++count;
    return true;
}

bool CDebug3DText::Execute(const qvDebugArgs& args) {
    if (!args.Is(0, QV_DEBUG_ARG_TEXT) || !args.Is(1, QV_DEBUG_ARG_VECTOR) || !args.Is(2, QV_DEBUG_ARG_COLOUR)) {
        return Refuse(name);
    }
    // Works on a copy because the arguments are const; the w that was sent is replaced by 1.
    qvMathVec position = args.args[1].vector;
    position.w = 1.0f;
    qvDebugDraw3DText(position, args.args[0].text, qvDebugArgColour(args.args[2].colour));
    return true;
}

bool DebugDrawCommandsStart() {
    DebugDrawCommands& commands = GetDebugDrawCommands();
    qvDebugRegistries& registries = qvDebugGetLibrary().registries;
    for (qvDebugDrawPrimitive* primitive :
         {static_cast<qvDebugDrawPrimitive*>(&commands.line), static_cast<qvDebugDrawPrimitive*>(&commands.sphere),
          static_cast<qvDebugDrawPrimitive*>(&commands.text)}) {
        // The lookup must return this very object, not just one of the same name; if it does, a
        // second start skips the registration.
        if (qvDebugFindPrimitive(registries, primitive->name) != primitive) {
            qvDebugRegisterPrimitive(registries, primitive);
        }
    }
    if (g_qvConsole.initialised && !HandlerRegistered()) {
        g_qvConsole.RegisterHandler(kDebugCommandTag, DebugDrawConsoleHandler);
    }
    // Clears the batches of an earlier start. It has to come before the creation below, since
    // stopping destroys the batches and nulls the pointers to them.
    DebugDrawCommandsStop();
    // The address of the counter is handed over with the batch; it stays valid because the command
    // object is static.
    commands.line.batch = qvDebugBatchesCreate(kLineBatchSubBatches, kLineBatchVertices, "3DLine", &commands.line.count);
    commands.sphere.batch =
        qvDebugBatchesCreate(kSphereBatchSubBatches, kSphereBatchVertices, "PrimSphere", &commands.sphere.count);
    DebugDrawOwner& owner = GetDefaultDebugDrawOwner();
    owner.batch = qvDebugBatchesCreate(kOwnerBatchSubBatches, kOwnerBatchVertices, "DebugDraw", nullptr);
    return commands.line.batch && commands.sphere.batch && owner.batch;
}

void DebugDrawCommandsStop() {
    DebugDrawCommands& commands = GetDebugDrawCommands();
    qvDebugBatchesDestroy();
    commands.line.batch = nullptr;
    commands.line.count = 0;
    commands.sphere.batch = nullptr;
    commands.sphere.count = 0;
    GetDefaultDebugDrawOwner().batch = nullptr;
}

bool DebugDrawDecodeCommand(const uint8_t* payload, size_t size, const char** name, qvDebugArgs* args) {
    qvDebug& library = qvDebugGetLibrary();
    QV_GUARD_RET(library, payload && name && args, false, "debug command: nothing to decode");
    Reader in{payload, size};
    *name = in.Text();
    // At least one byte must follow the name, as the next line reads the count without a check.
    QV_GUARD_RET(library, *name != nullptr && in.Has(1), false, "debug command: the payload of %u bytes is cut short",
                 static_cast<uint32_t>(size));
    // The count comes from one unsigned byte and cannot be negative, so the upper limit below is
    // enough to keep the loop inside the argument array.
    const int32_t count = payload[in.at++];
    QV_GUARD_RET(library, count <= kDebugMaxArgs, false, "debug command \"%s\": %d arguments, past kDebugMaxArgs = %d",
                 *name, count, kDebugMaxArgs);
    *args = qvDebugArgs{};
    // Reads a type byte, then a value whose length depends on it. A "3DLine" payload takes 7 bytes
    // of name, 1 of count, twice 17 for the vectors and 5 for the colour, 47 in all. Bytes after
    // the last argument are ignored.
    for (int32_t i = 0; i < count; ++i) {
        QV_GUARD_RET(library, in.Has(1), false, "debug command \"%s\": argument %d is missing", *name, i);
        qvDebugArg& arg = args->args[i];
        arg.type = payload[in.at++];
        QV_GUARD_RET(library, DecodeArg(in, arg), false, "debug command \"%s\": argument %d of type %d is malformed",
                     *name, i, arg.type);
    }
    // Set only after every argument has decoded, so a failed decode never reports a partial count.
    args->count = count;
    return true;
}

bool DebugDrawRunCommand(const char* name, const qvDebugArgs& args) {
    qvDebug& library = qvDebugGetLibrary();
    qvDebugDrawPrimitive* primitive = qvDebugFindPrimitive(library.registries, name);
    QV_GUARD_RET(library, primitive != nullptr, false, "debug command \"%s\" is not registered", name ? name : "");
    return primitive->Execute(args);
}

void DebugDrawConsoleHandler(qvConsolePacket* packet) {
    const char* name = nullptr;
    qvDebugArgs args;
    // The name and the texts point into the packet's payload, so the command has to finish before
    // the packet is released. The release below runs whether decoding worked or not.
    if (DebugDrawDecodeCommand(packet->Payload(), packet->PayloadSize(), &name, &args)) {
        DebugDrawRunCommand(name, args);
    }
    qvConsoleRelease(packet);
}
