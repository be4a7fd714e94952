#pragma once
// Lighting factors of the avatars, one set of six per place: in a convertible, in a closed car and
// out of a car. An avatar's model points at the set of where it is; the renderers read that set.

constexpr int kAvatarLightFactorCount = 6;

struct AvatarLightFactorSet {
    float factor[kAvatarLightFactorCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
};

struct AvatarLightFactors {
    AvatarLightFactorSet convertible;
    AvatarLightFactorSet inCar;
    AvatarLightFactorSet outOfCar;
};

inline AvatarLightFactors g_avatarLightFactors;
