#pragma once
// The chassis contact listener: the physics service installs one on its world; after each step it
// turns every new contact of a vehicle chassis into impact records, in that vehicle and, for a
// car-to-car contact, mirrored in the other one.

#include <cstdint>

#include "rigidbody/RigidBody.h"

class qvPhysVehicle;

class qvPhysVehicleContactListener : public RbContactListener, public RbContactFilter {
public:
    // Pairs touching in one step that the listener remembers to tell new contacts from lasting ones.
    static constexpr int32_t kPairCapacity = 256;

    // Called before each world step with the vehicles of the world: the pairs of the last step become
    // the old ones, each vehicle's impact records are cleared and its chassis velocity kept (the
    // listener hears of contacts after the solver has already pushed the bodies apart).
    void BeginStep(qvPhysVehicle* vehicles, int32_t count);
    void OnContact(RbWorldObject& a, RbWorldObject& b, const RbContactPoint& point) override;
    // New contact points of a chassis before the solver: the wheels' contacts go through
    // qvPhysVehicle::FilterWheelContacts.
    bool FilterContact(RbContactEdit& edit) override;
    // Forgets every pair (a world is cleared or rebuilt).
    void Clear();

    // The vehicle whose chassis body this is, or null.
    static qvPhysVehicle* VehicleOfChassis(const RbWorldObject& object);
    // Stamps impact records; counts every new contact.
    static inline uint32_t contactCounter = 0;

private:
    struct Pair {
        const RbWorldObject* first = nullptr;
        const RbWorldObject* second = nullptr;
    };
    static bool Contains(const Pair* pairs, int32_t count, const Pair& pair);
    Pair current[kPairCapacity];
    Pair previous[kPairCapacity];
    int32_t currentCount = 0;
    int32_t previousCount = 0;
    bool overflowLogged = false;
};

// The chassis' own collision listener (one for every chassis): marks new points with their
// material word (top bit: on a wheel sphere; low 15 bits: the other side's shape key), refuses road
// meshes' side contacts, and before the solver gives each point its friction and restitution and
// boosts the mass of vehicles that hit the world's objects or each other.
class qvPhysChassisListener : public RbCollisionListener {
public:
    static constexpr uint32_t kOnWheel = 0x8000;
    static constexpr uint32_t kShapeKeyMask = 0x7FFF;
    void ContactAdded(RbContactEvent& event) override;
    void ContactRemoved(const RbContactEvent&) override {}
    void ContactProcess(RbProcessEvent& event) override;
};
qvPhysChassisListener& qvPhysGetChassisListener();

// The overlap filter of a vehicle's query phantom: it keeps what the wheels may stand on, the bodies
// of kinds 1 to 5 (road sectors, world objects and flat grounds, road meshes, height fields, kind-5
// objects), and kind-7 bodies with a height-field shape while `acceptsKindSeven` is set; nothing
// else. The road sectors lie on a layer of their own that no other meets: the phantom sees them past
// the world's filter.
class qvPhysVehiclePhantomFilter : public RbOverlapFilter {
public:
    bool AcceptOverlap(const RbPhantom& phantom, const RbWorldObject& other) override;
    bool SeesPastWorldFilter(const RbPhantom& phantom, const RbWorldObject& other) const override;
    uint8_t acceptsKindSeven = 0;  // the phantom's flag byte, cleared when the phantom is made
};

// The overlap filter of a phantom that keeps vehicle chassis only (bodies on layer 2).
class qvPhysChassisPhantomFilter : public RbOverlapFilter {
public:
    bool AcceptOverlap(const RbPhantom& phantom, const RbWorldObject& other) override;
};
qvPhysChassisPhantomFilter& qvPhysGetChassisPhantomFilter();

// The world-touch listener of a motorbike's thrown rider, on the rider's own body: a new contact with
// the world's ground or objects (kinds 1 to 6) sets the vehicle's `touchedWorld`.
class qvPhysRiderListener : public RbCollisionListener {
public:
    // Registers on the body (one body at a time; an earlier one is left first).
    void Attach(qvPhysVehicle* owner, RbBody* rider);
    void Detach();
    void ContactAdded(RbContactEvent& event) override;
    void ContactRemoved(const RbContactEvent&) override {}
    void ContactProcess(RbProcessEvent&) override {}

    qvPhysVehicle* vehicle = nullptr;
    RbBody* body = nullptr;
};
