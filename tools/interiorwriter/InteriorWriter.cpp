/*
 * Turns a line-based room description into a scenaric bank image. Parsing fills an
 * InteriorRoomSpec, and the build step turns that into records for the cameras, places, room,
 * weather and music, plus one object bank with the models of the room and its markers. Records
 * refer to each other by keys hashed from names that start with the room's name, so a name spelt
 * differently in two places breaks the link. The parser does not set the room's name; the caller
 * has to do that before building.
 */
#include "interiorwriter/InteriorWriter.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;
// Also the depth of the floor slab, which lies below y = 0.
constexpr float kWallThickness = 0.2f;
constexpr float kMarkerHalf = 0.05f;
constexpr uint32_t kFloorColour = 0xFF707478u;
constexpr uint32_t kWallColour = 0xFFD8D4CCu;
constexpr uint32_t kMarkerColour = 0xFF404040u;
constexpr uint32_t kLookAtKindCarView = 1;

// Bits 0, 1 and 2 of a corner's number pick the high x, y and z, so corner 5 is (hi x, lo y, hi
// z). There is one colour per vertex, so the colour count gives the index of the box's first
// corner and several boxes can share a mesh.
void AddBox(MeshDesc& mesh, const float (&lo)[3], const float (&hi)[3], uint32_t colour) {
    const uint32_t first = static_cast<uint32_t>(mesh.colours.size());
    for (int32_t i = 0; i < 8; ++i) {
        mesh.positions.insert(mesh.positions.end(),
                              {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
        mesh.colours.push_back(colour);
    }
    // Each row goes round its face's edge, which lets the diagonal from the first to the third
    // corner split it into two triangles. With both windings a box takes 6 * 4 * 3 = 72 indices.
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) {  // both windings: seen from inside the room as from outside
        mesh.indices.insert(mesh.indices.end(), {first + f[0], first + f[1], first + f[2], first + f[0], first + f[2],
                                                 first + f[3]});
        mesh.indices.insert(mesh.indices.end(), {first + f[0], first + f[2], first + f[1], first + f[0], first + f[3],
                                                 first + f[2]});
    }
}

// A model keyed by its name, drawn by a model instance of the same name through a one-element hierarchy.
void AddNamedModel(ObjectBankWriter& models, const std::string& name, const MeshDesc& mesh, float radius,
                   float height) {
    ObjectDesc object;
    object.key = qvRenderHashName(name.c_str());
    object.radius = radius;
    object.meshes.push_back(mesh);
    models.AddTemplatedObject(object);
    HierarchyElementDesc element{0, object.key, 0};
    // The height goes into the hierarchy element's matrix, so the mesh stays centred on its own
    // origin.
    element.matrix[13] = height;
    models.AddHierarchy(HierarchyDesc{object.key, {element}});
}

// The floor's top is at y = 0. The two walls across z run one thickness past the corners and the
// two across x fit between them, which closes the corners without overlap. A width of 24 puts the
// inner faces at x = -12 and 12, the outer ones at -12.2 and 12.2.
MeshDesc RoomMesh(const InteriorRoomSpec& room) {
    const float hx = room.size[0] * 0.5f;
    const float hz = room.size[1] * 0.5f;
    const float h = room.size[2];
    const float t = kWallThickness;
    MeshDesc mesh;
    AddBox(mesh, {-hx, -t, -hz}, {hx, 0.0f, hz}, kFloorColour);
    AddBox(mesh, {-hx - t, 0.0f, -hz - t}, {hx + t, h, -hz}, kWallColour);
    AddBox(mesh, {-hx - t, 0.0f, hz}, {hx + t, h, hz + t}, kWallColour);
    AddBox(mesh, {-hx - t, 0.0f, -hz}, {-hx, h, hz}, kWallColour);
    AddBox(mesh, {hx, 0.0f, -hz}, {hx + t, h, hz}, kWallColour);
    return mesh;
}

// Turned by the yaw about y, its z axis (where a camera looks) towards +x.
void Place(ScenaricObjectSpec& object, const float (&position)[3], float yawDegrees) {
    // A quaternion holds the sine and cosine of half the angle: a yaw of 90 gives (0, -0.7071, 0,
    // 0.7071).
    const float half = yawDegrees * kDegrees * 0.5f;
    object.quat[0] = 0.0f;
    object.quat[1] = -std::sin(half);
    object.quat[2] = 0.0f;
    object.quat[3] = std::cos(half);
    for (int i = 0; i < 3; ++i) {
        object.position[i] = position[i];
    }
}

// Records are appended as whole words, so a float travels as its bit pattern: 1.0 becomes
// 0x3F800000.
uint32_t FloatBits(float value) {
    uint32_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// `_CAM`: its two words after the entity's part.
ScenaricObjectSpec CameraObject(const std::string& name, uint32_t version, const float (&position)[3], float yaw,
                                uint32_t valueA, uint32_t valueB) {
    // What the two words mean depends on the caller: a view camera passes its field of view and
    // aspect, a look-at object its kind and radius.
    ByteBuffer record = EncodeEntityFields(version);
    AppendU32(record, valueA);
    AppendU32(record, valueB);
    ScenaricObjectSpec object = ScenaricNamedObject(name, ScenaricTypeCode("_CAM"), record);
    Place(object, position, yaw);
    return object;
}

// The source gives the field of view in degrees, the record holds radians: 60 becomes about
// 1.0472.
ScenaricObjectSpec ViewCamera(const std::string& name, uint32_t version, const InteriorCameraSpec& camera) {
    return CameraObject(name, version, camera.position, camera.yawDegrees, FloatBits(camera.fovDegrees * kDegrees),
                        FloatBits(camera.aspect));
}

// `SHDA` and `HODA`: two references, a count and the list.
ByteBuffer RoomRecord(uint32_t version, uint64_t first, uint64_t second, const std::vector<uint64_t>& list) {
    // After the entity's part come 8 + 8 + 4 bytes and 8 for each key, so a room with three places
    // takes 44. A place uses the same layout with an empty list.
    ByteBuffer record = EncodeEntityFields(version);
    AppendU64(record, first);
    AppendU64(record, second);
    AppendU32(record, static_cast<uint32_t>(list.size()));
    for (uint64_t key : list) {
        AppendU64(record, key);
    }
    return record;
}

// `WTHD` and `MUSD`: the text, its zero, padding to 4 bytes.
ByteBuffer TextRecord(uint32_t version, const std::string& text) {
    ByteBuffer record = EncodeEntityFields(version);
    record.insert(record.end(), text.begin(), text.end());
    record.push_back(0);
    // The size tested includes the entity's part, so it is the whole record that ends on a
    // multiple of 4.
    while (record.size() % 4 != 0) {
        record.push_back(0);
    }
    return record;
}

// Stops at the first word that is not a number; values read before it are already in `out`.
bool ReadFloats(std::istringstream& in, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        if (!(in >> out[i])) {
            return false;
        }
    }
    return true;
}

// The six numbers go through a local array, so a missing one leaves the camera as it was. The
// range test comes after the copy, so an out-of-range camera has already been stored when this
// returns false.
bool ReadCamera(std::istringstream& in, InteriorCameraSpec* camera) {
    float v[6] = {};
    if (!ReadFloats(in, v, 6)) {
        return false;
    }
    camera->position[0] = v[0];
    camera->position[1] = v[1];
    camera->position[2] = v[2];
    camera->yawDegrees = v[3];
    camera->fovDegrees = v[4];
    camera->aspect = v[5];
    return camera->fovDegrees > 0.0f && camera->fovDegrees < 180.0f && camera->aspect > 0.0f;
}

}  // namespace

