#pragma once
// "BootDatas": loads the boot bank and serves the files inside it.

#include "frame/GService.h"

class GSBootDatas : public GService {
public:
    const char* GetName() override { return "BootDatas"; }
    bool Load();  // loads "%sBoot/Datas.bnk" through the file service
};

GSBootDatas& GetBootDatas();
