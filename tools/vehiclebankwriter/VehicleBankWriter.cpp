/*
 * Builds whole vehicle banks in memory: car and bike bodies, rims, interiors and traffic vehicles.
 * Each bank function turns its arguments into texture, material, object, geometry, collision and
 * physics data, hands them to a VehicleBankWriter, and calls Build, which makes the entries,
 * enciphers the torque points and checks the slot's size. Nodes are made in two steps, an object
 * under a name and a hierarchy element under the same name, and only the hash of that name joins
 * them. Hierarchies are flat lists in depth-first order, where a node's descendants follow it
 * directly and are counted in it, so the order of the push_back calls is part of the result.
 * Failure is reported as false or an empty buffer.
 */
#include "vehiclebankwriter/VehicleBankWriter.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cars/DisplayVehicleResource.h"
#include "data/GSFile.h"
#include "physpackwriter/VehiclePackageWriter.h"
#include "qvFile/qvXtea.h"
#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

// The enciphered tables' first block is drawn from a fixed seed: the same sources give the same bytes.
constexpr uint32_t kTableCipherSeed = 1;

// Writes the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void PutLE32(ByteBuffer& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The caller passes the hash of the name it gives the bank entry; materials find a texture by that
// same hash.
ByteBuffer Texture(uint64_t key, uint32_t argb = 0xFF808080u) {
    TexturePixels pixels;
    pixels.width = pixels.height = 4;
    pixels.argb.assign(16, argb);
    TextureImageDesc desc;
    desc.key = key;
    desc.format = 1;
    std::string error;
    return TextureBuildImage({pixels}, desc, &error);
}

// Gives a flat square in the plane y = 0, from -half to half in x and z, as two triangles sharing
// the diagonal from corner 0 to corner 2. Callers count on exactly four vertices when they assign
// four colours or four texture coordinates.
MeshDesc Box(float half) {
    MeshDesc mesh;
    mesh.positions = {-half, 0, -half, half, 0, -half, half, 0, half, -half, 0, half};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

constexpr uint64_t kPlainFamily = 0x183157B81C6C7357ull;

// A named material of one parameter block carrying every parameter the display models write, so that
// each write can be read back.
MaterialDesc NamedMaterial(const char* name, uint64_t family, uint64_t texture) {
    // The material gets one layer with one slot, and TrafficMaterial relies on that first layer
    // being there when it replaces the slots. The key is the hash of the name, so whoever renames
    // a material must renew the key as well.
    MaterialDesc m;
    m.name = name;
    m.key = qvRenderHashName(name);
    m.family = family;
    MaterialSlotDesc slot;
    slot.texture = texture;
    m.layers.push_back({slot});
    // Each parameter is present from the start with 16 zero bytes.
    for (uint32_t id : {27u, 62u, 78u, 122u, 123u, 124u, 213u, 216u}) {
        MaterialParameterDesc p;
        p.identifier = id;
        p.data.assign(16, 0);
        m.parameters.push_back(p);
    }
    return m;
}

// The reflection key's place among a material's shader keys (block bytes 16..63).
constexpr size_t kReflectionOption = 28 - 16;
constexpr size_t kDepthWriteState = 1;  // among the material's states
constexpr uint8_t kDepthWriteOff = 2;   // the depth-write index that writes none (0 and 1 write)

// Glass: drawn over what lies behind it by its vertices' alpha, leaving the depth to what it shows.
MaterialDesc SeeThrough(MaterialDesc m) {
    m.blend = {5, 6, 1};  // source alpha over the picture
    m.states[kDepthWriteState] = kDepthWriteOff;
    return m;
}

// A material of a reflecting family that shows the cube maps.
MaterialDesc Reflecting(MaterialDesc m) {
    // The shader keys start at block byte 16, so the key at block byte 28 is entry 12 of the
    // options.
    m.options[kReflectionOption] = 1;
    return m;
}

// Gives the six materials shared by bodies and parts, and 14 more for a body. Only "PAINT" names a
// texture here; it is found by the hash of paintTexture, so that must be the very name under which
// the texture's key was made.
std::vector<MaterialDesc> DisplayMaterials(bool body, const char* paintTexture) {
    const uint64_t paint = 0xB39C35015789E65Cull, paintN = 0xCAB12190A00D5C4Eull, plain = kPlainFamily,
                   plainN = 0xC288DFC455AE5EF8ull, trim = 0xABCDEFFEDCBAABCDull, satin = 0x213157B8BC6C7363ull,
                   glass = 0xDDDDDDDD1C6C7357ull, flare = 0xFCDAA96BDEADBEEFull;
    const uint64_t texture = qvRenderHashName(paintTexture);
    std::vector<MaterialDesc> list = {Reflecting(NamedMaterial("PAINT", paint, texture)),
                                      Reflecting(NamedMaterial("C1", plain, 0)),
                                      Reflecting(NamedMaterial("C2", plainN, 0)), NamedMaterial("MAT_SEAT", trim, 0),
                                      NamedMaterial("C1_SAT", satin, 0), SeeThrough(NamedMaterial("GLASS", glass, 0))};
    if (body) {
        for (const auto& [name, family] : std::vector<std::pair<const char*, uint64_t>>{
                 {"PAINT2", paintN}, {"P_DOOR", paintN}, {"C1_LR", plain}, {"C2_LR", plain},
                 {"LGT_RL", plain}, {"LGT_FL", plain}, {"LGT_FR", plain}, {"LGT_RR", plain}, {"LGT_L", plain},
                 {"LGT_R", plain}, {"P_FL", plain}, {"P_FR", plain}, {"P_RR", plain}, {"FLARE", flare}}) {
            MaterialDesc m = NamedMaterial(name, family, 0);
            // Among these extra materials only the ones of the paintN family show the cube maps.
            // The family alone does not decide it for the whole list: "C1" reflects while "C1_LR",
            // of the same family, does not.
            list.push_back(family == paintN ? Reflecting(m) : m);
        }
    }
    return list;
}

}  // namespace

std::vector<uint8_t> DisplayMaterialsImage(bool body, std::string* error, const char* paintTexture) {
    return MaterialBuildImage(DisplayMaterials(body, paintTexture), error);
}

// A result of 0 means that the slot has no limit, and VehicleBankFitsSlot reads it that way.
uint32_t VehicleBankSlotCapacity(VehicleBankSlot slot) {
    switch (slot) {
        case VehicleBankSlot::rim: return kVehicleBankRimCapacity;
        case VehicleBankSlot::interior: return kVehicleBankInteriorCapacity;
        case VehicleBankSlot::unchecked: break;
    }
    return 0;
}

bool VehicleBankFitsSlot(size_t size, VehicleBankSlot slot, std::string* error) {
    // The comparison below is strict and done in 64 bits, so the sum cannot wrap where size_t is
    // narrower. With a capacity of 1000 and a slack of 100, a bank of 899 bytes fits and one of
    // 900 does not.
    const uint32_t capacity = VehicleBankSlotCapacity(slot);
    // The file service takes a caller's buffer only when it is larger than the file and its slack.
    if (capacity == 0 || uint64_t{size} + kFileLoadSlack < capacity) {
        return true;
    }
    if (error) {
        *error = std::string("the ") + (slot == VehicleBankSlot::rim ? "rim" : "interior") + " bank takes " +
                 std::to_string(size) + " bytes: more than its slot of " + std::to_string(capacity) + " less " +
                 std::to_string(kFileLoadSlack);
    }
    return false;
}

void VehicleBankWriter::AddTexture(const std::string& name, const ByteBuffer& image) { textures.push_back({name, image}); }
void VehicleBankWriter::AddTexAnim(const std::string& name, const ByteBuffer& image) { texAnims.push_back({name, image}); }

namespace {

ByteBuffer PhysicsPlain(const std::vector<float>& torquePoints) {
    ByteBuffer plain;
    // The points are a flat list of pairs, and the leading number counts pairs, not floats: eight
    // values give a count of 4. The list should therefore hold whole pairs.
    PutLE32(plain, static_cast<uint32_t>(torquePoints.size() / 2));
    for (float v : torquePoints) {
        uint32_t bits;
        // The float's bits are copied rather than read through a cast pointer, which the
        // language's aliasing rules forbid.
        std::memcpy(&bits, &v, sizeof bits);
        PutLE32(plain, bits);
    }
    return plain;
}

}  // namespace

ByteBuffer VehicleBankWriter::EncipherPhysics(const std::vector<float>& torquePoints, const uint8_t* initialBlock) {
    // The chained layout: the initial block, then each plain block xor the block before, enciphered.
    ByteBuffer plain = PhysicsPlain(torquePoints);
    // Rounds the length up to whole blocks and fills the rest with zeros. Four pairs take 4 + 32 =
    // 36 bytes, which become 40 with XTEA's blocks of 8 bytes; the result is 48 bytes long, as the
    // initial block stands in front.
    plain.resize((plain.size() + kXteaBlockSize - 1) / kXteaBlockSize * kXteaBlockSize, 0);
    ByteBuffer out(initialBlock, initialBlock + kXteaBlockSize);
    for (size_t at = 0; at < plain.size(); at += kXteaBlockSize) {
        uint8_t block[kXteaBlockSize];
        for (uint32_t i = 0; i < kXteaBlockSize; ++i) {
            // The last block of out is the previous enciphered one, or the initial block on the
            // first turn. Each result must therefore be appended before the next block is mixed.
            block[i] = static_cast<uint8_t>(plain[at + i] ^ out[out.size() - kXteaBlockSize + i]);
        }
        qvXteaEncipherBlock(block, kXteaTableKey, block);
        out.insert(out.end(), block, block + kXteaBlockSize);
    }
    return out;
}

