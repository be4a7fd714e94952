// Installing and removing the physics vehicle of a car state, now or through the car queue.

#include <cstdlib>
#include <cstring>

#include "physics/GServicePhysics.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "qvSys/qvSysLog.h"

namespace {

// Turns a car state record and an install description into a live physics vehicle, and takes it
// down again. InstallCar claims the vehicle of the record's slot, sets it up and fills the record,
// then either builds the bodies at once or posts the description to the car queue. CompleteInstall
// does the body half for a queued description, and UninstallCar releases the vehicle and blanks a
// description still queued. A slotIndex of -1 marks a free vehicle, and install and uninstall
// change the shared state under the service's lock.
constexpr int32_t kMaxTorquePoints = 64;
constexpr int32_t kPlayerControllerKind = 1;
constexpr int32_t kSilentControllerKindA = 3;
constexpr int32_t kSilentControllerKindB = 4;
constexpr float kPlayerDeadZone = 0.2f;
constexpr float kInstallCollisionModeDuration = 1.0f;
constexpr float kHeavyVehicleMass = 3500.0f;
constexpr int32_t kHeavyTyreIndex = 5;
constexpr size_t kEngineRowOffset = 348;  // three 32-bit values the engine record takes
constexpr size_t kArenaAlignment = 16;

qvMathMatrix Identity() {
    qvMathMatrix m;
    m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;
    return m;
}

}  // namespace

// std::aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
// 1000 becomes 1015 and, with the low four bits cleared, 1008. The vehicle keeps the block in
// ownedMemory, to be given back with std::free; on failure the vehicle is left untouched.
bool GServicePhysics::AllocateArrays(qvPhysVehicle& vehicle) {
    const size_t size = (qvPhysVehicle::ArenaSizeFor(kMaxTorquePoints) + kArenaAlignment - 1) & ~(kArenaAlignment - 1);
    void* block = std::aligned_alloc(kArenaAlignment, size);
    if (!block) {
        return false;
    }
    vehicle.ownedMemory = block;
    vehicle.AttachArena(static_cast<uint8_t*>(block), size);
    return true;
}

// Searches both buffers, because a car can wait in the one being filled or in the other. The
// caller holds the lock.
bool GServicePhysics::IsQueued(const qvPhysCarRecord* carState) {
    for (int32_t b = 0; b < 2; ++b) {
        for (int32_t i = 0; i < carInstallQueue.counts[b]; ++i) {
            if (carInstallQueue.buffers[b][i].carState == carState) {
                return true;
            }
        }
    }
    return false;
}

// A rear index of -1 means the rear axle uses the front's record. An index outside the bank
// becomes 0: with index 5 and 4 records the result is 0. That is itself valid just when the bank
// has a record, which AssignTyres checks first.
int32_t GServicePhysics::TyreIndexFor(const qvPhysVehicle& vehicle, int32_t axle) {
    const int32_t rear = vehicle.tyreIndex[1];
    const int32_t index = axle == 1 && rear >= 0 ? rear : vehicle.tyreIndex[0];
    if (index < 0 || index >= tyreCount) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics: tyre record %d past the %d of the bank, record 0 taken", index,
                    tyreCount);
        return 0;
    }
    return index;
}

void GServicePhysics::AssignTyres(qvPhysVehicle& vehicle) {
    const bool heavy = vehicle.drivetrain.mass > kHeavyVehicleMass;
    vehicle.tyreIndex[0] = heavy ? kHeavyTyreIndex : 0;
    vehicle.tyreIndex[1] = heavy ? kHeavyTyreIndex : -1;
    if (tyreCount <= 0 || !vehicle.drivetrain.wheels) {
        return;
    }
    const auto decode = [this](int32_t index, qvPhysTyre& tyre) {
        return tyres[index] && qvPhysTyreDecode(tyres[index], kTyreRecordSize, tyre);
    };
    for (int32_t i = 0; i < vehicle.drivetrain.wheelCount; ++i) {
        const int32_t index = TyreIndexFor(vehicle, vehicle.drivetrain.WheelAxle(i));
        qvPhysTyre tyre;
        // If record 0 is refused as well, the wheel keeps the tyre it had.
        if (decode(index, tyre)) {
            vehicle.drivetrain.wheels[i].tyre = tyre;
        } else if (index != 0 && decode(0, tyre)) {
            // A wheel without a model of its own gives no force a car can drive on: the first record stands in.
            QV_LOG_WARN(g_qvPhys, "GServicePhysics: tyre record %d refused, record 0 taken", index);
            vehicle.drivetrain.wheels[i].tyre = tyre;
        }
    }
}

