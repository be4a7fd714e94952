/*
 * Builds one vehicle's package by feeding shapes, then bodies, then an optional joint to a
 * PhysPackWriter. Shapes go in first because bodies refer to them by index, and the joint goes
 * last because it needs the bodies' system indices.
 */
#include "physpackwriter/VehiclePackageWriter.h"

#include <cstring>

namespace {

void Translation(float m[16], const float at[3]) {
    // The offset sits in elements 12 to 14.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at[0], at[1], at[2], 1};
    std::memcpy(m, identity, sizeof identity);
}

}  // namespace

PhysBytes WriteVehiclePackage(const VehiclePackageSpec& spec) {
    PhysPackWriter writer;
    PhysSystemWriter& s = writer.System();
    std::vector<std::pair<uint32_t, uint32_t>> children;
    for (const VehiclePackageSpec::Box& box : spec.boxes) {
        float m[16];
        Translation(m, box.centre);
        children.emplace_back(s.AddTransform(s.AddBox(box.half, 0.05f), m), box.word);
    }
    // Added even without the body, so the rims' shape index stays the same: two boxes with their
    // transforms take 0 to 3, the list 4 and the sphere 5.
    const uint32_t list = s.AddList(children);
    const uint32_t rimShape = s.AddSphere(spec.rimRadius);

    uint32_t body = 0;
    if (spec.withBody) {
        PhysSystemWriter::Body b;
        b.shape = list;
        b.mass = spec.bodyMass;
        std::memcpy(b.position, spec.bodyPosition, sizeof b.position);
        b.filterWord = spec.bodyWord;
        body = writer.AddBody("BODY", b);
    }
    uint32_t firstRim = 0;
    for (int i = 0; i < 4; ++i) {
        PhysSystemWriter::Body r;
        r.shape = rimShape;
        r.mass = spec.rimMass;
        std::memcpy(r.position, spec.rimPositions[i], sizeof r.position);
        const uint32_t entry = writer.AddBody(spec.rimNames[i], r);
        if (i == 0) {
            firstRim = entry;
        }
    }
    // Without the body, its entry index would still be 0, which is then the first rim's.
    if (spec.withHitch && spec.withBody) {
        PhysSystemWriter::Constraint c;
        c.type = spec.hitchType;
        c.bodyA = writer.SystemBodyOf(body);
        c.bodyB = writer.SystemBodyOf(firstRim);
        std::memcpy(c.pivotA, spec.hitchPivot, sizeof c.pivotA);
        writer.AddConstraint("REMORK_0", c);
    }
    return writer.Write();
}