// The same plain bytes as in the other overload, but here the cipher context does the chaining and
// draws the first block from the fixed seed. Build uses this form when no initial block of the
// right length was set.
ByteBuffer VehicleBankWriter::EncipherPhysics(const std::vector<float>& torquePoints) {
    ByteBuffer plain;
    PutLE32(plain, static_cast<uint32_t>(torquePoints.size() / 2));
    for (float v : torquePoints) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        PutLE32(plain, bits);
    }
    qvXteaContext context;
    context.SetKey(kXteaTableKey);
    ByteBuffer out;
    if (qvXteaEncipherChainedSeeded(context, plain.data(), static_cast<uint32_t>(plain.size()), kTableCipherSeed)) {
        // The result belongs to the context, so it is copied out before FreeData. When enciphering
        // fails, out stays empty, and Build takes an empty result as the sign of failure.
        out.assign(context.data, context.data + context.length);
    }
    context.FreeData();
    return out;
}

// Entries are added in a fixed order: textures, texture animations, materials, objects, geometry,
// collision, physics. The writer itself is not changed, so it can be copied, extended and built
// again, as BuildMinimalBodyBank does for its padding.
bool VehicleBankWriter::Build(ByteBuffer& out, std::string* error) const {
    BankWriter bank;
    for (const Named& t : textures) {
        bank.Add(t.name, t.bytes.data(), t.bytes.size(), kVehicleBankImageKind, kVehicleBankTextureType);
    }
    for (const Named& a : texAnims) {
        bank.Add(a.name, a.bytes.data(), a.bytes.size(), kVehicleBankImageKind, kVehicleBankTexAnimType);
    }
    // An image left empty gets no entry and raises no error here, and the same goes for the three
    // below. A caller that cannot do without one has to test it before setting it.
    if (!resource.empty()) {
        bank.Add("MATERIALS", resource.data(), resource.size(), kVehicleBankImageKind, kVehicleBankResourceType);
    }
    if (!objects.empty()) {
        bank.Add("OBJECTS", objects.data(), objects.size(), kVehicleBankImageKind, kVehicleBankObjectType);
    }
    if (!geometry.empty()) {
        bank.Add("GEOMETRY", geometry.data(), geometry.size(), kVehicleBankImageKind, kVehicleBankGeometryType);
    }
    if (!collision.empty()) {
        bank.Add("COLLISION", collision.data(), collision.size(), kVehicleBankImageKind, kVehicleBankCollisionType);
    }
    if (hasPhysics) {
        // A fixed block counts only when it is exactly one cipher block long, because the overload
        // that takes a pointer reads that many bytes without being told a length.
        const ByteBuffer enciphered =
            fixedBlock.size() == kXteaBlockSize ? EncipherPhysics(physics, fixedBlock.data()) : EncipherPhysics(physics);
        if (enciphered.empty()) {
            if (error) {
                *error = "the physics data could not be enciphered";
            }
            return false;
        }
        bank.Add("PHYSICS", enciphered.data(), enciphered.size(), kVehicleBankPhysicsKind, kVehicleBankPhysicsType);
    }
    if (!bank.Build(out, error)) {
        return false;
    }
    // The limit applies to the finished bank, so it can be tested only after building. An
    // oversized result is cleared, so that a caller never holds bytes together with a false
    // return.
    if (!VehicleBankFitsSlot(out.size(), slot, error)) {
        out.clear();
        return false;
    }
    return true;
}

namespace {

void BodyBankFails(std::string* error, const std::string& reason) {
    if (error) {
        *error = reason;
    }
}

}  // namespace

namespace {

// An object and its template of one name; with a material, the template's index names it and every
// mesh draws with it.
void AddNamedObject(ObjectBankWriter& objects, const char* name, ObjectDesc object, const std::string& material) {
    // The object is taken by value because its key and its meshes' materials are rewritten here; a
    // key set by the caller is replaced. The template has a single level, which points back at the
    // object by the same key.
    object.key = qvRenderHashName(name);
    TemplateDesc templ;
    templ.key = object.key;
    templ.levels.push_back(LevelDesc{object.key, 0.0f, {}});
    if (!material.empty()) {
        templ.materials.push_back(qvRenderHashName(material.c_str()));
        // This replaces the material number each mesh came with. Without a material the meshes
        // keep their own numbers, and the template's list stays empty.
        for (MeshDesc& mesh : object.meshes) {
            mesh.material = TemplateMaterialNumber(templ.materials, templ.materials.front());
        }
    }
    objects.AddObject(object);
    objects.AddTemplate(templ);
}

// A box of one name; one with a material is of the given colour (white unless said) and maps its texture
// once across.
void AddBox(ObjectBankWriter& objects, const char* name, float half, const std::string& material = "",
            uint32_t colour = 0xFFFFFFFFu) {
    ObjectDesc object;
    object.radius = 2.0f;
    object.meshes.push_back(Box(half));
    if (!material.empty()) {
        // Four colours and four coordinate pairs, one for each corner of Box and in the order of
        // its corners.
        object.meshes.back().colours.assign(4, colour);
        object.meshes.back().texCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    }
    AddNamedObject(objects, name, object, material);
}

// A hierarchy element of a template of the same name, translated.
HierarchyElementDesc Element(const char* name, uint16_t descendants, float x, float y, float z) {
    // The matrix is an identity with the translation in entries 12 to 14; callers mirror or turn
    // an element by changing entries 0 and 5. `descendants` counts the whole subtree, not just
    // direct children, and those elements must be pushed right after this one.
    return HierarchyElementDesc{0, qvRenderHashName(name), descendants, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}};
}

// Declared ahead because AddCarNodes gives the seated figures' nodes dummies, while the definition
// stands further down.
void AddDummy(ObjectBankWriter& objects, const std::string& name);

void AddCarNodes(ObjectBankWriter& objects, const std::vector<std::string>& extra) {
    // The dummies of its lights, wheels and exhausts, its further parts and its tyres.
    std::vector<std::string> boxes(std::begin(kVehicleBodyDummies), std::end(kVehicleBodyDummies));
    boxes.insert(boxes.end(), std::begin(kVehicleBodyParts), std::end(kVehicleBodyParts));
    for (const char* corner : {"FL", "FR", "RL", "RR"}) {
        boxes.push_back(std::string("D_RIM_") + corner);
        boxes.push_back(std::string("D_TIRE_") + corner);
    }
    // The tyres are made as objects only: this function puts no element for them in the hierarchy.
    // The wheels' "D_TIRE_" nodes stand there instead.
    for (int32_t d = kVehicleTyreFirst; d <= kVehicleTyreLast; ++d) {
        boxes.push_back("T_" + std::to_string(d) + "P");
    }
    boxes.insert(boxes.end(), extra.begin(), extra.end());
    for (const std::string& name : boxes) {
        AddBox(objects, name.c_str(), 0.3f);
    }
    // The body's hierarchy: "D_CAR" at the root; the low-detail body, the dummies and the parts under
    // it, each disc holding its rim and tyre dummies.
    HierarchyDesc body;
    body.key = qvRenderHashName("D_CAR");
    body.elements.push_back(Element("D_CAR", 0, 0, 0, 0));
    body.elements.push_back(Element("BODY_LR", 0, 0, 0, 0));
    for (const char* name : kVehicleBodyDummies) {
        body.elements.push_back(Element(name, 0, 0, 0, 0));
    }
    for (const char* name : kVehicleBodyParts) {
        const std::string part = name;
        if (part.rfind("DISC_", 0) == 0) {
            // The two letters after "DISC_" give the place: "DISC_FL" has corner "FL", hence x =
            // -0.8 and z = 1.3.
            const std::string corner = part.substr(5);
            const float x = corner[1] == 'L' ? -0.8f : 0.8f, z = corner[0] == 'F' ? 1.3f : -1.3f;
            // The count of 2 claims the next two elements, the rim and tyre nodes, whose zero
            // offsets are relative to the disc. Nothing may be pushed between these three lines.
            body.elements.push_back(Element(name, 2, x, 0.35f, z));
            body.elements.push_back(Element(("D_RIM_" + corner).c_str(), 0, 0, 0, 0));
            body.elements.push_back(Element(("D_TIRE_" + corner).c_str(), 0, 0, 0, 0));
        } else {
            body.elements.push_back(Element(name, 0, 0, 0, 0));
        }
    }
    for (const std::string& name : extra) {
        body.elements.push_back(Element(name.c_str(), 0, 0, 0, 0));
    }
    for (const char* name : kVehicleBodyFigures) {
        AddDummy(objects, name);
        body.elements.push_back(Element(name, 0, 0, 0, 0));
    }
    // The root's count can be known only once all elements are in, so this must stay after the
    // last push_back. It is the size less the root itself.
    body.elements[0].descendants = static_cast<uint16_t>(body.elements.size() - 1);
    // The shadow and the shadow plane are hierarchies of their own.
    for (const char* name : {"D_SHADOW", "D_SPLANE"}) {
        HierarchyDesc own;
        own.key = qvRenderHashName(name);
        own.elements.push_back(Element(name, 0, 0, 0, 0));
        objects.AddHierarchy(own);
    }
    objects.AddHierarchy(body);
}

