#pragma once
// Gives the world's hooks to the shadow manager and the reflection of the effects: a shadow caster
// goes to the current shadow-caster sink, a reflected instance to the current reflection's scene; and the
// car-state update's shadow notice to the current shadow manager.

void InstallWorldEffectHooks();
