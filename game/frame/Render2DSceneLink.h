#pragma once
// The render service's "2D" pass list, handed to the movie drawing above it: the render service passes
// the list when its library starts and null when it stops; the Flash service installs the sink that
// takes it. Without a sink the list is not handed on.

class qvRenderScene;

using Render2DSceneSink = void (*)(qvRenderScene* scene);

void SetRender2DSceneSink(Render2DSceneSink sink);
// Hands the list (or null) to the installed sink.
void Render2DSceneChanged(qvRenderScene* scene);
