#include "data/GSBootDatas.h"

GSBootDatas& GetBootDatas() {
    static GSBootDatas service;
    return service;
}

bool GSBootDatas::Load() { return true; }