// Runs after BuildInstalledBodies, for an immediate install and for a queued one. The player's
// dead zone is set for every car first and the two silent kinds then replace it with zero, so that
// order matters.
void GServicePhysics::ApplyEngineValues(const CarInstallDesc& desc, qvPhysVehicle& vehicle) {
    const auto* row = static_cast<const uint8_t*>(desc.row);
    if (row) {
        // memcpy is used because a byte row gives no promise of alignment; a row that is given
        // must reach past these values.
        std::memcpy(vehicle.engineRowValues, row + kEngineRowOffset, sizeof vehicle.engineRowValues);
    }
    vehicle.steeringDeadZone = kPlayerDeadZone;
    if (desc.controllerKind == kSilentControllerKindA || desc.controllerKind == kSilentControllerKindB) {
        vehicle.aiDriven = vehicle.networkDriven = vehicle.contactMassBoost = 0;
        vehicle.steeringDeadZone = 0.0f;
        vehicle.drivingHelpOn = 2;
    }
}

// Bodies, placement, the collision-mode and keyframe requests (lock held by the caller).
void GServicePhysics::BuildInstalledBodies(const CarInstallDesc& desc, qvPhysVehicle& vehicle) {
    vehicle.BuildBodies(desc.modelData, world, nullptr, desc.carState, desc.bodyFlag != 0);
    vehicle.isInstalled = 1;
    if (desc.hasMatrix) {
        if (desc.fullPlacement) {
            vehicle.SetTransform(desc.matrix, desc.resetFlag);
        } else {
            vehicle.ApplyTransform(desc.matrix, desc.resetFlag);
        }
    }
    vehicle.lastPlacedMatrix = vehicle.chassisMatrix;
    vehicle.collisionModeRequest = static_cast<uint8_t>(desc.collisionMode);
    vehicle.collisionModeRequestDuration = kInstallCollisionModeDuration;
    if (desc.keyframeRequest && !vehicle.keyframedRequested && vehicle.bodyObject &&
        vehicle.bodyObject->GetMotionType() != kRbMotionKeyframed) {
        vehicle.bodyObject->SetMotionType(kRbMotionKeyframed, true);
        vehicle.isKeyframed = 1;
    }
    // Set after the test above, which looks at the same flag: set earlier, a description with both
    // keyframe values would leave the body's motion type unchanged.
    if (desc.keyframed) {
        vehicle.keyframedRequested = 1;
    }
}

qvPhysVehicle* GServicePhysics::InstallCar(const CarInstallDesc& desc, bool installNow) {
    qvPhysCarRecord* carState = desc.carState;
    QV_GUARD_RET(g_qvPhys, carState != nullptr && vehicles != nullptr, nullptr,
                 "GServicePhysics::InstallCar: no car state or no vehicles");
    QV_GUARD_RET(g_qvPhys, carState->slot >= 0 && carState->slot < vehicleCount, nullptr,
                 "GServicePhysics::InstallCar: slot %d has no vehicle", carState->slot);
    // The physics thread takes the queued cars and steps the live vehicles under the lock: a vehicle turns
    // live only once it is whole.
    qvSysMutexLock hold(lock);
    QV_GUARD_RET(g_qvPhys, !IsQueued(carState), nullptr,
                 "GServicePhysics::InstallCar: the car of slot %d is already queued", carState->slot);
    // Checked before anything is changed; with the lock held throughout, the append at the end
    // then finds room.
    QV_GUARD_RET(g_qvPhys, installNow || carInstallQueue.counts[PostingBuffer()] < kRequestQueueCapacity, nullptr,
                 "GServicePhysics::InstallCar: car queue full, the car of slot %d is dropped", carState->slot);
    qvPhysVehicle& vehicle = vehicles[carState->slot];
    QV_GUARD_RET(g_qvPhys, vehicle.slotIndex == -1, nullptr,
                 "GServicePhysics::InstallCar: the vehicle of slot %d is in use", carState->slot);

    // Id 0 means the record is not in the dictionary yet. It gets the next id and becomes the head
    // of the list; a record that has an id keeps its place, since linking it twice would break the
    // chain.
    if (carState->networkId == 0) {
        carState->networkId = nextNetworkId++;
        carState->dictionaryNext = dictionaryHead;
        dictionaryHead = carState;
        ++dictionaryCount;
        carState->flags &= ~kCarNetworkFlagsMask;
    }
    vehicle.slotIndex = carState->slot;
    carState->physVehicle = &vehicle;
    if (desc.controllerKind == kPlayerControllerKind) {
        vehicle.primaryController = playerInput;
        vehicle.primaryControllerTag = carState->slot;
        if (playerInput) {
            playerInput->phase = 1;
        }
        playerVehicle = &vehicle;
    }
    if (!vehicle.SetupFromPhysicsData(desc.torquePoints, desc.pointCount, static_cast<const uint8_t*>(desc.row),
                                      static_cast<const qvPhysCarModifiers*>(desc.modifiers), desc.setupFlagA,
                                      desc.setupFlagB)) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::InstallCar: the car of slot %d has no usable physics data",
                   carState->slot);
        vehicle.slotIndex = -1;
        vehicle.arena.Start(vehicle.arena.base, vehicle.arena.capacity);
        carState->physVehicle = nullptr;
        return nullptr;
    }
    // Reads the mass and the wheels of the drivetrain, so it has to wait for the physics data to
    // be in.
    AssignTyres(vehicle);
    vehicle.SetupFromModel(desc.modelData, desc.setupFlagA, desc.setupFlagB, 0);
    // The player's car takes the player's driving options; every other car shifts by itself.
    if (desc.controllerKind == kPlayerControllerKind) {
        vehicle.ApplyDrivingOptions(playerDrivingOptions);
    } else {
        vehicle.drivetrain.SetAutomatic(true);
    }
    if (carStatePool) {
        carStatePool->SetSlotVehicles(carState->slot, &vehicle, nullptr);
    }
    if (installNow) {
        BuildInstalledBodies(desc, vehicle);
        ApplyEngineValues(desc, vehicle);
    }

    // The record is filled for a queued car too, so its installed value does not mean that the
    // bodies exist; the vehicle's isInstalled tells that.
    carState->wheelCount = vehicle.drivetrain.wheelCount;
    carState->installed = 1;
    carState->bodySize = qvMathVec{vehicle.drivetrain.bodySize[0], vehicle.drivetrain.bodySize[1],
                                   vehicle.drivetrain.bodySize[2], vehicle.drivetrain.bodySize[3]};
    carState->dimensions[0] = vehicle.drivetrain.wheelbase;
    carState->dimensions[1] = vehicle.drivetrain.groundClearance[0];
    carState->dimensions[2] = vehicle.drivetrain.groundClearance[1];
    // Copies as many bytes as name holds, and the literal has five with its terminator, so name
    // must not grow beyond five.
    std::memcpy(carState->name, "toto", sizeof carState->name);
    carState->displayMatrix = Identity();
    std::memset(carState->motionValues, 0, sizeof carState->motionValues);
    for (int32_t i = 0; i < kCarRecordWheelCount; ++i) {
        qvPhysCarWheelCopy& copy = carState->wheels[i];
        copy = qvPhysCarWheelCopy{};
        if (i < vehicle.drivetrain.wheelCount && vehicle.drivetrain.wheels) {
            const qvPhysWheel& wheel = vehicle.drivetrain.wheels[i];
            copy.valid = 1;
            copy.index = i;
            copy.radius = wheel.radius;
            copy.width = wheel.width;
            copy.suspensionTravel = wheel.suspensionTravel;
        }
    }
    if (!installNow) {
        // The entry is a copy of the description, but the model data and the row it points to must
        // stay alive until CompleteInstall has used them.
        CarInstallDesc* entry = carInstallQueue.Append(PostingBuffer());
        *entry = desc;
        entry->slot = carState->slot;
    }
    return &vehicle;
}

