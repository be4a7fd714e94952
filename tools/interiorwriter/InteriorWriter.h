#pragma once
// The interior banks of the show rooms: a room of a floor and walls, the room record `SHDA` with the
// room's own camera `_CAM` and its car places `HODA` (each with a camera and a look-at object), the
// weather and music descriptions `WTHD` and `MUSD`, and the named model instances the rooms use as
// markers ("D_REFLECT", "CUBECAR", "CUBECARB", "D_OCEAN"). Written from a text source:
//
//   # a comment
//   room WIDTH DEPTH HEIGHT                   floor centred on the room's origin, walls around it
//   weather NAME                              the room's weather configuration
//   music NAME                                the room's music
//   camera X Y Z YAW FOV ASPECT               the room's own camera (angles in degrees; a yaw turns
//                                             the camera from +z towards +x)
//   place X Y Z YAW                           a car place, facing YAW ...
//   placecamera X Y Z YAW FOV ASPECT          ... the camera of the last place
//   lookat X Y Z RADIUS                       ... the centre and radius of the last place's car view
//   marker NAME Y                             a model instance at height Y
//
// Object names follow the bank's own name: "<bank>_SHOP", "<bank>_CAM", "<bank>_PLACE<n>",
// "<bank>_PCAM<n>", "<bank>_LOOK<n>", "<bank>_WTHD", "<bank>_MUSD".

#include <cstdint>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"

struct InteriorCameraSpec {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float yawDegrees = 0.0f;
    float fovDegrees = 60.0f;
    float aspect = 1.3333333f;
};

struct InteriorPlaceSpec {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float yawDegrees = 0.0f;
    InteriorCameraSpec camera;
    bool hasCamera = false;
    float lookAt[3] = {0.0f, 0.0f, 0.0f};
    float lookAtRadius = 6.0f;
};

struct InteriorMarkerSpec {
    std::string name;
    float height = 0.0f;
};

struct InteriorRoomSpec {
    std::string name;  // the bank's name, without folder or extension
    float size[3] = {20.0f, 20.0f, 5.0f};  // width (x), depth (z), height
    std::string weather;
    std::string music;
    InteriorCameraSpec camera;
    std::vector<InteriorPlaceSpec> places;
    std::vector<InteriorMarkerSpec> markers;
    // Testing only: the room record is cut to this many bytes after the entity's part (-1: whole).
    int32_t shopRecordBytes = -1;
};

// Reads a room source; false with the line and the reason in `error`.
bool ParseInteriorRoom(const std::string& text, InteriorRoomSpec* room, std::string* error);
// The interior bank's image; false with the reason in `error`.
bool BuildInteriorBank(const InteriorRoomSpec& room, ByteBuffer* image, std::string* error);
// The room most tests use: three places in a row, the four markers.
InteriorRoomSpec SampleInteriorRoom(const std::string& name);