// Works on the room as passed in: places and markers are appended, other statements overwrite, and
// what the text leaves out keeps its value. After a failure the statements before the bad line
// remain applied.
bool ParseInteriorRoom(const std::string& text, InteriorRoomSpec* room, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int32_t number = 0;
    // Returns false so that a caller can report and leave in one statement. The line number also
    // counts blank and comment lines.
    const auto fail = [&](const std::string& why) {
        if (error) {
            *error = "line " + std::to_string(number) + ": " + why;
        }
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // Without a '#', find returns npos and substr keeps the whole line.
        const size_t hash = line.find('#');
        std::istringstream in(line.substr(0, hash));
        std::string word;
        if (!(in >> word)) {
            continue;
        }
        if (word == "room") {
            if (!ReadFloats(in, room->size, 3) || room->size[0] <= 0.0f || room->size[1] <= 0.0f || room->size[2] <= 0.0f) {
                return fail("room WIDTH DEPTH HEIGHT, each above 0");
            }
        } else if (word == "weather" || word == "music") {
            std::string name;
            if (!(in >> name)) {
                return fail(word + " NAME");
            }
            (word == "weather" ? room->weather : room->music) = name;
        } else if (word == "camera") {
            if (!ReadCamera(in, &room->camera)) {
                return fail("camera X Y Z YAW FOV ASPECT, a field of view between 0 and 180, an aspect above 0");
            }
        } else if (word == "place") {
            InteriorPlaceSpec place;
            if (!ReadFloats(in, place.position, 3) || !(in >> place.yawDegrees)) {
                return fail("place X Y Z YAW");
            }
            // Until a lookat statement follows, the view centres on the place itself, with the
            // default radius.
            for (int i = 0; i < 3; ++i) {
                place.lookAt[i] = place.position[i];
            }
            room->places.push_back(place);
        } else if (word == "placecamera" || word == "lookat") {
            // Both statements change the last place read, so they must come after its place line.
            if (room->places.empty()) {
                return fail(word + " before any place");
            }
            InteriorPlaceSpec& place = room->places.back();
            if (word == "placecamera") {
                if (!ReadCamera(in, &place.camera)) {
                    return fail("placecamera X Y Z YAW FOV ASPECT");
                }
                place.hasCamera = true;
            } else if (!ReadFloats(in, place.lookAt, 3) || !(in >> place.lookAtRadius) || place.lookAtRadius <= 0.0f) {
                return fail("lookat X Y Z RADIUS, a radius above 0");
            }
        } else if (word == "marker") {
            InteriorMarkerSpec marker;
            if (!(in >> marker.name >> marker.height)) {
                return fail("marker NAME Y");
            }
            room->markers.push_back(marker);
        } else {
            return fail("unknown word \"" + word + "\"");
        }
    }
    return true;
}

