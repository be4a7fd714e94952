#pragma once
// The animation library: its descriptor and log channel, and the allocator its records and key
// arrays come from (the C library's unless a host installs another).

#include "qvMemMaster/qvDynArray.h"
#include "qvSys/qvSysLibrary.h"

class qvAnimLibrary : public qvLibrary {
public:
    qvAnimLibrary();
    bool Init() override;
    void Term() override { initialised = false; }
};

// The descriptor "qvAnim (beware)"; every message of the library goes through its channel.
qvLibrary& qvAnimGetLibrary();

// The allocator of the library's records and arrays; null puts the default back.
qvDynArrayAllocator& qvAnimGetAllocator();
void qvAnimSetAllocator(qvDynArrayAllocator* allocator);
