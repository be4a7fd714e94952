#pragma once
// Reflection: the reflection manager; null while planar reflections are not drawn. Models post what
// the reflection shows into its reflected scene.
// Only the reflected scene is kept so far; drawing it comes with the reflection renderer.

class qvRenderScene;

class Reflection {
public:
    qvRenderScene* reflectedScene = nullptr;
};

inline Reflection* g_reflection = nullptr;
