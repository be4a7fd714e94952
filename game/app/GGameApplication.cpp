#include "app/GGameApplication.h"

#include "frame/GameMode.h"

#include "ai/GS_AI.h"
#include "app/GSConfig.h"
#include "app/GSConsole.h"
#include "app/GServiceHooks.h"
#include "audio/GSAmbiance.h"
#include "audio/GSAudio.h"
#include "audio/GSPhysicsFX.h"
#include "audio/GSRadio.h"
#include "audio/GSVehicleSound.h"
#include "avatar/GServiceAvatar.h"
#include "camera/GSCamera.h"
#include "cars/GSCarCommon.h"
#include "cars/GServiceAircraft.h"
#include "cars/GServiceBoat.h"
#include "cars/GServiceBrandCar.h"
#include "cars/GServiceCarColors.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/GServiceCarState.h"
#include "modes/DirtyDiskService.h"
#include "data/GContentChangeHook.h"
#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "data/GSaveItemStorage.h"
#include "data/GServiceDatabase.h"
#include "effects/ClothSystem.h"
#include "effects/GSDetails.h"
#include "effects/GSParticles.h"
#include "effects/GSPostFX.h"
#include "effects/GServicePub.h"
#include "effects/MngResources.h"
#include "flash/GMVideoBumper.h"
#include "flash/GSSubtitles.h"
#include "flash/GServiceFlash.h"
#include "flash/GServiceMovie.h"
#include "frame/GGameLibrary.h"
#include "frame/GSSys.h"
#include "frame/GSTimer.h"
#include "frame/GameModeNames.h"
#include "frame/GSIntroPool.h"
#include "modes/PC_Options.h"
#include "online/GServiceOnline.h"
#include "physics/GServicePhysics.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "player/KeyboardPC.h"
#include "qvBitmapComp/qvBitmapComp.h"
#include "qvMath/qvMathLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "render/GSDebug.h"
#include "render/GSNoise.h"
#include "render/GSProfile.h"
#include "render/GSRender.h"
#include "scenaric/GSCinematics.h"
#include "scenaric/GSTutorial.h"
#include "scenaric/GServiceScenaric.h"
#include "window/Window.h"
#include "world/GSWeather.h"
#include "world/CWorldPosTracker.h"
#include "world/GServicePedestrian.h"
#include "world/GServiceWorld.h"

