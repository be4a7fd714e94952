/*
 * Charges penalty points for driving off the road and for collisions, and fails the run at the
 * limit. Each running step feeds the road watch, then the messages, then the sound, and tests the
 * limit last; collisions come in separately through the car's callback. Both routes end in
 * AddPenalty, which raises the total, the batch for the next message and the flag that keeps the
 * sound going. Start and Stop must bracket the callback registration, because the car state holds
 * a raw pointer to this component.
 */
#include "challenge/CDrivingPenaltyComponent.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cars/CarAiLink.h"
#include "cars/CarState.h"
#include "challenge/CChallengeHud.h"
#include "challenge/CGameMech.h"
#include "flash/FlashControls.h"
#include "qvAudio/qvAudioSource.h"
#include "qvDebug/qvDebug.h"

namespace {

constexpr uint32_t kLocalisationOffNetworkFlag = 0x8;

// The argument carries the bit pattern of a float in its low 32 bits, so the bits are copied; a
// numeric cast would give a huge, meaningless time.
float FrameTime(uintptr_t argument) {
    float dt = 0.0f;
    const uint32_t bits = static_cast<uint32_t>(argument);
    std::memcpy(&dt, &bits, sizeof dt);
    return dt;
}

}  // namespace

// Neither limit nor options is touched here, so values set from outside survive a reset. Money
// display needs both a passenger mission and a convoy value from the owner; otherwise the score is
// in points.
bool CDrivingPenaltyComponent::Reset() {
    CChallengeComponent::Reset();
    StopSound();
    partialRate = kPenaltyRate;
    offRoadRate = kPenaltyRate;
    penalty = 0.0f;
    leavingCharge = kPenaltyLeavingCharge;
    pending = 0.0f;
    messageTimer = 0.0f;
    messageToggle = 0;
    grew = false;
    soundPlaying = false;
    stepCounter = 0;
    displayMode = kPenaltyDisplayPoints;
    passengerValue = 0;
    if (owner->kind == kGameMechKindPassenger && owner->owner && owner->owner->GetConvoyValue(passengerValue)) {
        displayMode = kPenaltyDisplayMoney;
    }
    SetState(kPenaltyStateOnRoad);
    return true;
}

bool CDrivingPenaltyComponent::ShowHud() {
    if (CChallengeHud* hud = owner->GetHud()) {
        hud->SetClipVisible("/HUD/driving", true);
    }
    RefreshGauge();
    return true;
}

void CDrivingPenaltyComponent::Start() {
    CarState* car = owner->owner ? owner->owner->GetPlayerCarState() : nullptr;
    if (!car) {
        return;
    }
    // Any earlier registration is dropped first; registered twice, the callback would charge each
    // hit twice.
    Stop();
    car->SetCollisionCallback(&CDrivingPenaltyComponent::CollisionCallback, this);
    watchedCar = car;
}

// Works on the remembered car state, not the player's current one, so the registration is removed
// even after a change of car. A second call does nothing.
void CDrivingPenaltyComponent::Stop() {
    if (!watchedCar) {
        return;
    }
    // Whichever of the two slots holds it.
    while (watchedCar->HasCollisionCallback(&CDrivingPenaltyComponent::CollisionCallback, this)) {
        watchedCar->RemoveCollisionCallback(&CDrivingPenaltyComponent::CollisionCallback);
    }
    watchedCar = nullptr;
}

// 25 points of 100 give frame 250. A limit of 0 or less gives the last frame, which also avoids
// the division.
int32_t CDrivingPenaltyComponent::GaugeFrame(float points, float most) {
    if (most <= 0.0f) {
        return kPenaltyGaugeFrames;
    }
    const float frame = std::trunc(points / most * static_cast<float>(kPenaltyGaugeFrames));
    return frame < 0.0f ? 0 : frame > static_cast<float>(kPenaltyGaugeFrames) ? kPenaltyGaugeFrames
                                                                             : static_cast<int32_t>(frame);
}

// Rounding up keeps the score at 1 while any fraction is left: 99.5 of 100 shows 1, and 0 appears
// only once the limit is reached.
int32_t CDrivingPenaltyComponent::ScoreLeft(float points, float most) {
    return static_cast<int32_t>(std::ceil(most - points));
}

