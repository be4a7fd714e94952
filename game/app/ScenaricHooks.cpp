// The scenaric objects' services above them: the vehicle resources' actor types join the object
// factory, the peer-to-peer session's events reach the service (ScenaricNetHooks.cpp), the flags take
// their cloth from the cloth system and wave in the weather's wind blend, the physics props look where
// the player's car is.
// The particles service starts no emitter by an effect's hashcode yet and the game modes keep no list
// of started scenario entities yet: those entries of the scenaric hooks stay empty (no emitter, not
// listed) until they do.

#include "app/GServiceHooks.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "cars/VehicleActors.h"
#include "cars/CarDisplayModel.h"
#include "cars/VehicleDisplayModel.h"
#include "effects/ClothSystem.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "physics/GServicePhysics.h"
#include "qvRender/qvRenderInstance.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCFlag.h"
#include "scenaric/SCHooks.h"
#include "world/CWorldPosTracker.h"
#include "world/GSWeather.h"

namespace {

// The car's gear watch answers in the figures' terms.
static_assert(kCarGearRequestNone == kSCGearRequestNone && kCarGearRequestDown == kSCGearRequestDown &&
              kCarGearRequestUp == kSCGearRequestUp);

constexpr int32_t kFigureBodyBank = 0;
constexpr int32_t kFigureInteriorBank = 1;

qvRenderInstanceNode* FigureTreeRoot(VehicleDisplayModel* model, int32_t tree) {
    if (!model) {
        return nullptr;
    }
    if (tree == kSCTreeLow) {
        return model->nodes[kNodeLowDetail].node;
    }
    auto* detailed = dynamic_cast<DetailedDisplayModel*>(model);
    return detailed ? detailed->cockpit : nullptr;
}

// The car model's built-in figure of a seat shown or hidden; a bike or traffic model has none.
void ShowCarFigure(const CarState* car, int32_t seat, bool show) {
    if (auto* model = dynamic_cast<CarDisplayModel*>(car ? car->GetCarDisplayModel() : nullptr)) {
        model->ShowFigure(seat, show);
    }
}

}  // namespace