namespace {
GSSys& GetSysService() {
    static GSSys service;
    return service;
}

using ServiceGetter = GService& (*)();

template <class S, S& (*Get)()>
GService& Row() {
    return Get();
}

// The service table in the order the services are added.
constexpr ServiceGetter kServiceTable[kGameServiceCount] = {
    Row<GSSys, GetSysService>,                     // 1 "Service : Sys"
    Row<GSFile, GetFileService>,                   // 2 "Service : File"
    Row<GSConsole, GetConsoleService>,             // 3 "Service : Console"
    Row<GSTimer, GetTimer>,                        // 4 "Service : Timer"
    Row<GSConfig, GetConfig>,                      // 5 "Service : Config"
    Row<GSRender, GetRenderService>,               // 6 "Service : Render"
    Row<GSProfile, GetProfileService>,             // 7 "Service : Profile"
    Row<GSDevice, GetDeviceService>,               // 8 "Service : Device"
    Row<GSDebug, GetDebugService>,                 // 9 "Service : Debug"
    Row<GSAudio, GetAudioService>,                 // 10 "[GSAudio]"
    Row<GServiceFlash, GetFlashService>,           // 11 "Service : Flash"
    Row<GServiceMovie, GetMovieService>,           // 12 "Service : Movie"
    Row<GSBootDatas, GetBootDatas>,                // 13 "BootDatas"
    Row<GSIntroPool, GetIntroPoolService>,         // 14 "GSIntroPool"
    Row<CWorldPosTracker, GetWorldPosTracker>,     // 15 "NoName"
    Row<GSVehicleSound, GetVehicleSoundService>,   // 16 "Service : Vehicle Sound"
    Row<GSCarCommon, GetCarCommonService>,         // 17 "GSCarCommon"
    Row<GServiceCarColors, GetCarColorsService>,   // 18 "GServiceCarColors"
    Row<GSPostFX, GetPostFXService>,               // 19 "GSPostFX"
    Row<GSNoise, GetNoiseService>,                 // 20 "GSNoise"
    Row<GSAmbiance, GetAmbianceService>,           // 21 "Service : Ambiance"
    Row<GSWeather, GetWeatherService>,             // 22 "GSWeather"
    Row<GSSubtitles, GetSubtitlesService>,         // 23 "Service : Subtitles"
    Row<GSCinematics, GetCinematicsService>,       // 24 "Service : Cinematics"
    Row<GServicePhysics, GetPhysicsService>,       // 25 "Service : Physics"
    Row<GSCamera, GetCameraService>,               // 26 "Camera"
    Row<GServiceCarState, GetCarStateService>,     // 27 "CAR_STATE"
    Row<GServiceCarDisplay, GetCarDisplayService>, // 28 "Service : CarDisplay"
    Row<GServiceDatabase, GetDatabaseService>,     // 29 "DataBase"
    Row<GSDetails, GetDetailsService>,             // 30 "Details"
    Row<GSPhysicsFX, GetPhysicsFXService>,         // 31 "Service : PhysicsFX"
    Row<GSParticles, GetParticlesService>,         // 32 "Service : Particles"
    Row<GServiceWorld, GetWorldService>,           // 33 "Service : World"
    Row<ClothSystem, GetClothSystemService>,       // 34 "Service : ClothSystem"
    Row<GServiceAvatar, GetAvatarService>,         // 35 "Service : Avatar"
    Row<GServicePedestrian, GetPedestrianService>, // 36 "Service : Pedestrian"
    Row<GServicePub, GetPubService>,               // 37 "Service : Pub"
    Row<GServiceScenaric, GetScenaricService>,     // 38 "Service : Scenaric"
    Row<GServiceAircraft, GetAircraftService>,     // 39 "Service : Aircraft"
    Row<GServiceBoat, GetBoatService>,             // 40 "Service : Boat"
    Row<GS_AI, GetAIService>,                      // 41 "Service : AI"
    Row<GServiceOnline, GetOnlineService>,         // 42 "Service : Online"
    Row<GSTutorial, GetTutorialService>,           // 43 "Service : Tutorial"
    Row<GServicePlayerData, GetPlayerDataService>, // 44 "Service : PlayerData"
    Row<GServiceBrandCar, GetBrandCarService>,     // 45 "Service : Brand Car"
    Row<MngResources, GetMngResourcesService>,     // 46 "Service : MngResources"
    Row<KeyboardPC, GetKeyboardService>,           // 47 "Service : Keyboard PC"
    Row<DirtyDiskService, GetDirtyDiskService>,    // 48 "Service : Dirty Disk"
    Row<GSRadio, GetRadioService>,                 // 49 "NoName" (radio)
    Row<PC_Options, GetPCOptions>,                 // 50 "PC_Options"
};

GGameApplication* g_gameApplication = nullptr;

void RequestSaveOfGame() {
    if (g_gameApplication) {
        g_gameApplication->RequestSave();
    }
}

void DiscardSaveOfGame() {
    if (g_gameApplication) {
        g_gameApplication->DiscardSaveImage();
    }
}
}  // namespace

GGameApplication::GGameApplication(const GApplicationDesc& desc)
    : GApplication(desc), frameHost(*this) {
    SetHost(&frameHost);
    // The save cycle starts afresh with each application: no slot read yet, the first slot current.
    CSaveCycle& cycle = GetPlayerDataService().saveCycle;
    cycle = CSaveCycle{};
    cycle.saveCounter = desc.saveCounter;
    // A close that comes while the services start or a mode loads must not be lost: the callback is
    // in place before the first service starts, and the loop honours it at its first frame.
    frameHost.SetCloseCallback(&GameModeCloseCallback);
    g_gameApplication = this;
    SetSaveStorage(&GetSaveItemStorage());
    InstallServiceHooks();
    // The options leave their settings in the current profile's save as the common data.
    GetPCOptions().writeSettings = [] { return g_gameApplication && g_gameApplication->WriteCommonData(); };
    localize.Init();
    GServicePlayerData::SetSaveRequester(&RequestSaveOfGame);
    GServicePlayerData::SetSaveDiscarder(&DiscardSaveOfGame);
    g_contentChangeHook = &ContentChangeHookNone;
    saveImage = static_cast<uint8_t*>(qvMemAlloc(kSaveImageBufferSize));
    commonData = static_cast<uint8_t*>(qvMemAlloc(kCommonDataBufferSize));
    if (!saveImage || !commonData) {
        QV_LOG_ERR(g_gameLibrary, "GGameApplication: no memory for the save buffers (%u + %u bytes)",
                   kSaveImageBufferSize, kCommonDataBufferSize);
    }
    saveWriter.wakeEvent.Init(nullptr);
    if (desc.saveThread) {
        if (saveWriter.thread.Start(&SaveWriterMain, this, kSaveWriterStackSize, false)) {
            saveWriter.thread.SetPriority(QV_THREAD_NORMAL);
            saveWriter.thread.SetProcessor(kWorkerProcessor);
        } else {
            QV_LOG_ERR(g_gameLibrary, "GGameApplication: the save writer thread did not start");
        }
    }
}

