#pragma once
// The plan of traffic and police cars: a ring of legs, each a whole road driven away from a junction,
// the next one chosen at each junction among the exits the arrival lanes allow, weighted by their lanes,
// the zone's traffic density and, but for the police, how often the car's model drives there.

#include <cstdint>

#include "ai/CAiComponent.h"

struct AiPlanLeg {
    CRoadPos from;
    CRoadPos to;
};

constexpr int32_t kAiTrafficPlanLegs = 2;  // a traffic car's ring
constexpr int32_t kAiOtherPlanLegs = 32;   // any other kind's

// An exit a traffic plan may take at a junction: the lanes leaving by it, and its traffic zone's density
// (cars a lane-kilometre) and frequency of the car's model.
struct AiPlanExitChoice {
    float lanes = 0.0f;
    float density = 0.0f;
    float frequency = 0.0f;
};

// The exits' weights: their lanes, shared out by the model's frequencies (not for the police, nor when the
// model drives in none of the exits' zones), times the zones' densities unless they are all 0 or dense
// traffic serves every zone.
void AiPlanExitWeights(const AiPlanExitChoice* exits, int32_t count, bool police, bool denseTraffic, float* weights);

class CAiPlanTraffic : public CAiPlan {
public:
    ~CAiPlanTraffic() override { Stop(); }

    // The ring (2 legs for traffic, 32 otherwise); from the vehicle's start road position the first
    // leg runs to its road's end (held the police's capture distance before a junction offering no
    // other unlocked road), then the ring is filled.
    void Start(CAiVehicle* vehicle) override;
    void Reset(bool full) override;
    void Stop() override;  // the ring goes
    // The plan stream: the current and the next leg, four road positions (empty ones where a leg is
    // missing). Reading resets the ring to the legs read; a leg with an end that reads as empty (an
    // unknown road, part or segment) is left out.
    void Write(qvStore* stream) override;
    void Read(qvStore* stream) override;
    bool GetCurrentLeg(CRoadPos& from, CRoadPos& to) override;
    bool GetNextLeg(CRoadPos& from, CRoadPos& to) override;
    int32_t GetLegCount() override { return count; }
    bool GetLeg(int32_t which, CRoadPos& from, CRoadPos& to) override;
    void AdvanceLeg() override;
    // The next leg leaves by the exit whose road has that id, at the junction the current leg ends at.
    void RedirectNextLeg(int32_t road) override;
    // The leg after one ending at p: false (empty outs) without a junction there or a usable exit.
    virtual bool ChooseNextLeg(const CRoadPos& p, CRoadPos& from, CRoadPos& to);

    // Pushes a leg while there is room; false when full or without a ring.
    bool Push(const CRoadPos& from, const CRoadPos& to);
    void FillRing();
    int32_t GetCapacity() const { return capacity; }

private:
    const AiPlanLeg& Leg(int32_t i) const { return legs[(readIndex + 1 + i) % capacity]; }
    void Resize(int32_t legCount);

    int32_t capacity = 0;
    int32_t count = 0;
    int32_t readIndex = -1;
    int32_t writeIndex = 0;
    AiPlanLeg* legs = nullptr;
};