void InstallScenaricHooks() {
    RegisterVehicleActors();
    SCFlagHooks flags;
    flags.createCloth = [](const qvMathMatrix& m, int32_t columns, float width, int32_t rows, float height,
                           Entity* object, int32_t last) {
        return GetClothSystemService().CreateCloth(m, columns, width, rows, height, object, last);
    };
    flags.pinPoint = [](int32_t cloth, int32_t point) { GetClothSystemService().Pin(cloth, point); };
    flags.releaseCloth = [](int32_t cloth) { GetClothSystemService().Release(cloth); };
    flags.setAnchor = [](int32_t cloth, const qvMathVec& p) { GetClothSystemService().SetAnchor(cloth, p); };
    flags.setWind = [](int32_t cloth, const qvMathVec& w) { GetClothSystemService().SetWind(cloth, w); };
    flags.readWind = [](qvMathVec& wind) {
        const WeatherConfig& blend = GetWeatherService().GetWindBlend();
        wind = qvMathVec(blend.windDirection.x * blend.windSpeed, blend.windDirection.y * blend.windSpeed,
                         blend.windDirection.z * blend.windSpeed, 0.0f);
        return true;
    };
    SCFlag::SetHooks(flags);
    SCHooks hooks;  // the effects and modes entries wait for their services (see above)
    // The player's car is ready once it has its physics vehicle; its position (relative to the world
    // origin) plus the origin places it in world coordinates.
    hooks.cars.playerCar = [](qvMathVec& position) {
        const CarState* car = GetCarStateService().GetPlayerCarState();
        if (!car || !car->GetPhysVehicle()) {
            return false;
        }
        const qvMathVec& local = *car->GetPosition();
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        position = qvMathVec{local.x + origin.x, local.y + origin.y, local.z + origin.z, 1.0f};
        return true;
    };
    // The game's readers of the player's car read the scenaric player record; the car-state service, always
    // in the game's service table, keeps no table of bound cars of its own.
    hooks.cars.bindPlayerCar = [](CarState*, CarState*) { return true; };
    // The figures' IK points sit on the display model's nodes: its high-detail tree is the cockpit (the
    // interior bank's hierarchy), its low-detail tree the low-detail body.
    hooks.cars.databaseId = [](const CarState* car) { return car ? car->phys.databaseCarId : -1; };
    hooks.cars.displayModelKind = [](const CarState* car) {
        const VehicleDisplayModel* model = car ? car->GetCarDisplayModel() : nullptr;
        if (!model) {
            return kSCDisplayNone;
        }
        return model->kind == kVehicleModelBike ? kSCDisplayBike : kSCDisplayCar;
    };
    hooks.cars.hasDisplayTree = [](const CarState* car, int32_t tree) {
        return FigureTreeRoot(car ? car->GetCarDisplayModel() : nullptr, tree) != nullptr;
    };
    hooks.cars.findDisplayNode = [](const CarState* car, int32_t tree, uint64_t hashcode) {
        VehicleDisplayModel* model = car ? car->GetCarDisplayModel() : nullptr;
        qvRenderInstanceNode* root = FigureTreeRoot(model, tree);
        return root ? model->FindNode(tree == kSCTreeHigh ? kFigureInteriorBank : kFigureBodyBank, root, hashcode)
                    : nullptr;
    };
    hooks.cars.placeDisplayNode = [](const CarState*, qvRenderInstanceNode* node) {
        const qvRenderInstanceNode* parent = node ? node->parent : nullptr;
        VehicleDisplayModel::PlaceNode(node, parent && parent->instance ? &parent->instance->matrix : nullptr);
    };
    // What the driver figure reads of its car: the steering the physics shows, the gear changes its driver
    // (the local player or the AI) makes, and its speed. The car's lateral lean is not read yet, so the
    // figure does not lean. The physics steers left with a positive value; the figure's steering is -1 at
    // full left.
    hooks.cars.readDriving = [](const CarState* car, SCCarDriving& out) {
        if (!car) {
            return false;
        }
        out.steering = -car->phys.steeringShown;
        out.controller = car->IsLocalHuman() || car->aiVehicle != nullptr;
        out.gear = car->gears.GetGear();
        out.gearRequest = car->gears.GetRequest();
        out.shiftTimer = car->gears.GetSecondsSinceShift();
        out.speed = car->motion.speed;
        const VehicleDisplayModel* model = car->GetCarDisplayModel();
        out.highDetail = FigureTreeRoot(const_cast<VehicleDisplayModel*>(model), kSCTreeHigh) != nullptr;
        return true;
    };
    hooks.cars.driverAvatar = [](const CarState* car) { return car ? car->driverAvatar : nullptr; };
    hooks.cars.setDriverAvatar = [](CarState* car, void* avatar) {
        if (car) {
            car->driverAvatar = avatar;
        }
    };
    hooks.cars.passengerAvatar = [](const CarState* car) { return car ? car->passengerAvatar : nullptr; };
    hooks.cars.setPassengerAvatar = [](CarState* car, void* avatar) {
        if (car) {
            car->passengerAvatar = avatar;
        }
    };
    hooks.cars.showBuiltInDriver = [](const CarState* car, bool show) { ShowCarFigure(car, kCarFigureDriver, show); };
    hooks.cars.showBuiltInPassenger = [](const CarState* car, bool show) {
        ShowCarFigure(car, kCarFigurePassenger, show);
    };
    hooks.camera.currentView = [](uint32_t& flags, uint8_t& seatByte) {
        const CCameraBase* camera = GetCameraService().GetCurrentCamera();
        if (!camera) {
            return false;
        }
        flags = camera->Flags;
        seatByte = 127;  // the middle of the seat's range: the views keep no seat byte of their own yet
        return true;
    };
    hooks.player.addDrivingTime = [](double seconds) {
        GServicePlayerData& data = GetPlayerDataService();
        if (data.playerObject == nullptr) {
            return;
        }
        if (CPlayerCarSlot* slot = data.GetCurrentCarSlotIfUsed()) {
            slot->total += seconds;
        }
    };
    // The figures stand where the camera sees them: its eye relative to the world origin (moved by the
    // physics sub-steps, read under their lock) and the scenes of the render passes, which the figures' layers number. The views keep
    // no LOD factor of their own yet.
    hooks.camera.viewEye = [](qvMathVec& eye, float& lodFactor) {
        qvSysMutexLock hold(GetPhysicsService().lock);
        const CCameraBase* camera = GetCameraService().GetCurrentCamera();
        if (!camera) {
            return false;
        }
        const qvMathVec origin = CWorldPosTracker::GetOrigin();  // the camera's eye is in world coordinates
        eye = qvMathVec{camera->Eye.x - origin.x, camera->Eye.y - origin.y, camera->Eye.z - origin.z, 1.0f};
        lodFactor = 1.0f;
        return true;
    };
    hooks.render.layerScene = [](int32_t layer) { return GetRenderService().Scene(layer); };
    hooks.cars.carMatrix = [](const CarState* car, qvMathMatrix& out) {
        if (!car) {
            return false;
        }
        out = *car->GetWorldTransform();
        return true;
    };
    hooks.player.ownsItem = [](uint64_t key) {
        const CPlayerData* data = GetPlayerDataService().playerObject;
        return data != nullptr && data->HasItem(key);
    };
    hooks.player.missionState = [](int32_t index) -> uint16_t {
        CPlayerData* data = GetPlayerDataService().playerObject;
        return data != nullptr && index >= 0 && index < kMissionStates ? data->GetStateTable()->state[index] : 0;
    };
    hooks.player.language = [] { return GetPlayerDataService().GetLanguage(); };
    InstallScenaricNetHooks(hooks);
    SCSetHooks(hooks);
}
