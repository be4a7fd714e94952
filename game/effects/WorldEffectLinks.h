#pragma once
// Gives the world's hooks to the shadow manager, the reflection and the background of the effects: a
// shadow caster goes to the current shadow-caster sink, a reflected instance to the current reflection's
// scene, the tuned 3-D cloud colour to the current background's current set, a sector's model just
// installed to the current ocean (its water materials); and the car-state update's shadow notice to the
// current shadow manager.

void InstallWorldEffectHooks();
