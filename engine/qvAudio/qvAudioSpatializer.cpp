#include "qvAudio/qvAudioSpatializer.h"

#include <cmath>

#include "qvAudio/qvAudioEmitter.h"
#include "qvAudio/qvAudioEngine.h"

namespace {

// The direction of a point closer than this to the listener is taken as (1, 1, 1) / √3.
qvMathVec UnitOrDiagonal(const qvMathVec& position, float length) {
    if (length > kAudioAtListener) {
        return qvMathVec3Scale(position, 1.0f / length);
    }
    const float third = 0.57735027f;
    return {third, third, third, 0.0f};
}

float Length3(const qvMathVec& v) { return std::sqrt(qvMathVec3DotScalar(v, v)); }

}  // namespace

double qvAudioLogDistance(float distance) {
    return std::log10(distance > kAudioAtListener ? static_cast<double>(distance) : kAudioAtListener);
}

qvAudioSpatializer::qvAudioSpatializer() : qvAudioAdapter(1, kAudioSpatialChannels) { SetName("Spatializer"); }

void qvAudioSpatializer::Spatialize(const qvMathVec& direction, float spread, int32_t input) {
    if (input < 0 || input >= inputChannels || input >= kAudioMaxChannels) {
        return;
    }
    const int32_t outs = outputChannels < kAudioSpeakerCount ? outputChannels : kAudioSpeakerCount;
    const float length = Length3(direction);
    if (!(length > 0.0f)) {
        for (int32_t o = 0; o < outs; ++o) {
            gains[o][input] = 1.0f;
        }
        return;
    }
    const qvMathVec n = qvMathVec3Scale(direction, 1.0f / length);
    const float w = (1.0f - std::fabs(n.y)) * spread;
    const qvMathVec* speakers = qvAudioGetEngine().speakerDirections;
    for (int32_t o = 0; o < outs; ++o) {
        const float gain = (qvMathVec3DotScalar(n, speakers[o]) - 1.0f) * w + 1.0f;
        if (gain > gains[o][input]) {
            gains[o][input] = gain;
        }
    }
}

qvAudioCluster::qvAudioCluster() {
    SetName("Cluster");
    buffer.SetName("Cluster buffer");
    AddInput(this, &buffer);
}

qvAudioCluster::~qvAudioCluster() { RemoveAllInputs(this); }

void qvAudioCluster::Seed(const qvMathVec& position) {
    centre = position;
    distance = Length3(position);
    const float clamped = distance > kAudioAtListener ? distance : kAudioAtListener;
    reciprocalDistance = 1.0f / clamped;
    logDistance = qvAudioLogDistance(distance);
    direction = UnitOrDiagonal(position, distance);
}

// Distances below the listener threshold count as the threshold, so a point at the listener has a
// finite metric and a group there a direction. The terms are formed so that an item at the seed's own
// place measures exactly 0: the log of the distance ratio as a difference of logs (kept with the item
// and the seed), and 1 - a.b as |a - b|^2 / 2 (equal for unit vectors).
float qvAudioCluster::Metric(const qvAudioGroupItem& item) const {
    const double dx = static_cast<double>(item.direction.x) - direction.x;
    const double dy = static_cast<double>(item.direction.y) - direction.y;
    const double dz = static_cast<double>(item.direction.z) - direction.z;
    const double apart = 0.5 * (dx * dx + dy * dy + dz * dz);
    return static_cast<float>(item.weight * (0.5 * std::fabs(item.logDistance - logDistance) + apart));
}

void qvAudioCluster::Join(qvAudioGroupItem* item) {
    item->next = members;
    members = item;
    ++memberCount;
}

void qvAudioCluster::ClearMembers() {
    members = nullptr;
    memberCount = 0;
}

void qvAudioCluster::ComputeCentroid() {
    qvMathVec sum{0.0f, 0.0f, 0.0f, 0.0f};
    float weights = 0.0f;
    for (const qvAudioGroupItem* item = members; item; item = item->next) {
        sum = qvMathVec3Add(sum, qvMathVec3Scale(item->position, item->weight));
        weights += item->weight;
    }
    totalWeight = weights;
    if (weights > 0.0f) {
        Seed(qvMathVec3Scale(sum, 1.0f / weights));
    }
}

float qvAudioCluster::ComputeRadius() const {
    float largest = 0.0f;
    for (const qvAudioGroupItem* item = members; item; item = item->next) {
        const qvMathVec d = qvMathVec3Sub(item->position, centre);
        const float reach = qvMathVec3DotScalar(d, d) + item->extent * item->extent;
        largest = reach > largest ? reach : largest;
    }
    return std::sqrt(largest);
}