GGameApplication::~GGameApplication() {
    if (saveWriter.thread.IsRunning()) {
        saveWriterStop = true;
        saveWriter.wakeEvent.Signal();
        saveWriter.thread.Kill();
    }
    saveWriter.wakeEvent.Close();
    qvMemFree(saveImage);
    qvMemFree(commonData);
    GServicePlayerData::SetSaveRequester(nullptr);
    GServicePlayerData::SetSaveDiscarder(nullptr);
    CPlayerNewsList::formatter = nullptr;
    CPlayerStats::pageWriter = nullptr;
    if (g_gameApplication == this) {
        g_gameApplication = nullptr;
    }
}

GService* GGameApplication::GetTableService(int32_t row) { return &kServiceTable[row](); }

// Each service's start is one step: a close that came during it ends the start after it.
bool GGameApplication::AddRows(int32_t first, int32_t last) {
    for (int32_t row = first; row <= last; ++row) {
        if (!AddService(GetTableService(row)) || CloseRequestedDuringStart()) {
            return false;
        }
    }
    return true;
}

bool GGameApplication::CloseRequestedDuringStart() {
    if (WindowIsCloseRequested() || GameModeIsQuitRequested()) {
        startInterrupted = true;
    }
    return startInterrupted;
}

bool GGameApplication::Initialise() {
    if (!g_qvMath.Init()) {
        QV_LOG_ERR(g_gameLibrary, "GGameApplication::Initialise: the math library did not start");
        return false;
    }
    serviceCount = 0;
    if (!AddRows(0, kCoreServiceCount - 1)) {
        return false;
    }
    GetConfig().RunGameScripts();
    if (!AddRows(kBootDatasRow, kBootDatasRow) || !InitGame()) {
        return false;
    }
    StartAll();
    return true;
}

void GGameApplication::PlayLogoVideo(const char* fileName, int32_t modeAfterVideo, uint32_t transitionFlags) {
    SetVideoRequest(fileName, modeAfterVideo);
    GetFlashService().SetPendingPopup("LOG_IN", "on", "/popup", 0);
    GMVideoBumper* mode = NewGameMode<GMVideoBumper>();
    if (!mode) {
        return;
    }
    mode->transitionFlags = transitionFlags;
    mode->Run();
    DeleteGameMode(mode);
}

bool GGameApplication::InitGame() {
    if (GetConfig().settings.playLogoVideos && forcedModeId != GAME_MODE_AITRAINER) {
        SetNextGameMode(GAME_MODE_VIDEOBUMPER);
        PlayLogoVideo("Brisel.bik", GAME_MODE_VIDEOBUMPER, 0);
        PlayLogoVideo("bumper_HALVERN_MRV.bik", GAME_MODE_LOGIN, kVideoModeTransitions);
        SetNextGameMode(GAME_MODE_LOGIN);
    } else {
        SetNextGameMode(forcedModeId);
        // A start in another mode stands for a login done: a later login starts the services over (its
        // cars, their sounds and the rest of the run go) as it does after the real one.
        loginAgain = forcedModeId != GAME_MODE_LOGIN;
        if (GetHost()->DrawFrame(true) == kRenderStateUnusable) {
            QV_LOG_ERR(g_gameLibrary, "GGameApplication::InitGame: the graphics device is unusable");
            return false;
        }
    }
    GetBootDatas().Load();
    GetFileService().WaitPendingLoads();
    GetConfig().RunEffectScripts();
    if (!AddRows(kBootDatasRow + 1, kLastGameServiceRow)) {
        return false;
    }
    GetConfig().RunRadioScript();
    GetConfig().RunLeaderboardScript();
    if (!AddRows(kOptionsRow, kOptionsRow)) {
        return false;
    }
    qvBitmapCompGetLibrary().logChannel = g_qvLogApplicationChannel;
    return true;
}

void GGameApplication::Terminate() {
    GApplication::Terminate();
    g_qvMath.Term();
}
