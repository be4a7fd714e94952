/*
 * Holds the single library descriptor and a borrowed allocator pointer, which must stay valid
 * while installed; the accessor falls back to the default allocator when it is null.
 */
#include "qvAnim/qvAnimLibrary.h"

namespace {

qvAnimLibrary g_library;
qvDynArrayAllocator* g_allocator = nullptr;

}  // namespace

qvAnimLibrary::qvAnimLibrary() : qvLibrary("qvAnim (beware)", 1, 0, 0, "", "") {}

bool qvAnimLibrary::Init() {
    initialised = true;
    return true;
}

qvLibrary& qvAnimGetLibrary() { return g_library; }

qvDynArrayAllocator& qvAnimGetAllocator() { return g_allocator ? *g_allocator : qvDynArrayDefaultAllocator(); }

void qvAnimSetAllocator(qvDynArrayAllocator* allocator) { g_allocator = allocator; }
