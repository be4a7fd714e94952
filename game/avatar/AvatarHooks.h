#pragma once
// The avatar service's calls to the layers above it, installed by the application: the scenaric banks
// of the face modifiers and of the low-detail pose, and the player's configuration in the player data.
// Uninstalled, the service has no face modifiers, keeps its low-detail poses at rest, dresses the player
// in its male default and hears no environment-map event.

#include <cstdint>

class AvatarConfiguration;
struct AnmSetEntry;

struct AvatarHooks {
    // Loads the scenaric bank "facemodifset" of "Scenarics\Avatars" and answers its first object, the
    // face-modifier animation set; null when the bank or the object is missing.
    const void* (*loadFaceModifierSet)() = nullptr;
    void (*unloadFaceModifierSet)() = nullptr;
    // Loads the scenaric bank "lod_bod_anim" of "Scenarics\Avatars" and answers the animation of entry 1
    // of its animation set "LOD_pose": the clip's bytes (kept until the unload) and their count; null
    // when the bank, the set, the entry or the animation is missing.
    const uint8_t* (*loadLodPoseAnimation)(uint32_t* size) = nullptr;
    void (*unloadLodPoseAnimation)() = nullptr;
    // The first entry of that id of an animation set; null when none.
    const AnmSetEntry* (*findAnimation)(const void* set, uint32_t id) = nullptr;
    // The player's configuration; null without player data.
    AvatarConfiguration* (*playerConfiguration)() = nullptr;
    // The environment maps' listener list: the service's listener appended at Init, removed at Term.
    // The listener answers every event with true; event 1 (the maps were made again) reinstalls the
    // installed models.
    void (*addEnvironmentMapListener)(bool (*listener)(int32_t event)) = nullptr;
    void (*removeEnvironmentMapListener)(bool (*listener)(int32_t event)) = nullptr;
};

void SetAvatarHooks(const AvatarHooks& hooks);
const AvatarHooks& GetAvatarHooks();