// `image` must not be null. It is left untouched when the models fail, since it is passed on only
// in the last step.
bool BuildInteriorBank(const InteriorRoomSpec& room, ByteBuffer* image, std::string* error) {
    ScenaricBankWriter writer;
    writer.key = qvRenderHashName(room.name.c_str());
    const uint32_t version = writer.version;
    const std::string& n = room.name;

    writer.Add(ViewCamera(n + "_CAM", version, room.camera));
    std::vector<uint64_t> places;
    for (size_t i = 0; i < room.places.size(); ++i) {
        const InteriorPlaceSpec& place = room.places[i];
        const std::string index = std::to_string(i);
        // Stays 0 in the place's record when the place has no camera.
        uint64_t cameraKey = 0;
        if (place.hasCamera) {
            writer.Add(ViewCamera(n + "_PCAM" + index, version, place.camera));
            cameraKey = ScenaricNameKey(n + "_PCAM" + index);
        }
        // The look-at object: kind 1 (the centre of the car view) and the view's radius.
        writer.Add(CameraObject(n + "_LOOK" + index, version, place.lookAt, 0.0f, kLookAtKindCarView,
                                FloatBits(place.lookAtRadius)));
        ScenaricObjectSpec record = ScenaricNamedObject(
            n + "_PLACE" + index, ScenaricTypeCode("HODA"),
            RoomRecord(version, cameraKey, ScenaricNameKey(n + "_LOOK" + index), {}));
        Place(record, place.position, place.yawDegrees);
        writer.Add(record);
        // Kept in source order, which is the order of the room record's list.
        places.push_back(record.key);
    }
    // Built after the loop because it needs the keys of the places.
    ByteBuffer shop = RoomRecord(version, 0, ScenaricNameKey(n + "_CAM"), places);
    if (room.shopRecordBytes >= 0) {
        // The entity's part is kept in full and the count applies to what follows: 20 leaves the
        // two references and the list's count but no place keys.
        shop.resize(EncodeEntityFields(version).size() + static_cast<size_t>(room.shopRecordBytes));
    }
    writer.Add(ScenaricNamedObject(n + "_SHOP", ScenaricTypeCode("SHDA"), shop));
    if (!room.weather.empty()) {
        writer.Add(ScenaricNamedObject(n + "_WTHD", ScenaricTypeCode("WTHD"), TextRecord(version, room.weather)));
    }
    if (!room.music.empty()) {
        writer.Add(ScenaricNamedObject(n + "_MUSD", ScenaricTypeCode("MUSD"), TextRecord(version, room.music)));
    }

    ObjectBankWriter models;
    const std::string roomModel = n + "_ROOM";
    // Half the floor's diagonal plus the height, measured from the floor's centre. For 24 by 12 by
    // 5 that is 13.42 + 5 = 18.42, while the farthest outer wall corner is about 14.6 away.
    const float radius = std::sqrt(room.size[0] * room.size[0] + room.size[1] * room.size[1]) * 0.5f + room.size[2];
    AddNamedModel(models, roomModel, RoomMesh(room), radius, 0.0f);
    writer.AddModelInstance({roomModel, qvRenderHashName(roomModel.c_str()), 0});
    for (const InteriorMarkerSpec& marker : room.markers) {
        MeshDesc mesh;
        // A cube of 0.1 a side; the radius of 0.1 passed below exceeds its half diagonal of about
        // 0.087.
        AddBox(mesh, {-kMarkerHalf, -kMarkerHalf, -kMarkerHalf}, {kMarkerHalf, kMarkerHalf, kMarkerHalf}, kMarkerColour);
        AddNamedModel(models, marker.name, mesh, kMarkerHalf * 2.0f, marker.height);
        writer.AddModelInstance({marker.name, qvRenderHashName(marker.name.c_str()), 0});
    }
    ScenaricObjectBankSpec bank;
    bank.key = qvRenderHashName(roomModel.c_str());
    bank.image = models.Build();
    // An empty image is how the model writer's failure shows here.
    if (bank.image.empty()) {
        if (error) {
            *error = "the room's models are not consistent";
        }
        return false;
    }
    writer.AddObjectBank(bank);
    return writer.Build(*image, error);
}