// An object and its template of one name from a look's meshes, each drawing with its own material.
void AddLookObject(ObjectBankWriter& objects, const char* name, const std::vector<CarLookMesh>& meshes, float radius,
                   const float* centre = nullptr) {
    ObjectDesc object;
    object.key = qvRenderHashName(name);
    object.radius = radius;
    // Without a centre the object keeps the default of ObjectDesc. The painted bodies pass theirs,
    // so that the radius is measured from the middle of the body.
    if (centre) {
        std::copy(centre, centre + 3, object.centre);
    }
    TemplateDesc templ;
    templ.key = object.key;
    templ.levels.push_back(LevelDesc{object.key, 0.0f, {}});
    // The first pass collects the distinct materials in order of appearance, and the second
    // numbers the meshes against the finished list. Meshes of paint, none, glass and paint give a
    // list of two, with both paint meshes sharing one number.
    for (const CarLookMesh& m : meshes) {
        const uint64_t key = m.material.empty() ? 0 : qvRenderHashName(m.material.c_str());
        if (key != 0 && std::find(templ.materials.begin(), templ.materials.end(), key) == templ.materials.end()) {
            templ.materials.push_back(key);
        }
    }
    for (const CarLookMesh& m : meshes) {
        object.meshes.push_back(m.mesh);
        // A mesh without a material takes the marker for none; looking up a number for it would
        // fail to find an entry, as the first pass left it out of the list.
        object.meshes.back().material = m.material.empty()
                                            ? kPrimNoMaterial
                                            : TemplateMaterialNumber(templ.materials, qvRenderHashName(m.material.c_str()));
    }
    objects.AddObject(object);
    objects.AddTemplate(templ);
}

void AddLookPart(ObjectBankWriter& objects, const std::string& name, const MeshDesc& mesh, float radius,
                 const std::string& material = "") {
    AddLookObject(objects, name.c_str(), {CarLookMesh{material, mesh}}, radius);
}

// An object without meshes: it gives a node a name and a template that elements can point at, but
// nothing to draw.
void AddDummy(ObjectBankWriter& objects, const std::string& name) {
    ObjectDesc object;
    object.key = qvRenderHashName(name.c_str());
    object.radius = 0.5f;
    objects.AddTemplatedObject(object);
}

// The rim diameter in inches a tyre model is named after, as a radius in units.
constexpr float kInchRadius = 0.0127f;

// A car's nodes made from its look (see VehicleBankSpec::look).
void AddLookCarNodes(ObjectBankWriter& objects, const CarLook& look, const std::vector<std::string>& extra) {
    static const char* const kCorners[4] = {"FL", "FR", "RL", "RR"};
    HierarchyDesc body;
    body.key = qvRenderHashName("D_CAR");
    body.elements.push_back(Element("D_CAR", 0, 0, 0, 0));
    body.elements.push_back(Element("BODY_LR", 0, 0, 0, 0));
    // One list supplies both the flare's mesh and its element, so a lamp's name, place and
    // direction cannot drift apart. The mesh is made about its own origin and the element carries
    // it to the lamp.
    for (const CarLookFlareSpot& flare : CarLookFlares(look)) {
        AddLookPart(objects, flare.name, CarLookFlare(flare.argb, flare.facing), 0.5f, "FLARE");
        body.elements.push_back(Element(flare.name.c_str(), 0, flare.at[0], flare.at[1], flare.at[2]));
    }
    // Just behind the tail and slightly above the underside. For the default look this gives x =
    // 0.495, y = -0.15 - 0.3 + 0.06 = -0.39 and z = -2.1 - 0.05 = -2.15.
    const float exhaust[3] = {look.bodyHalf[0] * 0.55f, look.bodyCentre[1] - look.bodyHalf[1] + 0.06f,
                              look.bodyCentre[2] - look.bodyHalf[2] - 0.05f};
    for (const char* name : {"STIR_FL", "STIR_RL", "EXH_FX0", "EXO_FX1"}) {
        AddDummy(objects, name);
        // The second letter tells the two exhaust nodes from the two "STIR_" nodes, which stay at
        // the origin. A name added to this list is placed by that letter.
        const bool pipe = name[1] == 'X';
        body.elements.push_back(Element(name, 0, pipe ? exhaust[0] : 0.0f, pipe ? exhaust[1] : 0.0f, pipe ? exhaust[2] : 0.0f));
    }
    // The order of names in kCorners must match the order of look.hubs: front left, front right,
    // rear left, rear right. The parts are made about the hub, so one disc or wheel shape serves
    // all four corners.
    for (int32_t c = 0; c < 4; ++c) {
        const std::string corner = kCorners[c];
        const float* hub = look.hubs[c];
        AddDummy(objects, "FORK_" + corner);
        AddLookPart(objects, "DISC_" + corner, CarLookDisc(look.rimRadius * 0.8f), 0.5f);
        AddDummy(objects, "D_RIM_" + corner);
        AddDummy(objects, "D_TIRE_" + corner);
        AddLookPart(objects, "WLR_" + corner, CarLookSimpleWheel(look.wheelRadius, look.tyreWidth), 0.5f);
        AddDummy(objects, "SPRG_" + corner);
        // The hub stands where the physics holds the wheel; a right one is the left one mirrored, so
        // that steering turns both the same way.
        HierarchyElementDesc fork = Element(("FORK_" + corner).c_str(), 4, hub[0], hub[1], hub[2]);
        // The flip of x on the fork reaches everything below it, so the disc, rim, tyre and simple
        // wheel need no mirrored matrices of their own.
        if (corner[1] == 'R') {
            fork.matrix[0] = -1.0f;
        }
        // The fork's count of 4 covers the disc, the disc's two nodes and the simple wheel. The
        // disc's own count of 2 takes in only the rim and tyre nodes, which leaves "WLR_" directly
        // under the fork.
        body.elements.push_back(fork);
        body.elements.push_back(Element(("DISC_" + corner).c_str(), 2, 0, 0, 0));
        body.elements.push_back(Element(("D_RIM_" + corner).c_str(), 0, 0, 0, 0));
        body.elements.push_back(Element(("D_TIRE_" + corner).c_str(), 0, 0, 0, 0));
        body.elements.push_back(Element(("WLR_" + corner).c_str(), 0, 0, 0, 0));
    }
    // The springs take the hubs' places but hang directly under the root, so neither the fork's
    // turning nor the mirroring of the right side reaches them. They come after the loop because
    // inside it they would break into the forks' subtrees.
    for (int32_t c = 0; c < 4; ++c) {
        const float* hub = look.hubs[c];
        body.elements.push_back(Element((std::string("SPRG_") + kCorners[c]).c_str(), 0, hub[0], hub[1], hub[2]));
    }
    AddLookPart(objects, "COCK_LR", CarLookDashboard(look), 1.0f);
    AddLookPart(objects, "INT_LR_L", CarLookSeat(look, 1.0f), 1.0f);
    AddLookPart(objects, "INT_LR_R", CarLookSeat(look, -1.0f), 1.0f);
    AddLookPart(objects, "KIT_1", CarLookSpoiler(look), 1.5f);
    // These nodes have no shape in a look but are still given objects and elements. The caller's
    // extra names join them here and are treated alike.
    std::vector<std::string> dummies = {"DOOR_L", "DOOR_R", "BODY_HR", "KIT_2"};
    dummies.insert(dummies.end(), extra.begin(), extra.end());
    for (const std::string& name : dummies) {
        AddDummy(objects, name);
    }
    // These meshes already have their vertices in the car's frame, so their elements stay at the
    // origin; an offset here would move them twice.
    for (const char* name : {"COCK_LR", "INT_LR_L", "INT_LR_R", "KIT_1"}) {
        body.elements.push_back(Element(name, 0, 0, 0, 0));
    }
    for (const std::string& name : dummies) {
        body.elements.push_back(Element(name.c_str(), 0, 0, 0, 0));
    }
    // Figure 0 sits on the left, side 1, and figure 1 on the right, side -1, so the order of
    // kVehicleBodyFigures decides who sits where.
    for (int32_t seat = 0; seat < 2; ++seat) {
        AddLookObject(objects, kVehicleBodyFigures[seat], CarLookSeatedFigure(look, seat == 0 ? 1.0f : -1.0f), 1.0f);
        body.elements.push_back(Element(kVehicleBodyFigures[seat], 0, 0, 0, 0));
    }
    body.elements[0].descendants = static_cast<uint16_t>(body.elements.size() - 1);
    // The tyres, named after the rims' diameters: the same tread, the sidewall down to the rim.
    for (int32_t d = kVehicleTyreFirst; d <= kVehicleTyreLast; ++d) {
        // A diameter of 17 gives 17 * 0.0127 = 0.2159, the default rim radius. The second bound
        // keeps at least 0.04 of sidewall: with a wheel radius of 0.33 the limit is 0.29, so a
        // diameter of 23, which would give 0.2921, is cut to 0.29.
        const float inner = std::min(static_cast<float>(d) * kInchRadius, look.wheelRadius - 0.04f);
        AddLookPart(objects, "T_" + std::to_string(d) + "P", CarLookTyre(look.wheelRadius, inner, look.tyreWidth), 0.5f);
    }
    // Only the hierarchies are made here; the objects of these two names come from
    // AddLookBodyObjects, so both functions are needed for one bank.
    for (const char* name : {"D_SHADOW", "D_SPLANE"}) {
        HierarchyDesc own;
        own.key = qvRenderHashName(name);
        own.elements.push_back(Element(name, 0, 0, 0, 0));
        objects.AddHierarchy(own);
    }
    objects.AddHierarchy(body);
}

