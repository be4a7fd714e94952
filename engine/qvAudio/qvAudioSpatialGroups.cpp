/*
 * Splits listener-relative positions into groups by direction and log distance, then lists the
 * sources of the groups in one flat table. The calls run in the order Clear, AddItem for each
 * source, Build, FillMemberTable, since each relies on what the one before left. The groups are
 * linked lists threaded through the items array itself, so they hold only until the next Clear.
 * FindFreeCluster stands apart: it compares where clusters were last placed, not the groups.
 */
#include "qvAudio/qvAudioSpatialGroups.h"

#include <cmath>

namespace {

constexpr float kNoMetric = 1e10f;
constexpr float kLargestFloat = 3.4028235e38f;

}  // namespace

qvAudioSpatialGroups::qvAudioSpatialGroups() { Clear(); }

// Each cluster keeps its currentPosition, which FindFreeCluster compares in the next pass. The
// group count drops to 0, so anything that loops over the old groups must run first.
void qvAudioSpatialGroups::Clear() {
    itemCount = 0;
    groupCount = 0;
    for (qvAudioCluster& cluster : clusters) {
        cluster.ClearMembers();
    }
}

void qvAudioSpatialGroups::AddItem(const qvMathVec& position, qvAudioSource* source, float extent, float weight) {
    if (itemCount >= kAudioGroupItems) {
        return;
    }
    qvAudioGroupItem& item = items[itemCount];
    item.position = {position.x, position.y, position.z, 0.0f};
    item.extent = extent;
    item.weight = weight;
    item.sourceIndex = itemCount;
    item.distance = std::sqrt(qvMathVec3DotScalar(item.position, item.position));
    item.logDistance = qvAudioLogDistance(item.distance);
    if (item.distance > 0.0f) {
        item.direction = qvMathVec3Scale(item.position, 1.0f / item.distance);
    } else {
        // Avoids a division by zero and matches the diagonal Seed falls back to, so items exactly
        // at the listener measure 0 from each other.
        const float third = 0.57735027f;
        item.direction = {third, third, third, 0.0f};
    }
    item.next = nullptr;
    sourceTable[itemCount] = source;
    ++itemCount;
}

int32_t qvAudioSpatialGroups::Build(float threshold) {
    if (itemCount == 0) {
        return 0;
    }
    bool seeded[kAudioGroupItems] = {};
    seeded[0] = true;
    // This seeds cluster 0 without emptying its list, so Clear must have run since the last Build:
    // joining an item twice would close the list into a loop.
    clusters[0].Seed(items[0].position);
    if (wantedGroupCount < 1) {
        wantedGroupCount = kAudioClusters;
    }
    const int32_t wanted = wantedGroupCount < kAudioClusters ? wantedGroupCount : kAudioClusters;
    int32_t n = 1;
    while (n < wanted) {
        // Example with threshold 0.05, weight 1 and items straight ahead at distances 1, 10 and 9:
        // item 0 is the first seed, item 1 measures 0.5 * log10(10) = 0.5 and becomes the second.
        // Item 2 is then only about 0.023 from item 1, so seeding stops at two groups.
        float best = threshold;
        int32_t chosen = -1;
        for (int32_t i = 0; i < itemCount; ++i) {
            if (seeded[i]) {
                continue;
            }
            float least = kNoMetric;
            for (int32_t g = 0; g < n; ++g) {
                const float m = clusters[g].Metric(items[i]);
                least = m < least ? m : least;
            }
            if (least > best) {
                best = least;
                chosen = i;
            }
        }
        if (chosen < 0) {
            break;
        }
        seeded[chosen] = true;
        clusters[n].ClearMembers();
        clusters[n].Seed(items[chosen].position);
        ++n;
    }
    groupCount = n;
    for (int32_t i = 0; i < itemCount; ++i) {
        int32_t group = 0;
        // A single group takes every item unmeasured. With more, a tie goes to the lower group
        // index.
        if (n > 1) {
            float least = kNoMetric;
            group = -1;
            for (int32_t g = 0; g < n; ++g) {
                const float m = clusters[g].Metric(items[i]);
                if (m < least) {
                    least = m;
                    group = g;
                }
            }
        }
        // An item with no finite metric to any group (weight or distance not a number) joins none.
        if (group >= 0) {
            clusters[group].Join(&items[i]);
        }
    }
    // Centroids wait until all items have joined, because ComputeCentroid moves the seed that
    // Metric measures from.
    for (int32_t g = 0; g < n; ++g) {
        clusters[g].ComputeCentroid();
    }
    return n;
}

void qvAudioSpatialGroups::FillMemberTable() {
    int32_t next = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        qvAudioCluster& cluster = clusters[g];
        cluster.memberSlice = memberTable + next;
        // Join pushes at the front, so a slice lists its members in reverse order of joining.
        for (const qvAudioGroupItem* item = cluster.members; item && next < kAudioGroupItems; item = item->next) {
            memberTable[next++] = sourceTable[item->sourceIndex];
        }
    }
}

qvAudioCluster* qvAudioSpatialGroups::FindFreeCluster(qvAudioCluster* first, int32_t n, const qvMathVec& point) {
    qvAudioCluster* found = nullptr;
    float least = kLargestFloat;
    for (int32_t k = 0; k < n; ++k) {
        qvAudioCluster& cluster = first[k];
        // A cluster given to an earlier group already has a parent, which keeps it from being
        // handed out twice. The result is null when no cluster is free.
        if (cluster.GetParent()) {
            continue;
        }
        const qvMathVec d = qvMathVec3Sub(cluster.currentPosition, point);
        const float distanceSq = qvMathVec3DotScalar(d, d);
        if (distanceSq < least) {
            least = distanceSq;
            found = &cluster;
        }
    }
    return found;
}
