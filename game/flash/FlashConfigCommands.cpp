/*
 * Hands arguments of script commands to the Flash service, or to the boot menu list of the command
 * table. RegisterFlashCommands enters the handlers under their command names, and each handler
 * that needs the table gets it back from its object pointer. BOOTMENULIST has to run before an
 * ADDFLASHMOVIE with "BOOT", because that pick draws on the names stored so far.
 */
#include "flash/FlashConfigCommands.h"

#include <cstring>

#include "flash/GServiceFlash.h"
#include "frame/GConfigCommand.h"
#include "qvSys/qvSysTime.h"
#include "render/GSRender.h"

namespace {

void SetFlashCommonPath(void* object, qvScriptArgs& args) {
    GetFlashService().SetCommonPath(GConfigCommandTable::Of(object).host->GetDataRoot(), args[1].text);
}

void SetFlashRootPath(void* object, qvScriptArgs& args) {
    GetFlashService().SetRootPath(GConfigCommandTable::Of(object).host->GetDataRoot(), args[1].text,
                                  GetRenderService().screenWidth);
}

// Each name goes into the first empty slot; with the list full it is dropped.
void BootMenuList(void* object, qvScriptArgs& args) {
    GConfigCommandTable& table = GConfigCommandTable::Of(object);
    for (int i = 1; i <= args.Count(); ++i) {
        for (auto& slot : table.bootMenu) {
            if (slot[0] == '\0') {
                GConfigCopyText(slot, args[i].text);
                break;
            }
        }
    }
}

// name (or "BOOT" for a pick of the boot menu list), then four numbers.
void AddFlashMovie(void* object, qvScriptArgs& args) {
    int32_t values[kFlashMovieValueCount];
    // The values are arguments 2 to 5. One that is not numeric drops the whole command before the
    // service or the boot name is touched.
    for (int i = 0; i < kFlashMovieValueCount; ++i) {
        if (!args[i + 2].numeric) {
            return;
        }
        values[i] = args[i + 2].intValue;
    }
    GServiceFlash& flash = GetFlashService();
    const char* name = args[1].text;
    if (strcmp(name, "BOOT") == 0) {
        // The tick count drives the pick. The chosen name replaces "BOOT" both in the service's
        // record and in the movie table.
        name = GConfigCommandTable::Of(object).PickBootMovieName(qvSysTickCount());
        GConfigCopyText(flash.bootMovieName, name);
    }
    flash.AddMovie(name, values);
}

void SetMaxFlashMovies(void*, qvScriptArgs& args) {
    if (args[1].numeric) {
        GetFlashService().SetMaxMovies(args[1].intValue);
    }
}

}  // namespace

void RegisterFlashCommands(GConfigCommandTable& table) {
    GAddConfigCommands(table, {
        {"SETFLASHCOMMONPATH", SetFlashCommonPath, 1},
        {"SETFLASHROOTPATH", SetFlashRootPath, 1},
        {"BOOTMENULIST", BootMenuList, kConfigBootMenuCount},
        {"ADDFLASHMOVIE", AddFlashMovie, 5},
        {"SETMAXFLASHMOVIES", SetMaxFlashMovies, 1},
    });
}