// In money mode the amount becomes a share of the convoy's value: 25 of a limit of 100 on a value
// of 20000 writes 5000, or -5000 when negative. In points mode a negative 9.6 writes -9, while the
// positive case ignores amount and uses penalty and limit directly. The HUD is not tested here, so
// callers must have checked it.
void CDrivingPenaltyComponent::WriteScore(const char* path, float amount, bool negative) {
    CChallengeHud* hud = owner->GetHud();
    char text[32];
    if (displayMode == kPenaltyDisplayMoney) {
        const float share = limit > 0.0f ? amount / limit : 0.0f;
        const float clamped = negative ? share : (share < 0.0f ? 0.0f : share > 1.0f ? 1.0f : share);
        const int32_t money = static_cast<int32_t>(static_cast<float>(passengerValue) * clamped);
        g_flashGroupedNumberFormat(text, sizeof text, negative ? -money : money);
    } else {
        std::snprintf(text, sizeof text, "%d",
                      negative ? -static_cast<int32_t>(std::trunc(amount)) : ScoreLeft(penalty, limit));
    }
    hud->SetText(path, text);
}

void CDrivingPenaltyComponent::RefreshGauge() {
    CChallengeHud* hud = owner->GetHud();
    if (!hud) {
        return;
    }
    hud->GotoClipFrame("/HUD/driving", GaugeFrame(penalty, limit));
    WriteScore("/:Score_driving", limit - penalty, false);
}

// The total may pass the limit here; the running step cuts it back.
void CDrivingPenaltyComponent::AddPenalty(float points) {
    if (points <= 0.0f) {
        return;
    }
    penalty += points;
    pending += points;
    grew = true;
    RefreshGauge();
}

CPenaltyCarReading CDrivingPenaltyComponent::ReadCar() const {
    CPenaltyCarReading reading;
    const CarState* car = owner->owner ? owner->owner->GetPlayerCarState() : nullptr;
    if (!car) {
        return reading;
    }
    reading.present = true;
    reading.wheelsOnRoad = car->phys.wheelsOnRoad;
    reading.wheelsOnGround = car->phys.wheelsInContact;
    reading.localisation = car->localisation.flags;
    reading.aiDriven = car->aiVehicle != nullptr;
    return reading;
}

// Returning 3 for four wheels down makes the caller see more wheels on the ground than on the
// road, which leads to the partial rate and not to the off-road state.
int32_t CDrivingPenaltyComponent::CountedWheelsOnRoad(const CPenaltyCarReading& car) {
    const uint32_t code = car.localisation & kCarLocalisationCodeMask;
    const bool onNetwork = code == 1 || code == 2 || (car.localisation & kLocalisationOffNetworkFlag) != 0;
    if (car.wheelsOnRoad == 4 && car.wheelsOnGround == 4 && !car.aiDriven && !onNetwork) {
        return 3;
    }
    return car.wheelsOnRoad;
}

// The test for no wheel on the ground comes first, because a jumping car also has no wheel on a
// road and would otherwise be charged for leaving it. Partly off, steps 1 to 4 are free and the
// fifth is the first to cost: at 0.02 s a step, 6 points a second add 0.12.
void CDrivingPenaltyComponent::StepOnRoad(float dt) {
    const CPenaltyCarReading car = ReadCar();
    if (!car.present) {
        stepCounter = 0;
        return;
    }
    const int32_t onRoad = CountedWheelsOnRoad(car);
    if (car.wheelsOnGround < 1) {
        stepCounter = 0;
    } else if (onRoad == 0) {
        SetState(kPenaltyStateOffRoad);
    } else if (car.wheelsOnGround > onRoad) {
        ++stepCounter;
        if (stepCounter > kPenaltyPartialGraceSteps) {
            AddPenalty(partialRate * dt);
        }
    }
}

// The charge precedes the return test, so the step that brings the car back is still paid for. One
// second off the road costs about 9 + 6 = 15 points with the leaving charge.
void CDrivingPenaltyComponent::StepOffRoad(float dt) {
    ++stepCounter;
    const CPenaltyCarReading car = ReadCar();
    if (!car.present || car.aiDriven) {
        return;
    }
    AddPenalty(offRoadRate * dt);
    // Uses the raw wheel count, not CountedWheelsOnRoad, so a paved surface off the network ends
    // this state and is then charged at the partial rate.
    if (car.wheelsOnGround == car.wheelsOnRoad) {  // every wheel on the ground is on a road surface
        SetState(kPenaltyStateOnRoad);
    }
}

bool CDrivingPenaltyComponent::StateProcess(int32_t state, uintptr_t argument, uint32_t event) {
    if (state == kPenaltyStateOnRoad) {
        if (event == kStateOnInit) {
            stepCounter = 0;
        } else if (event == kStateOnStep) {
            StepOnRoad(FrameTime(argument));
        }
        return true;
    }
    if (state == kPenaltyStateOffRoad) {
        if (event == kStateOnInit) {
            // The leaving charge hangs on entering the state, so it is taken once per departure
            // however long the car stays off.
            AddPenalty(leavingCharge);
        } else if (event == kStateOnStep) {
            StepOffRoad(FrameTime(argument));
        }
        return true;
    }
    return false;
}

