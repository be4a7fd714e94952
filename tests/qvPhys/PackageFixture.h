/*
 * Describes one small package to the writer in an order the tests depend on: shapes and bodies,
 * then the links between them, then the rest data, and last the mechanism that refers to the
 * others by name. The entry indices that come back are kept in Package, so a test can find or
 * alter an entry later. The caller still has to call Write to get an image.
 */
#pragma once
// A small mechanism package made by the writer: a car body with a rim and a door, a fixed link and
// a breakable hinge, their init records, a trigger phantom and a free-standing crate.

#include <cstring>

#include "physpackwriter/PhysPackWriter.h"
#include "qvPhys/qvPhysFactory.h"

namespace fixture {

constexpr float kDoorThreshold = 50.0f;
constexpr uint32_t kBodyWord = 2 | 1u << 17 | 3u << 7;  // layer 2, group 1, instance 3

inline void Translation(float m[16], float x, float y, float z) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    memcpy(m, identity, sizeof identity);
}

struct Package {
    PhysPackWriter writer;
    uint32_t body = 0, rim = 0, door = 0, crate = 0, hinge = 0, fix = 0, trigger = 0, data = 0, car = 0;
};

inline void Build(Package& p) {
    PhysSystemWriter& s = p.writer.System();
    const float half[3] = {1.0f, 0.5f, 2.0f};
    const float doorHalf[3] = {0.1f, 0.5f, 0.5f};
    const uint32_t boxShape = s.AddBox(half, 0.05f);
    const uint32_t doorShape = s.AddBox(doorHalf, 0.0f);
    const uint32_t rimShape = s.AddSphere(0.3f);

    PhysSystemWriter::Body body;
    body.shape = boxShape;
    body.mass = 1000.0f;
    body.filterWord = kBodyWord;
    body.position[1] = 1.0f;
    body.properties.emplace_back(kPhysPropertyMechanism, 0);  // bound to its definition
    body.properties.emplace_back(kPhysPropertyGroups, 0xFFFFFF01);
    p.body = p.writer.AddBody("BODY", body);

    // Copying body keeps its filter word and its height of 1. The new property list drops
    // kPhysPropertyMechanism, so BODY alone points back at its mechanism.
    PhysSystemWriter::Body rim = body;
    rim.shape = rimShape;
    rim.mass = 20.0f;
    rim.position[0] = 1.2f;
    rim.properties = {{kPhysPropertyGroups, 0xFFFFFF01}};
    p.rim = p.writer.AddBody("RIM_FL", rim);

    PhysSystemWriter::Body door = body;
    door.shape = doorShape;
    door.mass = 30.0f;
    door.position[0] = -1.2f;
    door.properties = {{kPhysPropertyGroups, 0xFFFFFF02}};
    p.door = p.writer.AddBody("DOOR", door);

    PhysSystemWriter::Body crate;
    crate.shape = boxShape;
    crate.position[2] = 10.0f;
    p.crate = p.writer.AddBody("CRATE", crate);

    PhysSystemWriter::Constraint hinge;
    hinge.type = 1;
    // A constraint takes system body indices, not entry indices, so the entries are converted; the
    // two agree here just because the bodies were added first.
    hinge.bodyA = p.writer.SystemBodyOf(p.door);
    hinge.bodyB = p.writer.SystemBodyOf(p.body);
    // The pivots meet at world x -1.1: the door at -1.2 plus 0.1, the body at 0 minus 1.1.
    hinge.pivotA[0] = 0.1f;
    hinge.pivotB[0] = -1.1f;
    hinge.flags = 1;
    hinge.breakThreshold = kDoorThreshold;
    p.hinge = p.writer.AddConstraint("HINGE", hinge);

    PhysSystemWriter::Constraint fix;
    fix.type = 2;
    fix.bodyA = p.writer.SystemBodyOf(p.rim);
    fix.bodyB = p.writer.SystemBodyOf(p.body);
    p.fix = p.writer.AddConstraint("FIX", fix);

    PhysSystemWriter::Phantom trigger;
    trigger.filterWord = 4;
    p.trigger = p.writer.AddPhantom("TRIGGER", trigger);

    // One record for each item of the body list below, in the same order; the thresholds likewise
    // follow the constraint items, HINGE then FIX.
    std::vector<PhysPackWriter::BodyInit> inits(3);
    Translation(inits[0].matrix, 0, 1, 0);
    Translation(inits[1].matrix, 1.2f, 1, 0);
    Translation(inits[2].matrix, -1.2f, 1, 0);
    inits[0].mass = 1000.0f;
    inits[1].mass = 20.0f;
    inits[2].mass = 30.0f;
    const std::vector<float> thresholds = {kDoorThreshold, 0.0f};
    p.data = p.writer.AddData("CARDATA", inits, &thresholds);

    PhysPackWriter::NamedList bodies;
    bodies.items = {{"BODY", 0}, {"RIM_FL", 0}, {"DOOR", 0}};
    // The number in an alias is an item index, so CHASSIS and BODY both lead to item 0.
    bodies.aliases = {{"CHASSIS", 0}, {"BODY", 0}, {"RIM_FL", 1}, {"DOOR", 2}};
    PhysPackWriter::NamedList constraints;
    constraints.items = {{"HINGE", 1}, {"FIX", 0}};
    constraints.aliases = {{"HINGE", 0}, {"FIX", 1}};
    p.car = p.writer.AddMechanism("CAR", bodies, &constraints, "CARDATA");
}

}  // namespace fixture