// The four objects of kVehicleBodyObjects made from a look.
void AddLookBodyObjects(ObjectBankWriter& objects, const CarLook& look, float radius) {
    // The two bodies are bounded about the body's centre, while the shadow shapes below keep the
    // default centre. All four share one radius, which has to be large enough for either case.
    AddLookObject(objects, "D_CAR", CarLookBody(look), radius, look.bodyCentre);
    AddLookObject(objects, "BODY_LR", CarLookLowBody(look), radius, look.bodyCentre);
    AddLookPart(objects, "D_SHADOW", CarLookShadowHull(look), radius);
    AddLookPart(objects, "D_SPLANE", CarLookShadow(look), radius);
}

// A bike part: the given mesh of that name, else a small box.
void AddBikePart(ObjectBankWriter& objects, const char* name, float half,
                 const std::vector<std::pair<std::string, MeshDesc>>& given) {
    // The first mesh with a matching name wins and ends the search. Its material number is kept,
    // since AddNamedObject gets no material to put in its place.
    for (const auto& [partName, mesh] : given) {
        if (partName == name) {
            ObjectDesc object;
            object.radius = 2.0f;
            object.meshes.push_back(mesh);
            AddNamedObject(objects, name, object, "");
            return;
        }
    }
    AddBox(objects, name, half);
}

// A bike's nodes: the hierarchy "D_BIKE" over the low-detail bike, the light and exhaust dummies, the
// wheels with their rim dummies, the simple wheels, bars, fork, swing arm and tyres; "D_SHADOW" holds
// the shadow wheels.
void AddBikeNodes(ObjectBankWriter& objects, const std::vector<std::pair<std::string, MeshDesc>>& given) {
    // Every name here needs both an object, made in the loop below, and an element in one of the
    // hierarchies further down; a new part must be added in both places.
    static const char* const kParts[] = {"WHR_F", "D_RIM_F", "WHR_R", "D_RIM_R", "WLR_F", "WLR_R", "BARS",
                                         "FORK",  "ARM",     "TIRE_R", "TIRE_F", "S_WH_F", "S_WH_R"};
    for (const char* name : kVehicleBodyDummies) {
        AddBox(objects, name, 0.2f);
    }
    AddBikePart(objects, "D_BIKE", 0.5f, given);
    for (const char* name : kParts) {
        AddBikePart(objects, name, 0.3f, given);
    }
    HierarchyDesc body;
    body.key = qvRenderHashName("D_BIKE");
    body.elements.push_back(Element("D_BIKE", 0, 0, 0, 0));
    body.elements.push_back(Element("BODY_LR", 0, 0, 0, 0));
    for (const char* name : kVehicleBodyDummies) {
        body.elements.push_back(Element(name, 0, 0, 0, 0));
    }
    auto at = [&body](const char* name, uint16_t descendants, const float* p) {
        body.elements.push_back(Element(name, descendants, p[0], p[1], p[2]));
    };
    // Each of the two wheels counts the rim node pushed right after it, and that node's zero
    // offset means the wheel's centre.
    at("WHR_F", 1, kBikeFrontWheelAt);
    body.elements.push_back(Element("D_RIM_F", 0, 0, 0, 0));
    at("WHR_R", 1, kBikeRearWheelAt);
    body.elements.push_back(Element("D_RIM_R", 0, 0, 0, 0));
    // The simple wheels and, below, the tyres stand where the wheels do but are not children of
    // them. They therefore carry the full position themselves and do not follow a turn of "WHR_F"
    // or "WHR_R".
    at("WLR_F", 0, kBikeFrontWheelAt);
    at("WLR_R", 0, kBikeRearWheelAt);
    at("BARS", 0, kBikeBarsAt);
    at("FORK", 0, kBikeForkAt);
    at("ARM", 0, kBikeArmAt);
    at("TIRE_R", 0, kBikeRearWheelAt);
    at("TIRE_F", 0, kBikeFrontWheelAt);
    body.elements[0].descendants = static_cast<uint16_t>(body.elements.size() - 1);
    objects.AddHierarchy(body);
    HierarchyDesc shadow;
    shadow.key = qvRenderHashName("D_SHADOW");
    // The shadow's root counts its two wheels, set 0.7 before and behind the middle. They belong
    // to this hierarchy and not to the bike's, so the bike's root does not count them.
    shadow.elements = {Element("D_SHADOW", 2, 0, 0, 0), Element("S_WH_F", 0, 0, 0, 0.7f), Element("S_WH_R", 0, 0, 0, -0.7f)};
    objects.AddHierarchy(shadow);
    HierarchyDesc plane;
    plane.key = qvRenderHashName("D_SPLANE");
    plane.elements.push_back(Element("D_SPLANE", 0, 0, 0, 0));
    objects.AddHierarchy(plane);
}

// An upright panel in the plane x = 0 spanning z0..z1 and y0..y1, of one colour, with both windings so
// that it shows from either side.
MeshDesc SidePanel(float z0, float z1, float y0, float y1, uint32_t colour) {
    MeshDesc mesh;
    // The two arrays are read together and walk round the rectangle: (z0, y0), (z1, y0), (z1, y1),
    // (z0, y1). The last two triangles of the index list are the first two with their corners in
    // reverse order, over the same four vertices.
    const float zs[4] = {z0, z1, z1, z0};
    const float ys[4] = {y0, y0, y1, y1};
    for (int32_t i = 0; i < 4; ++i) {
        mesh.positions.insert(mesh.positions.end(), {0.0f, ys[i], zs[i]});
    }
    mesh.colours.assign(4, colour);
    mesh.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    return mesh;
}

}  // namespace

std::vector<std::pair<std::string, MeshDesc>> BikeSideMeshes(const BikeLook& look) {
    // The names returned must be those that AddBikeNodes looks up; parts not listed here become
    // its small boxes. Each panel is drawn about its node's origin, and the arm runs from
    // -armLength to 0, so its node is at the front end.
    const float w = look.wheelHalf;
    return {
        {"D_BIKE", SidePanel(-look.bodyHalf[0], look.bodyHalf[0], look.bodyCentreY - look.bodyHalf[1],
                             look.bodyCentreY + look.bodyHalf[1], look.body)},
        {"FORK", SidePanel(-look.forkHalf[0], look.forkHalf[0], -look.forkHalf[1], look.forkHalf[1], look.fork)},
        {"ARM", SidePanel(-look.armLength, 0.0f, -0.03f, 0.03f, look.arm)},
        {"WHR_F", SidePanel(-w, w, -w, w, look.wheel)},
        {"WHR_R", SidePanel(-w, w, -w, w, look.wheel)},
    };
}

namespace {

// The meshes drawn as one: b's vertices after a's.
MeshDesc Merged(MeshDesc a, const MeshDesc& b) {
    // b's indices are shifted by the number of vertices already in a: if a has 24, b's index 0
    // becomes 24. It must be taken before the positions are appended. Only positions, colours and
    // indices are joined, so both meshes need a colour for each vertex, or the colours of b would
    // slip onto the wrong ones.
    const uint32_t base = static_cast<uint32_t>(a.positions.size() / 3);
    a.positions.insert(a.positions.end(), b.positions.begin(), b.positions.end());
    a.colours.insert(a.colours.end(), b.colours.begin(), b.colours.end());
    for (uint32_t i : b.indices) {
        a.indices.push_back(base + i);
    }
    return a;
}

MeshDesc BoxAt(float hx, float hy, float hz, float x, float y, float z, uint32_t argb) {
    const float half[3] = {hx, hy, hz};
    const float centre[3] = {x, y, z};
    return CarLookBox(half, centre, argb);
}

}  // namespace

std::vector<std::pair<std::string, MeshDesc>> BikeSolidMeshes(const BikeLook& look) {
    constexpr uint32_t kEngine = 0xFF3C3C40u, kSeat = 0xFF202020u, kLamp = 0xFFE8E8D8u, kTail = 0xFFB01818u;
    // bodyHalf holds the half length along z first and the half height second. The boxes below are
    // scaled from these, so the tank, seat and tail keep their arrangement when the look changes,
    // while their widths across x are fixed.
    const float y = look.bodyCentreY, bz = look.bodyHalf[0], by = look.bodyHalf[1];
    MeshDesc body = BoxAt(0.13f, by * 0.8f, bz * 0.55f, 0.0f, y + by * 0.2f, bz * 0.25f, look.body);  // the tank
    body = Merged(body, BoxAt(0.12f, 0.04f, bz * 0.45f, 0.0f, y + by * 0.35f, -bz * 0.45f, kSeat));
    body = Merged(body, BoxAt(0.1f, by * 0.6f, bz * 0.3f, 0.0f, y - by * 0.3f, -bz * 0.7f, look.body));  // the tail
    body = Merged(body, BoxAt(0.15f, 0.15f, 0.22f, 0.0f, y - by - 0.1f, 0.05f, kEngine));
    // The headlamp is placed from the fixed points of the bars and the fork and not from the
    // look's body, so it stays by the bars when the body's size changes.
    body = Merged(body, BoxAt(0.08f, 0.07f, 0.03f, 0.0f, kBikeBarsAt[1] - 0.05f, kBikeForkAt[2] + 0.12f, kLamp));
    body = Merged(body, BoxAt(0.06f, 0.03f, 0.02f, 0.0f, y, -bz - 0.05f, kTail));
    // Two legs at x = 0.07 and -0.07. The wheel's tyre is 0.11 wide, so it reaches 0.055 to each
    // side, and the legs' inner faces at 0.05 lie close beside it.
    MeshDesc fork = BoxAt(0.02f, look.forkHalf[1], 0.025f, 0.07f, 0.0f, 0.0f, look.fork);
    fork = Merged(fork, BoxAt(0.02f, look.forkHalf[1], 0.025f, -0.07f, 0.0f, 0.0f, look.fork));
    // Half the length as half size, with the centre moved back by the same amount, makes the arm
    // run from 0 to -armLength, just as the flat panel does.
    MeshDesc arm = BoxAt(0.02f, 0.03f, look.armLength * 0.5f, 0.08f, 0.0f, -look.armLength * 0.5f, look.arm);
    arm = Merged(arm, BoxAt(0.02f, 0.03f, look.armLength * 0.5f, -0.08f, 0.0f, -look.armLength * 0.5f, look.arm));
    // The tyre's inner radius and the rim's radius are the same product, so the two meet without a
    // gap. A wheelHalf of 0.24 gives a tyre of 0.3 round a rim of 0.225.
    const float radius = look.wheelHalf * 1.25f;
    const MeshDesc wheel = Merged(CarLookTyre(radius, radius * 0.75f, 0.11f), CarLookRim(radius * 0.75f, 0.1f, 5));
    return {{"D_BIKE", body}, {"FORK", fork}, {"ARM", arm}, {"WHR_F", wheel}, {"WHR_R", wheel}};
}

