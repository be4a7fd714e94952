#include "ai/CAiPoliceBehavior.h"

#include "ai/AiCopMng.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"

bool CAiPoliceBehavior::WitnessOffence(CarState* car, float now) {
    const CarPoliceSettings& p = GetCarPoliceSettings();
    if (!car || !p.witnessedOffence) {
        return false;
    }
    CarInfringement& record = car->infringement;
    if (!(now - record.offenceTime < p.WitnessedOffenceTime)) {
        return false;
    }
    const bool wasWanted = record.GetLevel() >= p.InfLimit;
    record.values[kOffenceWitnessed] = p.WitnessedOffenceValue;
    record.offenceTime = 0.0f;
    GetAiCopMng().Say(kCopRadioWitnessed);
    if (!wasWanted && record.GetLevel() >= p.InfLimit) {
        record.frozenUntil = now + record.frozenExtension + p.PoliceSearchMinTime;
        record.frozenExtension += p.PoliceSearchMinTimeStep;
    }
    return true;
}
