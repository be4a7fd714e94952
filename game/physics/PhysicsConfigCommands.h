#pragma once
// The physics service's configuration commands: the physics thread, the remote debugger, the debug
// information and the full-visibility limits.

class GConfigCommandTable;

void RegisterPhysicsCommands(GConfigCommandTable& table);