// A null car is not free, so hits on walls and objects are charged, as are AI cars of kinds other
// than 3 and 6.
bool CDrivingPenaltyComponent::IsFreeCollision(const CarState* other) {
    if (!other) {
        return false;
    }
    if (other->p2pPlayer) {
        return true;
    }
    const CarAiLink* driver = other->aiVehicle;
    return driver && (driver->kind == 3 || driver->kind == 6);
}

void CDrivingPenaltyComponent::OnCollision(const CarState* other) {
    if (IsFreeCollision(other) || !(options & kPenaltyOptionCollisions)) {
        return;
    }
    // At 20 points a hit, five charged hits use up the default limit of 100.
    AddPenalty(kPenaltyCollision);
}

void CDrivingPenaltyComponent::CollisionCallback(int32_t, CarState* other, uint32_t, void* context) {
    if (context) {
        static_cast<CDrivingPenaltyComponent*>(context)->OnCollision(other);
    }
}

// The timer keeps running while the batch is under 1 point, so after a quiet spell the first full
// point shows at once. Steady driving off the road gives batches of about 6 points, one a second.
void CDrivingPenaltyComponent::UpdateMessages(float dt) {
    messageTimer += dt;
    if (std::fabs(pending) < 1.0f || messageTimer < kPenaltyMessagePeriod) {
        return;
    }
    messageTimer = 0.0f;
    if (outcome != kOutcomeFailed && owner->penaltyFeedback && limit > 0.0f) {
        // With a limit of 100, a penalty of 40 and a batch of 9, the feedback receives 0.6 and
        // 0.09.
        owner->penaltyFeedback->OnPenalty((limit - penalty) / limit, pending / limit);
    }
    CChallengeHud* hud = owner->GetHud();
    if (!hud) {
        return;
    }
    WriteScore("/:Score_driving_tmp", pending, true);
    // Messages alternate between two clips, so consecutive ones do not reopen the same clip.
    messageToggle = 1 - messageToggle;
    pending = 0.0f;
    hud->GotoClipLabel(messageToggle == 1 ? "/HUD/driving/msg_tmp_02" : "/HUD/driving/msg_tmp_01", "open", true);
}

// The flag grew covers the time since the previous call and is cleared at the end, so the loop
// stops on the first step that added nothing. It must run after the road watch to hear that step's
// charge.
void CDrivingPenaltyComponent::UpdateSound() {
    qvAudioSource* sound = owner->gaugeSound;
    if (!sound) {
        return;
    }
    if (grew && !soundPlaying) {
        sound->SetLooped(true);
        sound->Play(0.0f);
        soundPlaying = true;
    } else if (!grew) {
        StopSound();
    }
    grew = false;
}

void CDrivingPenaltyComponent::StopSound() {
    if (soundPlaying && owner->gaugeSound) {
        owner->gaugeSound->Stop(0.0f);
    }
    soundPlaying = false;
}

bool CDrivingPenaltyComponent::OnOwnerState(int32_t ownerState, uintptr_t argument, uint32_t event) {
    if (ownerState != kGameMechStateRunning) {
        return false;
    }
    if (event == kStateOnInit) {
        // Points from collisions between Start and the running state are dropped from the total
        // here.
        penalty = 0.0f;
    } else if (event == kStateOnStep) {
        // While the AI drives, nothing is charged by the road watch, but the sound is still
        // updated so that a loop already playing can stop.
        if (ReadCar().aiDriven) {
            UpdateSound();
            return true;
        }
        const float dt = FrameTime(argument);
        if (options & kPenaltyOptionWatchRoad) {
            StateProcess(GetState(), argument, kStateOnStep);
        }
        UpdateMessages(dt);
        UpdateSound();
        // Tested after the road watch, so that step's charges and earlier collisions all count.
        // Reaching the limit exactly already fails the run.
        if (penalty >= limit) {
            penalty = limit;
            RefreshGauge();  // the gauge shows the limit, not what passed it
            standing = 1;
            outcome = kOutcomeFailed;
            reason = kReasonEnded;
        } else {
            standing = 0;
        }
    } else if (event == kStateOnTerm) {
        // No further step will update the looping sound once the run ends, so it is stopped here.
        StopSound();
    }
    return false;
}

void CDrivingPenaltyComponent::PrintDebug() {
    qvDebugPrintLine(qvDebugGetLibrary(), "OFF_ROAD : State: %02d / Penalty:%.2f/%.2f", GetStanding(),
                     static_cast<double>(penalty), static_cast<double>(limit));
}
