/*
 * Defines the physics library object, whose constructor routes the rigid-body layer's messages
 * into its log channel.
 */
#include "qvPhys/qvPhysLibrary.h"

#include "qvSys/qvSysLog.h"
#include "rigidbody/RigidBody.h"

qvPhysLibrary g_qvPhys;

namespace {

void LayerSink(int level, const char* text) {
    // Level 0 is an error; other levels are warnings.
    qvLogAt(g_qvPhys, level == 0 ? QV_LOG_ERROR : QV_LOG_WARNING, "rigidbody", 0, "%s", text);
}

}  // namespace

qvPhysLibrary::qvPhysLibrary() : qvLibrary("qvPhys", 1, 1, 0, "Jun  7 2006", "14:21:29") {
    RbSetLogSink(LayerSink);
}