ByteBuffer BuildMinimalBodyBank(const VehicleBankSpec& spec, std::string* error) {
    VehicleBankWriter writer;
    std::string paintTexture = "TEX_0";
    // Without given textures, plain ones named "TEX_0" upwards are made and the paint uses the
    // first. Otherwise the paint takes the first given texture, so the order of spec.textures
    // matters.
    if (spec.textures.empty()) {
        for (int32_t i = 0; i < spec.textureCount; ++i) {
            const std::string name = "TEX_" + std::to_string(i);
            writer.AddTexture(name, Texture(qvRenderHashName(name.c_str())));
        }
    } else {
        paintTexture = spec.textures.front().name;
        for (const VehicleBankSpec::NamedImage& t : spec.textures) {
            writer.AddTexture(t.name, t.image);
        }
    }
    // Either no models or exactly one for each body object: the loop below indexes spec.models by
    // the object's number and depends on this test.
    if (!spec.models.empty() && spec.models.size() != std::size(kVehicleBodyObjects)) {
        BodyBankFails(error, "a body has " + std::to_string(std::size(kVehicleBodyObjects)) + " models");
        return {};
    }
    if (spec.modelMaterials.size() > std::size(kVehicleBodyObjects)) {
        BodyBankFails(error, "more model materials than models");
        return {};
    }
    ObjectBankWriter objects;
    // A car with a look skips this loop altogether, since AddLookBodyObjects makes the same
    // objects. A bike goes through it even when a look is set. Objects beyond the end of
    // modelMaterials get no material.
    for (size_t i = 0; i < std::size(kVehicleBodyObjects) && !(spec.look && !spec.bike); ++i) {
        ObjectDesc object;
        object.radius = spec.modelRadius;
        object.meshes.push_back(spec.models.empty() ? Box(1.0f) : spec.models[i]);
        AddNamedObject(objects, kVehicleBodyObjects[i], object, i < spec.modelMaterials.size() ? spec.modelMaterials[i] : "");
    }
    if (spec.look && !spec.bike) {
        AddLookBodyObjects(objects, *spec.look, spec.modelRadius);
        AddLookCarNodes(objects, *spec.look, spec.extraCarNodes);
    } else if (spec.bike) {
        AddBikeNodes(objects, spec.bikeModels);
    } else {
        AddCarNodes(objects, spec.extraCarNodes);
    }
    // An empty image is the object writer's only sign of failure here, so it is tested before it
    // is handed on; Build would simply leave the entry out.
    const std::vector<uint8_t> objectImage = objects.Build();
    if (objectImage.empty()) {
        BodyBankFails(error, "the body's models are not consistent");
        return {};
    }
    writer.SetObjectImage(ByteBuffer(objectImage.begin(), objectImage.end()));
    // The geometry bank holds the same shapes as the objects, in a list of its own. With no given
    // models and no car made from a look it stays empty, and the bank gets no "GEOMETRY" entry.
    std::vector<MeshDesc> geometryMeshes = spec.models;
    if (spec.look && !spec.bike) {
        // The geometry bank of a look: its bodies, shadow caster and shadow plane.
        for (const std::vector<CarLookMesh>& body : {CarLookBody(*spec.look), CarLookLowBody(*spec.look)}) {
            for (const CarLookMesh& m : body) {
                geometryMeshes.push_back(m.mesh);
            }
        }
        geometryMeshes.push_back(CarLookShadowHull(*spec.look));
        geometryMeshes.push_back(CarLookShadow(*spec.look));
    }
    if (!geometryMeshes.empty()) {
        const std::vector<uint8_t> geometry = BuildGeometryImage(geometryMeshes);
        if (geometry.empty()) {
            BodyBankFails(error, "the body's geometry is not consistent");
            return {};
        }
        writer.SetGeometry(ByteBuffer(geometry.begin(), geometry.end()));
    }
    // The body's materials, the paint over its first texture.
    std::string materialError;
    writer.SetResourceImage(DisplayMaterialsImage(true, &materialError, paintTexture.c_str()));
    // Collision data given by the caller wins over withCollision, which only asks for a default
    // package. With neither, the bank has no "COLLISION" entry.
    if (!spec.collision.empty()) {
        writer.SetCollision(spec.collision);
    } else if (spec.withCollision) {
        VehiclePackageSpec package;
        writer.SetCollision(WriteVehiclePackage(package));
    }
    if (spec.withPhysics) {
        // The default curve is four pairs, so the enciphered table starts with a count of 4.
        writer.SetPhysics(spec.torquePoints.empty()
                              ? std::vector<float>{104.7f, 200.0f, 314.2f, 300.0f, 523.6f, 280.0f, 733.0f, 200.0f}
                              : spec.torquePoints);
    }
    // Only a block of the exact length is passed on, as the setter gets a bare pointer. Any other
    // length leaves the fixed seed in use.
    if (spec.physicsInitialBlock.size() == kXteaBlockSize) {
        writer.SetPhysicsInitialBlock(spec.physicsInitialBlock.data());
    }
    ByteBuffer out;
    if (!writer.Build(out, error)) {
        return {};
    }
    if (spec.padding > 0) {
        // Rebuilt with a filler entry: the tests need banks of a given size.
        VehicleBankWriter padded = writer;
        ByteBuffer filler(spec.padding, 0);
        padded.AddTexAnim("FILLER", filler);
        out.clear();
        // The second build goes through the slot check again, now with the filler counted. The
        // filler is added as a texture animation, so it stands after the textures and before the
        // materials.
        if (!padded.Build(out, error)) {
            return {};
        }
    }
    return out;
}

ByteBuffer BuildMinimalPartBank(const char* objectName, std::string* error) {
    VehicleBankWriter writer;
    writer.SetSlot(VehicleBankSlot::rim);
    writer.AddTexture("TEX_0", Texture(qvRenderHashName("TEX_0")));
    std::string materialError;
    writer.SetResourceImage(DisplayMaterialsImage(false, &materialError));
    ObjectBankWriter objects;
    ObjectDesc object;
    object.key = qvRenderHashName(objectName);
    object.meshes.push_back(Box(0.3f));
    // A part bank holds the bare object with neither template nor hierarchy, unlike the nodes of a
    // body.
    objects.AddObject(object);
    writer.SetObjectImage(objects.Build());
    ByteBuffer out;
    if (!writer.Build(out, error)) {
        return {};
    }
    return out;
}

ByteBuffer BuildLookRimBank(const CarLook& look, std::string* error) {
    VehicleBankWriter writer;
    // The rim's slot has a size limit, so Build can refuse this bank although all its images are
    // sound; the caller then gets an empty buffer and the reason in error.
    writer.SetSlot(VehicleBankSlot::rim);
    writer.AddTexture("TEX_0", Texture(qvRenderHashName("TEX_0")));
    std::string materialError;
    writer.SetResourceImage(DisplayMaterialsImage(false, &materialError));
    ObjectBankWriter objects;
    ObjectDesc object;
    object.key = qvRenderHashName("D_RIM");
    // The wheel's radius bounds the rim generously as long as the rim is the smaller of the two.
    // By default that is 0.33 against 0.2159.
    object.radius = look.wheelRadius;
    object.meshes.push_back(CarLookRim(look.rimRadius, look.tyreWidth, look.spokes));
    objects.AddObject(object);
    writer.SetObjectImage(objects.Build());
    ByteBuffer out;
    if (!writer.Build(out, error)) {
        return {};
    }
    return out;
}

