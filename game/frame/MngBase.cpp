/*
 * Brackets a manager's Init between two guard allocations while the application's guards are on,
 * and frees both with the manager.
 */
#include "frame/MngBase.h"

#include "frame/GApplication.h"
#include "qvMemMaster/qvMemHeap.h"

MngBase::~MngBase() {
    qvMemFree(guardBefore);
    qvMemFree(guardAfter);
}

int32_t MngBase::LoadStep() {
    const GApplication* app = GetApplication();
    if (!app || !app->guardsOn) {
        Init();
        return 0;
    }
    // A repeated load must not leak the pair of the earlier one.
    qvMemFree(guardBefore);
    qvMemFree(guardAfter);
    guardBefore = app->AllocGuard(kGuardBeforeFill);
    Init();
    guardAfter = app->AllocGuard(kGuardAfterFill);
    return 0;
}