// Does the same two steps in the same order as an immediate install. UninstallCar blanks the car
// state of a queued entry, and such an entry ends here without effect. Takes no lock itself; the
// caller has to hold it.
void GServicePhysics::CompleteInstall(CarInstallDesc& desc) {
    if (!desc.carState || !desc.carState->physVehicle) {
        return;
    }
    qvPhysVehicle& vehicle = *desc.carState->physVehicle;
    BuildInstalledBodies(desc, vehicle);
    ApplyEngineValues(desc, vehicle);
}

void GServicePhysics::UninstallCar(qvPhysCarRecord* carState) {
    QV_GUARD_VOID(g_qvPhys, carState != nullptr, "GServicePhysics::UninstallCar: no car state");
    qvSysMutexLock hold(lock);
    CarInstallDesc* queued = nullptr;
    for (int32_t b : {requestIndex, 1 - requestIndex}) {
        for (int32_t i = 0; !queued && i < carInstallQueue.counts[b]; ++i) {
            if (carInstallQueue.buffers[b][i].carState == carState) {
                queued = &carInstallQueue.buffers[b][i];
            }
        }
    }
    qvPhysVehicle* vehicle = FindVehicleOfCarState(carState->physVehicle);
    if (!vehicle) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::UninstallCar: the car state of slot %d has no vehicle", carState->slot);
        return;
    }
    const int32_t slot = carState->slot;
    vehicle->isInstalled = 0;
    // The entry is blanked, not removed, so the entries after it keep their places.
    if (queued) {
        queued->carState = nullptr;
        queued->slot = -1;
    }
    vehicle->ReleaseBodies(nullptr);
    if (carStatePool && slot >= 0) {
        carStatePool->SetSlotVehicles(slot, nullptr, nullptr);
    }
    vehicle->ResetBodies();
    vehicle->slotIndex = -1;
    carState->physVehicle = nullptr;
    carState->installed = 0;
    carState->ClearMotion();
    if (carState->networkId != 0) {
        if (carStatePool) {
            carStatePool->FilterOutOfAi(carState);
        }
        carState->flags &= ~kCarNetworkFlagsMask;
        // Walks the links rather than the records, so the head needs no case of its own. Removing
        // B from A, B, C: link stands on A's dictionaryNext, which is then set to C.
        for (qvPhysCarRecord** link = &dictionaryHead; *link; link = &(*link)->dictionaryNext) {
            if (*link == carState) {
                *link = carState->dictionaryNext;
                --dictionaryCount;
                break;
            }
        }
        carState->dictionaryNext = nullptr;
        // Back to 0, so the next install gives the record a new id and links it again.
        carState->networkId = 0;
    }
}