namespace {

// The needles of a cockpit; each full-scale node stands half a turn about z from its needle.
std::vector<std::string> NeedleNames(const InteriorBankSpec& spec) {
    // Objects, elements and descendant counts are all taken from this one list, so switching
    // "ND_TRB_2" on or off keeps them in step.
    std::vector<std::string> names = {"ND_SPD_1", "ND_SPD_2", "ND_RPM_1", "ND_RPM_2", "ND_TRB_1"};
    if (spec.turboFullScale) {
        names.push_back("ND_TRB_2");
    }
    return names;
}

HierarchyElementDesc NeedleElement(const std::string& name, float lift = 0.0f) {
    HierarchyElementDesc e = Element(name.c_str(), 0, 0.0f, 0.8f + lift, 0.5f);
    // The last character marks the full-scale nodes. Setting entries 0 and 5 to -1 negates x and
    // y, which is a half turn about z: a needle that points up then points down.
    if (name.back() == '2') {
        e.matrix[0] = e.matrix[5] = -1.0f;
    }
    return e;
}

// A solid cockpit's part: the dashboard under the needles (COCK_HR stands at the car's origin), pale
// needles, dark belts, a seat for each interior half; the dummies and the shadow hull carry no mesh.
void AddSolidCockpitPart(ObjectBankWriter& objects, const std::string& name, float lift) {
    constexpr uint32_t kDash = 0xFF2A2A2Cu, kNeedle = 0xFFD8D8D0u, kBelt = 0xFF18181Au, kSeat = 0xFF3A3430u;
    // Adds one box under the current name, given by its half sizes and its centre relative to the
    // node.
    auto box = [&](float hx, float hy, float hz, float x, float y, float z, uint32_t argb) {
        const float half[3] = {hx, hy, hz};
        const float centre[3] = {x, y, z};
        ObjectDesc object;
        object.radius = 1.0f;
        object.meshes.push_back(CarLookBox(half, centre, argb));
        AddNamedObject(objects, name.c_str(), object, "");
    };
    if (name == "COCK_HR") {
        // This node stays at the origin, so the lift has to go into the mesh itself; the other
        // parts are lifted by their elements. Without lift the top of the box is at 0.8 - 0.07 +
        // 0.06 = 0.79, just under the needles at 0.8.
        box(0.62f, 0.06f, 0.12f, 0.0f, 0.8f + lift - 0.07f, 0.56f, kDash);
    } else if (name.rfind("ND_", 0) == 0) {
        // The box runs from -0.015 to 0.055 in y, so most of it lies on one side of the pivot and
        // a turn about z can be seen.
        box(0.006f, 0.035f, 0.004f, 0.0f, 0.02f, 0.0f, kNeedle);
    } else if (name.rfind("BELT_", 0) == 0) {
        // The offset is relative to the belt's node at (0, 0.8, 0.5), so without lift the box is
        // centred at (0, 0.6, 0.1).
        box(0.02f, 0.18f, 0.01f, 0.0f, -0.2f, -0.4f, kBelt);
    } else if (name.rfind("Int_HR_", 0) == 0) {
        box(0.2f, 0.2f, 0.22f, 0.0f, 0.12f, -0.2f, kSeat);
    } else {
        // "D_Int_HR_L" and "D_Int_HR_R" end up here, because the test for "Int_HR_" matches only
        // at the start of the name. So does "D_CAST_I".
        AddDummy(objects, name);
    }
}

// The points the seated figures hold in the cockpit (the driver on the left seat, at -x, the passenger on
// the right, facing +z; a figure's right hand and foot are on its -x side): the seats and their cushions,
// hands on the wheel, feet on the pedals, backs, handbrake, radio and window switch.
enum class FigureNodeOn {
    seat,  // a point of the seat itself: moved with the seats
    dash,  // with the dashboard
    wheel, // on the steering wheel's rim (in the wheel's own frame): turned with it
};
// `at` is in the car's frame for nodes on the seat or dashboard, and in the wheel's own frame for
// those on the wheel. `on` also decides in AddCockpit which height correction the node gets.
struct FigureNode {
    const char* name;
    float at[3];
    FigureNodeOn on;
};
// Used both for the hand points and for the bars of the rim, so the hands stay on the rim when the
// size is changed.
constexpr float kWheelRadius = 0.15f;
// AddCockpit reads this table for the objects, the elements and the counts, so a new row needs no
// further change there. The names must differ from the cockpit's other nodes, since IsFigureNode
// would turn such a part into a dummy.
constexpr FigureNode kFigureNodes[] = {
    {"DvrSeat_HR", {-0.4f, kInteriorDriverSeatHeight, 0.0f}, FigureNodeOn::seat},
    {"Seat_HR_L", {-0.4f, 0.35f, 0.0f}, FigureNodeOn::seat},
    {"Hand_HR_R", {-kWheelRadius, 0.0f, 0.0f}, FigureNodeOn::wheel},
    {"Hand_HR_L", {kWheelRadius, 0.0f, 0.0f}, FigureNodeOn::wheel},
    {"Foot_HR_R", {-0.42f, kInteriorDriverSeatHeight - 0.05f, 0.78f}, FigureNodeOn::seat},
    {"Foot_HR_L", {-0.38f, kInteriorDriverSeatHeight - 0.05f, 0.78f}, FigureNodeOn::seat},
    {"Back_HR_L", {-0.4f, 0.9f, -0.25f}, FigureNodeOn::seat},
    {"HBK_HR", {0.0f, 0.4f, -0.05f}, FigureNodeOn::dash},
    {"Radio_HR", {0.0f, 0.7f, 0.5f}, FigureNodeOn::dash},
    {"Wcd_HR", {-0.75f, 0.8f, 0.1f}, FigureNodeOn::dash},
    {"PsgSeat_HR", {0.4f, kInteriorDriverSeatHeight, 0.0f}, FigureNodeOn::seat},
    {"Seat_HR_R", {0.4f, 0.35f, 0.0f}, FigureNodeOn::seat},
    {"Back_HR_R", {0.4f, 0.9f, -0.25f}, FigureNodeOn::seat},
    {"PsgFoot_HR_R", {0.3f, kInteriorDriverSeatHeight - 0.05f, 0.78f}, FigureNodeOn::seat},
    {"PsgFoot_HR_L", {0.5f, kInteriorDriverSeatHeight - 0.05f, 0.78f}, FigureNodeOn::seat},
};
// The wheel before the driver's seat, where a seated figure's hands reach its rim at every turn: above
// the seat and forward of it (it moves with the seats).
constexpr float kWheelAt[3] = {-0.4f, kInteriorDriverSeatHeight + 0.46f, 0.32f};

// The steering wheel seen from the driver: a rim of four bars round its hub and a spoke across, in its
// own x-y plane (it turns about z).
void AddSteeringWheel(ObjectBankWriter& objects) {
    constexpr uint32_t kWheel = 0xFF141416u;
    constexpr float r = kWheelRadius, bar = 0.018f, depth = 0.015f;
    // Each row holds three half sizes and then the centre, which the loop passes as p and p + 3.
    // The first four rows are the top, bottom and two side bars, each 0.15 from the hub, and the
    // last is the spoke.
    const float parts[5][6] = {
        {r, bar, depth, 0.0f, r, 0.0f},  {r, bar, depth, 0.0f, -r, 0.0f}, {bar, r, depth, r, 0.0f, 0.0f},
        {bar, r, depth, -r, 0.0f, 0.0f}, {r, bar, depth, 0.0f, 0.0f, 0.0f},
    };
    ObjectDesc object;
    object.key = qvRenderHashName("Steer_HR");
    object.radius = r * 1.5f;
    for (const float(&p)[6] : parts) {
        object.meshes.push_back(CarLookBox(p, p + 3, kWheel));
    }
    AddNamedObject(objects, "Steer_HR", object, "");
}

bool IsFigureNode(const std::string& name) {
    for (const FigureNode& node : kFigureNodes) {
        if (name == node.name) {
            return true;
        }
    }
    return false;
}

void AddCockpit(ObjectBankWriter& objects, const InteriorBankSpec& spec) {
    // The cockpit list built from here names each node once, the root first. It drives both the
    // making of objects and the root's count, so every name in it must also get an element further
    // down.
    const std::vector<std::string> needles = NeedleNames(spec);
    std::vector<std::string> cockpit = {"COCK_HR"};
    cockpit.insert(cockpit.end(), needles.begin(), needles.end());
    for (const char* name : {"GPS", "BELT_L", "BELT_R", "D_Int_HR_L", "D_Int_HR_R", "Steer_HR", "Gear_HR"}) {
        cockpit.push_back(name);
    }
    for (const FigureNode& node : kFigureNodes) {
        cockpit.push_back(node.name);
    }
    for (const std::string& name : cockpit) {
        // The screen keeps a textured box even in a solid cockpit, because the solid parts have
        // colours but no material to show the map with.
        const bool screen = name == "GPS";
        // This must come before the next test, which would otherwise make the solid cockpit's
        // wheel a dummy like that of the plain one.
        if (name == "Steer_HR" && spec.solid) {
            AddSteeringWheel(objects);
            continue;
        }
        if (name == "Steer_HR" || name == "Gear_HR" || IsFigureNode(name)) {
            AddDummy(objects, name);  // the nodes the seated figures hold or turn: no mesh of their own
            continue;
        }
        if (spec.solid && !screen) {
            AddSolidCockpitPart(objects, name, spec.cockpitLift);
            continue;
        }
        AddBox(objects, name.c_str(), 0.1f, screen ? "GPS" : "", screen ? kInteriorGpsShade : 0xFFFFFFFFu);
    }
    HierarchyDesc hierarchy;
    hierarchy.key = qvRenderHashName("COCK_HR");
    // The count is set before the elements are added and holds only if they match the list. With
    // six needles there are 1 + 6 + 7 + 15 = 29 names, hence 28 descendants.
    hierarchy.elements.push_back(Element("COCK_HR", static_cast<uint16_t>(cockpit.size() - 1), 0, 0, 0));
    const float lift = spec.cockpitLift;
    for (const std::string& name : needles) {
        hierarchy.elements.push_back(NeedleElement(name, lift));
    }
    hierarchy.elements.push_back(Element("GPS", 0, kInteriorGpsAt[0], kInteriorGpsAt[1] + lift, kInteriorGpsAt[2]));
    for (const char* name : {"BELT_L", "BELT_R"}) {
        hierarchy.elements.push_back(Element(name, 0, 0.0f, 0.8f + lift, 0.5f));
    }
    // The seats follow the cockpit's lift less their own drop: a lift of 0.1 and a drop of 0.05
    // raise the seats by 0.05 and the dashboard by 0.1.
    const float seatLift = lift - spec.seatDrop;
    hierarchy.elements.push_back(Element("D_Int_HR_L", 0, -0.4f, 0.5f + seatLift, 0.0f));
    hierarchy.elements.push_back(Element("D_Int_HR_R", 0, 0.4f, 0.5f + seatLift, 0.0f));
    // The wheel with the hand points on its rim, and the lever between the seats; the driver figure turns them.
    uint16_t onWheel = 0;
    // The hand points are counted from the table instead of being written as 2, so that the
    // wheel's subtree stays right when rows are added.
    for (const FigureNode& node : kFigureNodes) {
        onWheel = static_cast<uint16_t>(onWheel + (node.on == FigureNodeOn::wheel ? 1 : 0));
    }
    // The hand points must follow at once, as the wheel's count claims the next elements. They get
    // no lift of their own, because they are placed relative to the wheel, which already has it.
    hierarchy.elements.push_back(Element("Steer_HR", onWheel, kWheelAt[0], kWheelAt[1] + seatLift, kWheelAt[2]));
    for (const FigureNode& node : kFigureNodes) {
        if (node.on == FigureNodeOn::wheel) {
            hierarchy.elements.push_back(Element(node.name, 0, node.at[0], node.at[1], node.at[2]));
        }
    }
    hierarchy.elements.push_back(Element("Gear_HR", 0, 0.0f, 0.45f + lift, 0.3f));
    for (const FigureNode& node : kFigureNodes) {
        if (node.on != FigureNodeOn::wheel) {
            // Points on the seats move with seatLift and those on the dashboard with the full
            // lift, so a figure's hips and feet stay together when only the seats are dropped.
            const float y = node.at[1] + (node.on == FigureNodeOn::seat ? seatLift : lift);
            hierarchy.elements.push_back(Element(node.name, 0, node.at[0], y, node.at[2]));
        }
    }
    objects.AddHierarchy(hierarchy);
    // These are roots of their own and not parts of "COCK_HR", so they are absent from its count.
    // "Int_HR_R" is left out entirely, object and hierarchy, when the right half is not wanted.
    std::vector<std::string> roots = {"Int_HR_L", "D_CAST_I"};
    if (spec.rightHalf) {
        roots.push_back("Int_HR_R");
    }
    for (const std::string& name : roots) {
        if (spec.solid) {
            AddSolidCockpitPart(objects, name, spec.cockpitLift);
        } else {
            AddBox(objects, name.c_str(), 0.3f);
        }
        HierarchyDesc h;
        h.key = qvRenderHashName(name.c_str());
        h.elements.push_back(Element(name.c_str(), 0, 0, 0, 0));
        objects.AddHierarchy(h);
    }
}

// A bike's rider view "D_BIKE_I": the wheels, the bars holding the needles, the fork and the arm.
void AddBikeRiderView(ObjectBankWriter& objects, const InteriorBankSpec& spec) {
    const std::vector<std::string> needles = NeedleNames(spec);
    // The needles are appended to the six fixed names, and the root's count below is the size less
    // one: with six needles that is 11.
    std::vector<std::string> names = {"D_BIKE_I", "WHR_F_I", "WHR_R_I", "BARS_I", "FORK_I", "ARM_I"};
    names.insert(names.end(), needles.begin(), needles.end());
    for (const std::string& name : names) {
        AddBox(objects, name.c_str(), 0.1f);
    }
    HierarchyDesc view;
    view.key = qvRenderHashName("D_BIKE_I");
    view.elements.push_back(Element("D_BIKE_I", static_cast<uint16_t>(names.size() - 1), 0, 0, 0));
    view.elements.push_back(Element("WHR_F_I", 0, 0, 0.33f, 0.7f));
    view.elements.push_back(Element("WHR_R_I", 0, 0, 0.33f, -0.7f));
    // The bars count exactly the needles that follow, and the needles' places are then relative to
    // the bars. The fork and the arm come after them and so belong to the root again.
    view.elements.push_back(Element("BARS_I", static_cast<uint16_t>(needles.size()), 0, 0.9f, 0.5f));
    for (const std::string& name : needles) {
        view.elements.push_back(NeedleElement(name));
    }
    view.elements.push_back(Element("FORK_I", 0, 0, 0.6f, 0.65f));
    view.elements.push_back(Element("ARM_I", 0, 0, 0.33f, -0.1f));
    objects.AddHierarchy(view);
}

}  // namespace

