#pragma once
// A vehicle as a networked game object: its centre, bounds and matrix are those of its chassis body as
// the vehicle's network state holds them. Registered with a session once the network engine exists.

#include "cars/NetworkedGameObject.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

class VehicleNetObject : public NetworkedGameObject {
public:
    explicit VehicleNetObject(qvPhysVehicle& owner) : vehicle(owner) {}
    void GetBoundingSphere(qvMathVec& centre, float& radius) const override {
        qvPhysVehicleNet::GetBounds(vehicle.net, centre, radius);
    }
    const qvMathVec& GetCentre() const { return qvPhysVehicleNet::GetCentre(vehicle.net); }
    void GetMatrix(qvMathMatrix& out) const { qvPhysVehicleNet::GetMatrix(vehicle.net, out); }
    // The chassis body linked (or none) and its pose taken.
    void Attach(RbBody* body) {
        qvPhysVehicleNet::AttachBody(vehicle.net, body);
        qvPhysVehicleNet::UpdateFromBody(vehicle.net);
    }
    void Update() { qvPhysVehicleNet::UpdateFromBody(vehicle.net); }

private:
    qvPhysVehicle& vehicle;
};