InteriorRoomSpec SampleInteriorRoom(const std::string& name) {
    InteriorRoomSpec room;
    room.name = name;
    room.size[0] = 24.0f;
    room.size[1] = 12.0f;
    room.size[2] = 5.0f;
    room.weather = "Garage";
    room.music = "garage_loop";
    // Near the low x end, looking along +x down the room's length.
    room.camera = {{-10.0f, 2.0f, 0.0f}, 90.0f, 60.0f, 1.3333333f};
    for (int i = 0; i < 3; ++i) {
        InteriorPlaceSpec place;
        // Gives x = -7, 0 and 7, within the walls at -12 and 12. Each place's camera stands 3
        // units to the low x side.
        place.position[0] = -7.0f + 7.0f * static_cast<float>(i);
        place.position[2] = 1.0f;
        place.camera = {{place.position[0] - 3.0f, 1.6f, -4.5f}, 30.0f, 55.0f, 1.3333333f};
        place.hasCamera = true;
        place.lookAt[0] = place.position[0];
        place.lookAt[1] = 0.7f;
        place.lookAt[2] = place.position[2];
        place.lookAtRadius = 6.0f;
        room.places.push_back(place);
    }
    // The last marker, at -2, lies below the floor slab, whose underside is at -0.2.
    room.markers = {{"D_REFLECT", 0.0f}, {"CUBECAR", 1.0f}, {"CUBECARB", 1.0f}, {"D_OCEAN", -2.0f}};
    return room;
}