ByteBuffer BuildInteriorBank(const InteriorBankSpec& spec, std::string* error) {
    VehicleBankWriter writer;
    writer.SetSlot(VehicleBankSlot::interior);
    writer.AddTexture("TEX_0", Texture(qvRenderHashName("TEX_0")));
    // Only the texture is optional. The "GPS" material below is added in either case and refers to
    // "satellitemap" by its hash.
    if (spec.gpsTexture) {
        writer.AddTexture("satellitemap", Texture(qvRenderHashName("satellitemap")));
    }
    std::vector<MaterialDesc> materials = DisplayMaterials(false, "TEX_0");
    for (MaterialDesc& m : materials) {
        if (m.name == "GLASS") {  // the glass seen from inside
            // The name and the key are changed together, since the key is the hash of the name;
            // the see-through settings stay as they were.
            m.name = "GLASS_I";
            m.key = qvRenderHashName("GLASS_I");
        }
    }
    materials.push_back(NamedMaterial("GPS", 0x7DAD16B47EB57B95ull, qvRenderHashName("satellitemap")));
    // Each light gets a plain material without a texture, keyed by the very name the caller lists.
    for (const std::string& light : spec.lightMaterials) {
        materials.push_back(NamedMaterial(light.c_str(), kPlainFamily, 0));
    }
    std::string materialError;
    writer.SetResourceImage(MaterialBuildImage(materials, &materialError));
    ObjectBankWriter objects;
    if (spec.bike) {
        AddBikeRiderView(objects, spec);
    } else {
        AddCockpit(objects, spec);
    }
    writer.SetObjectImage(objects.Build());
    ByteBuffer out;
    if (!writer.Build(out, error)) {
        return {};
    }
    return out;
}

// ---- traffic banks ----

const char* const kTrafficBankParts[29] = {"TIRES", "HO",  "RO",  "CHASSIS", "BODY", "F",   "R",   "FL",  "FR",  "RL",
                                           "RR",    "ML",  "MR",  "BF",      "BR",   "BFL", "BFR", "BRL", "BRR", "DF",
                                           "DR",    "DRL", "DRR", "DFL",     "DFR",  "SP1", "SP2", "SP3", "SP4"};

namespace {

constexpr uint64_t kTrafficPartFamily = 0x6638348331D66466ull;  // the metal family the parts are cloned from
constexpr uint64_t kTrafficPlainFamily = 0x183157B81C6C7357ull;

// A material keyed by its whole name, listed by name when the name fits the name table.
MaterialDesc TrafficMaterial(const std::string& name, uint64_t family, std::vector<uint64_t> textures) {
    // NamedMaterial supplies the parameters and the first layer; the key, the name and the slots
    // are then replaced by those of the traffic material.
    MaterialDesc m = NamedMaterial("", family, 0);
    m.key = qvRenderHashName(name.c_str());
    // The table takes eight characters: "GLASS_ML" just fits and is listed, while "P_CHASSIS" has
    // nine and can be found only by its key.
    m.name = name.size() <= 8 ? name : std::string();
    m.layers.front().clear();
    // The slots keep the order of the list, so for the glass the base texture is first and "CRACK"
    // second.
    for (uint64_t t : textures) {
        MaterialSlotDesc slot;
        slot.texture = t;
        m.layers.front().push_back(slot);
    }
    // A material without textures, such as "GYRO", still gets one default slot, so the layer is
    // never empty.
    if (m.layers.front().empty()) {
        m.layers.front().push_back(MaterialSlotDesc{});
    }
    return m;
}

std::vector<MaterialDesc> TrafficMaterials(const TrafficBankSpec& spec) {
    std::vector<MaterialDesc> list;
    // The display materials beginning with "P_" are dropped, because the loop over the traffic
    // parts makes its own, among them "P_FL", "P_FR" and "P_RR"; otherwise those keys would appear
    // twice. "P_DOOR" goes too and gets no successor.
    for (MaterialDesc& m : DisplayMaterials(true, kTrafficPaintTexture)) {
        if (m.name.rfind("P_", 0) != 0) {
            list.push_back(std::move(m));
        }
    }
    const uint64_t texture = qvRenderHashName("TEX_0");
    for (const char* part : kTrafficBankParts) {
        list.push_back(TrafficMaterial(std::string("P_") + part, kTrafficPartFamily, {texture}));
    }
    for (const char* glass : {"GLASS_F", "GLASS_R", "GLASS_ML", "GLASS_MR"}) {
        list.push_back(TrafficMaterial(glass, kTrafficPlainFamily, {texture, qvRenderHashName("CRACK")}));
    }
    if (spec.gyro) {
        list.push_back(TrafficMaterial("GYRO", kTrafficPlainFamily, {}));
        list.push_back(TrafficMaterial("FRL_G", kTrafficPlainFamily, {}));
    }
    if (spec.logo) {
        list.push_back(TrafficMaterial("LOGO", kTrafficPlainFamily, {texture, qvRenderHashName("SWITCH1")}));
    }
    return list;
}

// The names under "D_CAR", each a small box: the wheels, parts, windows, lights and the options' nodes.
std::vector<std::string> TrafficNodes(const TrafficBankSpec& spec) {
    // The order of this list becomes the order of the elements under the root. The positions and
    // shapes are later chosen by the names' prefixes and endings, so their pattern matters.
    std::vector<std::string> names;
    for (const char* corner : {"FL", "FR", "RL", "RR"}) {
        for (const char* prefix : {"DISC_", "WLR_", "FORK_"}) {
            names.push_back(std::string(prefix) + corner);
        }
    }
    for (const char* name : {"RIM_L1", "RIM_L2", "RIM_R1", "RIM_R2", "PERSO"}) {
        names.push_back(name);
    }
    for (const char* part : kTrafficBankParts) {
        names.push_back(std::string("P_") + part);
    }
    for (const char* name : {"GLASS_F", "GLASS_R", "GLASS_ML", "GLASS_MR"}) {
        names.push_back(name);
    }
    for (const char* corner : {"FL", "FR", "RL", "RR"}) {
        for (const char* letter : {"L", "S", "R"}) {
            names.push_back(std::string("FA_") + letter + "_" + corner);
        }
    }
    if (spec.gyro) {
        names.push_back("SP4");
        // Four lamps in four colours make 16 nodes, from "FA_G_R1" to "FA_G_A4". BuildTrafficBank
        // reads the colour from the sixth character and the lamp from the last, so the format must
        // stay as it is.
        for (int lamp = 1; lamp <= 4; ++lamp) {
            for (const char* colour : {"R", "G", "B", "A"}) {
                names.push_back(std::string("FA_G_") + colour + std::to_string(lamp));
            }
        }
    }
    if (spec.trailer) {
        names.push_back("REMORK");
        names.push_back("BENE_LR");
    }
    return names;
}

// An object named `name` with these meshes (none for a dummy) and its instance template.
void AddTrafficObject(ObjectBankWriter& objects, const std::string& name, std::vector<MeshDesc> meshes, float radius) {
    ObjectDesc object;
    object.key = qvRenderHashName(name.c_str());
    object.radius = radius;
    object.meshes = std::move(meshes);
    objects.AddTemplatedObject(object);
}

}  // namespace

