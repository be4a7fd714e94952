#pragma once
// qvAudioSpatializer: an adapter from one input channel to the five speakers that pans by direction:
// each Spatialize raises the gains toward the speakers facing the direction (the per-speaker maximum
// of every direction given since the gains were cleared).
//
// qvAudioCluster: a spatializer that plays one group of emitters: they are inputs of its "Cluster
// buffer", and it carries the group record the spatial grouping works on (seed, members, centroid).

#include "qvAudio/qvAudioAdapter.h"
#include "qvAudio/qvAudioBufferNode.h"
#include "qvMath/qvMathVec.h"

constexpr int32_t kAudioSpatialChannels = 5;  // FL FR RL RR C

class qvAudioSpatializer : public qvAudioAdapter {
public:
    qvAudioSpatializer();
    // A direction of no length gives input → every output gain 1.
    void Spatialize(const qvMathVec& direction, float spread, int32_t input);
};

// One emitter's entry in a pass of the grouping.
struct qvAudioGroupItem {
    qvMathVec position{0.0f, 0.0f, 0.0f, 0.0f};  // relative to the listener
    qvMathVec direction{0.0f, 0.0f, 0.0f, 0.0f};
    float distance = 0.0f;
    double logDistance = 0.0;  // of the distance, held at least at the listener threshold
    float extent = 0.0f;
    float weight = 0.0f;
    int32_t sourceIndex = 0;
    qvAudioGroupItem* next = nullptr;  // the group's member list
};

class qvAudioSource;

// log10 of a distance, taken as at least the listener threshold.
double qvAudioLogDistance(float distance);

class qvAudioCluster : public qvAudioSpatializer {
public:
    qvAudioCluster();
    ~qvAudioCluster() override;

    void Seed(const qvMathVec& position);
    float Metric(const qvAudioGroupItem& item) const;
    void Join(qvAudioGroupItem* item);
    // The weighted centre of the members becomes the seed; a group of no weight keeps its seed.
    void ComputeCentroid();
    float ComputeRadius() const;
    void ClearMembers();

    qvAudioBufferNode buffer{1};  // "Cluster buffer": the members are its inputs
    qvAudioGroupItem* members = nullptr;
    int32_t memberCount = 0;
    qvMathVec centre{0.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec direction{0.0f, 0.0f, 0.0f, 0.0f};
    float distance = 0.0f;
    float reciprocalDistance = 0.0f;
    double logDistance = 0.0;
    float totalWeight = 0.0f;
    qvMathVec currentPosition{0.0f, 0.0f, 0.0f, 0.0f};  // where it was spatialised last
    qvAudioSource** memberSlice = nullptr;               // its part of the grouping's member table
};