ByteBuffer BuildTrafficBank(const TrafficBankSpec& spec, std::string* error) {
    static const char* const kOwn[4] = {"D_CAR", "BODY_LR", "D_SHADOW", "D_SPLANE"};
    // The two models are for "D_CAR" and "BODY_LR" in that order. With none given, both are plain
    // squares.
    if (!spec.models.empty() && spec.models.size() != 2) {
        BodyBankFails(error, "a traffic body has 2 models");
        return {};
    }
    VehicleBankWriter writer;
    writer.AddTexture("TEX_0", Texture(qvRenderHashName("TEX_0")));
    writer.AddTexture("CRACK", Texture(qvRenderHashName("CRACK")));
    // The paint texture is white because the materials multiply texture and vertex colour; the
    // body's vertex colours then show unchanged.
    writer.AddTexture(kTrafficPaintTexture, Texture(qvRenderHashName(kTrafficPaintTexture), 0xFFFFFFFFu));
    ObjectBankWriter objects;
    for (int32_t i = 0; i < 4; ++i) {
        ObjectDesc object;
        object.radius = spec.modelRadius;
        // The first two names are the bodies and the last two the shadow objects. The body's
        // material is applied only to given models, because the substitute squares have no vertex
        // colours or texture coordinates.
        const bool body = i < 2 && !spec.models.empty();
        if (body) {
            object.meshes.push_back(spec.models[static_cast<size_t>(i)]);
        } else {
            object.meshes.push_back(i >= 2 && !spec.shadow.positions.empty() ? spec.shadow : Box(1.0f));
        }
        AddNamedObject(objects, kOwn[i], object, body ? spec.bodyMaterial : std::string());
    }
    // The wheels are small boxes; parts, windows and dummies carry no mesh (an object image must fit a
    // shared block of the display service).
    const std::vector<std::string> names = TrafficNodes(spec);
    for (const std::string& name : names) {
        // True for every name but the discs and simple wheels, so it also covers the parts and the
        // lamps. The branches for part models and lamp colours must therefore be tried before the
        // one for dummies.
        const bool dummy = name.rfind("DISC_", 0) != 0 && name.rfind("WLR_", 0) != 0;
        const bool lamp = name.rfind("FA_G_", 0) == 0;
        const MeshDesc* partModel = nullptr;
        // The loop does not stop at a match, so the last of several models for the same part is
        // used. The name is given without its prefix: "BF" stands for the node "P_BF".
        for (const auto& [part, mesh] : spec.partModels) {
            partModel = "P_" + part == name ? &mesh : partModel;
        }
        if (partModel) {
            AddTrafficObject(objects, name, {*partModel}, spec.modelRadius);
        } else if (lamp && spec.lampColours.size() == 4) {
            static const char kColours[] = "RGBA";
            MeshDesc square = Box(0.2f);
            // The sixth character picks the colour: "FA_G_B3" has 'B', the third letter of "RGBA",
            // hence index 2. The search finds a letter for each lamp because TrafficNodes uses
            // just these four.
            const uint32_t argb = spec.lampColours[static_cast<size_t>(std::strchr(kColours, name[5]) - kColours)];
            square.colours.assign(4, argb);
            AddTrafficObject(objects, name, {square}, 0.5f);
        } else if (dummy) {
            AddTrafficObject(objects, name, {}, 1.0f);
        } else if (name.rfind("WLR_", 0) == 0 && !spec.simpleWheel.positions.empty()) {
            // A given simple wheel is used for the "WLR_" nodes only; the discs stay small
            // squares.
            AddTrafficObject(objects, name, {spec.simpleWheel}, 0.5f);
        } else {
            AddBox(objects, name.c_str(), 0.2f);
        }
    }
    HierarchyDesc body;
    body.key = qvRenderHashName("D_CAR");
    body.elements.push_back(Element("D_CAR", 0, 0, 0, 0));
    body.elements.push_back(Element("BODY_LR", 0, 0, 0, 0));
    for (const std::string& name : names) {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        // The last two characters name the corner for these three kinds of node: "FORK_RL" gives x
        // = -0.8, y = 0.35 and z = -1.3.
        if (name.size() > 2 && (name.rfind("DISC_", 0) == 0 || name.rfind("WLR_", 0) == 0 || name.rfind("FORK_", 0) == 0)) {
            const std::string corner = name.substr(name.size() - 2);
            x = corner[1] == 'L' ? -0.8f : 0.8f;
            z = corner[0] == 'F' ? 1.3f : -1.3f;
            y = 0.35f;
        } else if (name == "REMORK" || name == "BENE_LR") {
            z = -3.0f;
        } else if (name.rfind("FA_G_", 0) == 0) {
            // The digit spreads the lamps evenly across the roof: lamps 1 to 4 stand at -0.9,
            // -0.3, 0.3 and 0.9. The four colours of one lamp share its place.
            x = -0.9f + 0.6f * static_cast<float>(name.back() - '1');
            y = spec.roofHeight;
        }
        // Each node is a direct child of the root with no descendants of its own, so here the
        // order carries no nesting.
        body.elements.push_back(Element(name.c_str(), 0, x, y, z));
    }
    body.elements[0].descendants = static_cast<uint16_t>(body.elements.size() - 1);
    objects.AddHierarchy(body);
    std::vector<const char*> own = {"D_SHADOW", "D_SPLANE"};
    if (spec.trailer) {
        // The trailer's shadow plane needs its object here, as it is not among the four made in
        // the first loop.
        AddBox(objects, "D_SPLANB", 1.0f);
        own.push_back("D_SPLANB");
    }
    for (const char* name : own) {
        HierarchyDesc h;
        h.key = qvRenderHashName(name);
        // The eighth character tells "D_SPLANB" from the other two and moves it to z = -3, where
        // the trailer's nodes stand. A name added to this list must have at least that many
        // characters.
        h.elements.push_back(Element(name, 0, 0, 0, name[7] == 'B' ? -3.0f : 0.0f));
        objects.AddHierarchy(h);
    }
    const std::vector<uint8_t> objectImage = objects.Build();
    if (objectImage.empty()) {
        BodyBankFails(error, "the traffic body's models are not consistent");
        return {};
    }
    writer.SetObjectImage(ByteBuffer(objectImage.begin(), objectImage.end()));
    // Only the two given bodies go into the geometry bank; part models, shadow and wheels are
    // found in the object image alone.
    if (!spec.models.empty()) {
        const std::vector<uint8_t> geometry = BuildGeometryImage(spec.models);
        if (geometry.empty()) {
            BodyBankFails(error, "the traffic body's geometry is not consistent");
            return {};
        }
        writer.SetGeometry(ByteBuffer(geometry.begin(), geometry.end()));
    }
    std::string materialError;
    const std::vector<uint8_t> materials = MaterialBuildImage(TrafficMaterials(spec), &materialError);
    // Tested here because Build would skip an empty material image in silence and return a bank
    // without materials.
    if (materials.empty()) {
        BodyBankFails(error, "the traffic materials: " + materialError);
        return {};
    }
    writer.SetResourceImage(ByteBuffer(materials.begin(), materials.end()));
    VehiclePackageSpec package;
    writer.SetCollision(WriteVehiclePackage(package));
    writer.SetPhysics({104.7f, 200.0f, 314.2f, 300.0f, 523.6f, 280.0f, 733.0f, 200.0f});
    // With a block of the right length the physics entry starts with those bytes; otherwise the
    // fixed seed provides its first block.
    if (spec.physicsInitialBlock.size() == kXteaBlockSize) {
        writer.SetPhysicsInitialBlock(spec.physicsInitialBlock.data());
    }
    ByteBuffer out;
    if (!writer.Build(out, error)) {
        return {};
    }
    return out;
}
