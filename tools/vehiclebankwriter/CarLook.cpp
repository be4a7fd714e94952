/*
 * Builds the meshes of a simple car from the measurements in a CarLook: a detailed and a low body,
 * shadows, wheel parts, cabin fittings and a spoiler, and the places of its light flares. Profile
 * gives the body's upper and lower line at a given z and CabinCorners the cabin's eight corners;
 * the body parts take their places from these two, so a change there moves them together. Faces
 * pass through a MeshMaker, which shades and triangulates them, and Take hands over the result.
 * The axes are x to the left, y up and z to the front, and wheel parts turn about the x axis
 * around the origin.
 */
#include "vehiclebankwriter/CarLook.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

struct V3 {
    float x, y, z;
};

V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Scale(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 Lerp(V3 a, V3 b, float t) { return Add(a, Scale(Sub(b, a), t)); }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Normalised(V3 a) {
    // A vector without length comes back unchanged instead of being divided by zero.
    const float l = std::sqrt(Dot(a, a));
    return l > 0.0f ? Scale(a, 1.0f / l) : a;
}

// An ARGB colour darkened by a shade.
uint32_t Shaded(uint32_t argb, float shade) {
    // The clamp keeps a channel within 255, so that it cannot spill into its neighbour, and the
    // added half rounds to the nearest step: 255 at shade 0.72 is 183.6 and becomes 184. Alpha is
    // not darkened.
    auto channel = [&](int32_t at) {
        const float v = static_cast<float>((argb >> at) & 0xFFu) * std::clamp(shade, 0.0f, 1.0f);
        return static_cast<uint32_t>(v + 0.5f) << at;
    };
    return (argb & 0xFF000000u) | channel(16) | channel(8) | channel(0);
}

// The light a face catches: full from above, less on the sides, least from below.
float FaceShade(V3 normal) { return std::clamp(0.72f + 0.28f * normal.y - 0.07f * std::fabs(normal.z), 0.3f, 1.0f); }

// Collects quads and triangles into a mesh, each face with its own vertices and shaded colour.
class MeshMaker {
public:
    // `textured`: each vertex gets coordinates, v rising with height from `v0` over `vSpan`.
    explicit MeshMaker(bool twoSided, bool textured = false, float v0 = 0.0f, float vSpan = 1.0f)
        : twoSided(twoSided), textured(textured), v0(v0), vSpan(vSpan) {}

    // A face of corners in order around it; `outward` tells which way it looks, for its shade.
    void Face(const std::vector<V3>& corners, uint32_t argb, V3 outward, bool shade = true) {
        if (corners.size() < 3) {
            return;
        }
        // The first three corners alone give the normal, so they must not lie on one line. Where
        // it looks against `outward` only the normal is turned, for the shade; the corner order,
        // and with it the winding of the triangles, stays as the caller gave it.
        V3 n = Normalised(Cross(Sub(corners[1], corners[0]), Sub(corners[2], corners[0])));
        if (Dot(n, outward) < 0.0f) {
            n = Scale(n, -1.0f);
        }
        // A face looking straight up keeps its full colour, one looking sideways along x gets 0.72
        // of it, one looking along z 0.65 and one looking down 0.44.
        const uint32_t colour = shade ? Shaded(argb, FaceShade(n)) : argb;
        // Positions hold three floats a vertex, so this is the number of the face's first vertex.
        // It has to be taken before the corners are added.
        const uint32_t first = static_cast<uint32_t>(mesh.positions.size() / 3);
        for (const V3& c : corners) {
            mesh.positions.insert(mesh.positions.end(), {c.x, c.y, c.z});
            mesh.colours.push_back(colour);
            if (textured) {
                // The u coordinate stays at 0.5 and only height counts. A corner halfway up the
                // span gets v = 0.5, and corners outside it are held at 0 or 1. `vSpan` must not
                // be zero.
                mesh.texCoords.insert(mesh.texCoords.end(), {0.5f, std::clamp((c.y - v0) / vSpan, 0.0f, 1.0f)});
            }
        }
        // A fan around the first corner: four corners give (0, 1, 2) and (0, 2, 3), so faces have
        // to be convex. The two-sided case adds each triangle again with its order reversed, on
        // the same vertices.
        for (uint32_t k = 1; k + 1 < corners.size(); ++k) {
            mesh.indices.insert(mesh.indices.end(), {first, first + k, first + k + 1});
            if (twoSided) {
                mesh.indices.insert(mesh.indices.end(), {first, first + k + 1, first + k});
            }
        }
    }

    // Moves the mesh out, so it comes last: faces added before it are in the result, and the maker
    // is not meant to be filled again.
    MeshDesc Take() { return std::move(mesh); }

private:
    MeshDesc mesh;
    bool twoSided;
    bool textured;
    float v0;
    float vSpan;
};

V3 At(const float p[3]) { return {p[0], p[1], p[2]}; }

// The corners of a quad drawn in towards its centre by `inset` of its size and moved `lift` along
// `outward`.
std::vector<V3> Inset(const std::vector<V3>& q, float inset, V3 outward, float lift) {
    // The mean of the corners serves as the centre.
    V3 centre{0, 0, 0};
    for (const V3& c : q) {
        centre = Add(centre, Scale(c, 1.0f / static_cast<float>(q.size())));
    }
    std::vector<V3> out;
    for (const V3& c : q) {
        // An inset of 0.12 takes each corner 12% of the way to the centre, which leaves an opening
        // of 88% of the size. `outward` may have any length, as it is normalised before `lift`
        // scales it.
        out.push_back(Add(Lerp(c, centre, inset), Scale(Normalised(outward), lift)));
    }
    return out;
}

// ---- the body's profile: its top and bottom lines along z, the wheel arches cut into the bottom ----

struct Profile {
    // A reference, not a copy: the CarLook has to outlive the Profile.
    const CarLook& look;
    float Front() const { return look.bodyCentre[2] + look.bodyHalf[2]; }
    float Rear() const { return look.bodyCentre[2] - look.bodyHalf[2]; }
    float Top(float z) const {
        const float top = look.bodyCentre[1] + look.bodyHalf[1];
        // The line falls evenly by 0.08 over the last 0.4 before the front and by 0.04 over the
        // last 0.25 before the rear. At 0.2 behind the front `nose` is 0.5 and the top 0.04 lower.
        const float nose = std::clamp((z - (Front() - 0.4f)) / 0.4f, 0.0f, 1.0f);
        const float tail = std::clamp(((Rear() + 0.25f) - z) / 0.25f, 0.0f, 1.0f);
        return top - 0.08f * nose - 0.04f * tail;
    }
    float Bottom(float z) const {
        float bottom = look.bodyCentre[1] - look.bodyHalf[1];
        const float arch = look.wheelRadius + 0.04f;
        // One hub stands for each axle: hubs[0] for the front and hubs[2] for the rear. The arch
        // is the upper half of a circle 0.04 wider than the wheel. With a wheel radius of 0.31 it
        // is 0.35, so the edge lies 0.35 above the hub's height at the hub itself and 0.28 above
        // it at a distance of 0.21.
        for (int32_t axle = 0; axle < 2; ++axle) {
            const float* hub = look.hubs[axle * 2];
            const float dz = z - hub[2];
            if (std::fabs(dz) < arch) {
                bottom = std::max(bottom, hub[1] + std::sqrt(arch * arch - dz * dz));
            }
        }
        // Keeps at least 0.06 of side wall under the top line, even where a large wheel's arch
        // would cut through it.
        return std::min(bottom, Top(z) - 0.06f);
    }
};

// Painted faces start from white, so their vertex colours hold nothing but the shade.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kTrim = 0xFF262626u;
constexpr uint32_t kGlass = 0xFF2E3A48u;
// The detailed body's glass: tinted, a little more than a third opaque, so that the cabin shows through.
constexpr uint32_t kClearGlass = 0x602E3A48u;
constexpr float kScreenInset = 0.12f;  // of the screens' faces, towards their centres
constexpr float kWindowInset = 0.14f;  // of the sides
constexpr float kPillarFrom = 0.5f;    // the pillar between a side's two windows, along the side
constexpr float kPillarTo = 0.56f;
constexpr float kGlassLift = 0.01f;    // the glass stands out of its opening
constexpr uint32_t kHeadLamp = 0xFF9C9C94u;
constexpr uint32_t kTailLamp = 0xFF7A1010u;
constexpr uint32_t kIndicator = 0xFF8A5A10u;
constexpr uint32_t kPlate = 0xFFE8E8E0u;
constexpr uint32_t kShadow = 0xFF1E221Cu;

// Cuts the body into slices along z, each with two sides, a top and an underside, and closes both
// ends. The slices are what lets the straight faces follow the wheel arches and the sloping nose
// and tail.
void AddBodyShell(MeshMaker& paint, const CarLook& look) {
    const Profile p{look};
    const float hx = look.bodyHalf[0];
    const float front = p.Front(), rear = p.Rear();
    // Slices are about 0.06 long: a body of 4.1 gives 68. Very short bodies still get 8.
    const int32_t steps = std::max(8, static_cast<int32_t>((front - rear) / 0.06f));
    const V3 centre{look.bodyCentre[0], look.bodyCentre[1], look.bodyCentre[2]};
    for (int32_t i = 0; i < steps; ++i) {
        // Both ends use the same formula with i and i + 1, so one slice ends exactly where the
        // next begins and no gap opens between them.
        const float z0 = rear + (front - rear) * static_cast<float>(i) / static_cast<float>(steps);
        const float z1 = rear + (front - rear) * static_cast<float>(i + 1) / static_cast<float>(steps);
        const float t0 = p.Top(z0), t1 = p.Top(z1), b0 = p.Bottom(z0), b1 = p.Bottom(z1);
        for (float side : {1.0f, -1.0f}) {
            const float x = side * hx;
            paint.Face({{x, b0, z0}, {x, b1, z1}, {x, t1, z1}, {x, t0, z0}}, kWhite, {side, 0, 0});
        }
        paint.Face({{-hx, t0, z0}, {hx, t0, z0}, {hx, t1, z1}, {-hx, t1, z1}}, kWhite, {0, 1, 0});
        paint.Face({{-hx, b0, z0}, {hx, b0, z0}, {hx, b1, z1}, {-hx, b1, z1}}, kWhite, Sub(V3{0, b0, z0}, centre));
    }
    for (float end : {front, rear}) {
        const float t = p.Top(end), b = p.Bottom(end);
        // The sign of `end` tells front from rear, so the origin has to lie between the two ends
        // of the body.
        paint.Face({{-hx, b, end}, {hx, b, end}, {hx, t, end}, {-hx, t, end}}, kWhite, {0, 0, end > 0 ? 1.0f : -1.0f});
    }
}

// The cabin's eight corners: 0..3 its foot (front left, front right, rear right, rear left), 4..7 its
// roof in the same order.
std::vector<V3> CabinCorners(const CarLook& look) {
    const Profile p{look};
    const float cz = look.cabinCentre[2], hz = look.cabinHalf[2];
    // The foot goes 0.02 below the lower of the body's heights at the cabin's two ends, so that no
    // gap shows between cabin and body.
    const float footY = std::min(p.Top(cz + hz), p.Top(cz - hz)) - 0.02f;
    const float roofY = look.cabinCentre[1] + look.cabinHalf[1];
    // The foot is 0.07 wider on each side than the cabin's half width, but stays at least 0.04
    // inside the body's sides. The roof is 0.1 narrower than that half width, so the side windows
    // lean inwards.
    const float footX = std::min(look.bodyHalf[0] - 0.04f, look.cabinHalf[0] + 0.07f);
    const float roofX = look.cabinHalf[0] - 0.1f;
    const float footFront = cz + hz, footRear = cz - hz;
    // The windscreen's slope is fixed, so its run grows with the height: a cabin 0.56 high sets
    // the roof back by 0.55, one 0.28 high by 0.275. The rear screen always runs 0.3. The cabin
    // must be longer than both runs together, or the roof's front and rear edges cross.
    const float roofFront = footFront - 0.55f * (roofY - footY) / 0.56f, roofRear = footRear + 0.3f;
    return {{footX, footY, footFront},  {-footX, footY, footFront}, {-footX, footY, footRear},
            {footX, footY, footRear},   {roofX, roofY, roofFront},  {-roofX, roofY, roofFront},
            {-roofX, roofY, roofRear},  {roofX, roofY, roofRear}};
}

// The painted frame of a quad around its opening, the quad drawn in by `inset`: four strips.
void AddFrame(MeshMaker& paint, const std::vector<V3>& q, float inset, V3 outward) {
    // No lift here: the inner edge stays in the plane of the quad, and the glass alone stands out
    // of it.
    const std::vector<V3> w = Inset(q, inset, outward, 0.0f);
    for (size_t k = 0; k < q.size(); ++k) {
        // Wraps around, so that the last strip joins the last corner to the first.
        const size_t n = (k + 1) % q.size();
        paint.Face({q[k], q[n], w[n], w[k]}, kWhite, outward);
    }
}

// The cabin: the roof, and the windscreen, the rear screen and two windows a side, each clear glass a
// little proud of an opening in its painted face.
void AddCabin(MeshMaker& paint, MeshMaker& glass, const CarLook& look) {
    const std::vector<V3> c = CabinCorners(look);
    const V3 centre{look.cabinCentre[0], look.cabinCentre[1], look.cabinCentre[2]};
    auto face = [&](int a, int b, int d, int e) { return std::vector<V3>{c[a], c[b], c[d], c[e]}; };
    // From the cabin's centre to the middle of the face's diagonal, which points outwards for the
    // leaning faces as well.
    auto outward = [&](const std::vector<V3>& q) { return Sub(Lerp(q[0], q[2], 0.5f), centre); };
    // The loops below rely on this order: 0 and 1 are the windscreen and the rear screen, 2 and 3
    // the left and right sides, 4 the roof.
    const std::vector<V3> faces[5] = {face(0, 1, 5, 4), face(2, 3, 7, 6), face(3, 0, 4, 7), face(1, 2, 6, 5),
                                      face(4, 5, 6, 7)};
    paint.Face(faces[4], kWhite, outward(faces[4]));
    for (int32_t i = 0; i < 2; ++i) {
        AddFrame(paint, faces[i], kScreenInset, outward(faces[i]));
        glass.Face(Inset(faces[i], kScreenInset, outward(faces[i]), kGlassLift), kClearGlass, outward(faces[i]));
    }
    for (int32_t i = 2; i < 4; ++i) {
        AddFrame(paint, faces[i], kWindowInset, outward(faces[i]));
        const std::vector<V3> opening = Inset(faces[i], kWindowInset, outward(faces[i]), 0.0f);
        const std::vector<V3> w = Inset(faces[i], kWindowInset, outward(faces[i]), kGlassLift);
        // Corners: foot front/rear and roof front/rear in the face's own order.
        const bool left = i == 2;
        // The left side begins at its rear foot (corners 3, 0, 4, 7) and the right one at its
        // front foot (1, 2, 6, 5). Bringing both into one order lets the windows and the pillar be
        // measured from front to rear on either side.
        const auto frontRear = [left](const std::vector<V3>& q) {
            return std::array<V3, 4>{left ? q[1] : q[0], left ? q[0] : q[1], left ? q[2] : q[3], left ? q[3] : q[2]};
        };
        const std::array<V3, 4> g = frontRear(w), o = frontRear(opening);  // foot front, rear; roof front, rear
        // The front window takes the first 50% of the opening and the rear one runs from 56% to
        // its end. The 6% between them is left to the pillar, which uses the corners without lift
        // and so lies level with the painted frame.
        for (const auto& [from, to] : {std::pair<float, float>{0.0f, kPillarFrom}, {kPillarTo, 1.0f}}) {
            glass.Face({Lerp(g[0], g[1], from), Lerp(g[0], g[1], to), Lerp(g[2], g[3], to), Lerp(g[2], g[3], from)},
                       kClearGlass, outward(faces[i]));
        }
        // The pillar between the two windows.
        paint.Face({Lerp(o[0], o[1], kPillarFrom), Lerp(o[0], o[1], kPillarTo), Lerp(o[2], o[3], kPillarTo),
                    Lerp(o[2], o[3], kPillarFrom)},
                   kWhite, outward(faces[i]));
    }
}

// A flat rectangle across the car's front or rear (z = at, facing ±z) from x0..x1 and y0..y1.
std::vector<V3> EndRect(float at, float x0, float x1, float y0, float y1) {
    return {{x0, y0, at}, {x1, y0, at}, {x1, y1, at}, {x0, y1, at}};
}

// x0 is the edge nearer the car's middle and x1 the outer one, y0 the lower and y1 the upper. The
// indicators and their flares are measured from x1 and y0.
struct LampSpot {
    float x0, x1, y0, y1;
};

// The head lamps' and tail lamps' rectangles on the left side (+x); the right side mirrors them.
LampSpot HeadLamp(const CarLook& look) {
    const Profile p{look};
    // Measured from the top line at the very front, where the nose has already fallen by its full
    // 0.08, so the lamp stays on the end face. A body half width of 0.8 puts it between x = 0.44
    // and 0.74.
    const float top = p.Top(p.Front());
    return {look.bodyHalf[0] - 0.36f, look.bodyHalf[0] - 0.06f, top - 0.15f, top - 0.04f};
}

LampSpot TailLamp(const CarLook& look) {
    const Profile p{look};
    const float top = p.Top(p.Rear());
    return {look.bodyHalf[0] - 0.32f, look.bodyHalf[0] - 0.05f, top - 0.16f, top - 0.04f};
}

}  // namespace

// Fills the shared paint and glass makers first, then builds a mesh for each lamp and gathers the
// dark parts into one trim mesh. The result holds paint, glass, the four lamps and the trim, in
// that order.
std::vector<CarLookMesh> CarLookBody(const CarLook& look) {
    const float bottom = look.bodyCentre[1] - look.bodyHalf[1];
    const float roof = look.cabinCentre[1] + look.cabinHalf[1];
    // The texture's v runs from 0 at the body's underside to 1 at the roof. CarLookLowBody uses
    // the same span, so both bodies map a height to the same v.
    MeshMaker paint(false, true, bottom, roof - bottom);
    MeshMaker glass(false);
    MeshMaker trim(true);
    AddBodyShell(paint, look);
    AddCabin(paint, glass, look);
    const Profile p{look};
    // Lamps and grille stand 0.006 off the painted end faces; in the same plane the two would
    // flicker through each other.
    const float front = p.Front() + 0.006f, rear = p.Rear() - 0.006f;
    std::vector<CarLookMesh> meshes = {{"PAINT", paint.Take()}, {"GLASS", glass.Take()}};
    // Lamps: each its own material, so that each lights with its own functions.
    const LampSpot head = HeadLamp(look), tail = TailLamp(look);
    const struct {
        const char* material;
        float side;
        bool front;
    } lamps[] = {{"LGT_FL", 1.0f, true}, {"LGT_FR", -1.0f, true}, {"LGT_RL", 1.0f, false}, {"LGT_RR", -1.0f, false}};
    for (const auto& lamp : lamps) {
        MeshMaker lens(false);
        const LampSpot& s = lamp.front ? head : tail;
        const float z = lamp.front ? front : rear;
        const V3 facing{0, 0, lamp.front ? 1.0f : -1.0f};
        lens.Face(EndRect(z, lamp.side * s.x0, lamp.side * s.x1, s.y0, s.y1), lamp.front ? kHeadLamp : kTailLamp, facing,
                  false);
        // The indicator beside each lamp, lit with it.
        const float outer = lamp.side * (s.x1 + 0.0f);
        // The indicator lies under the lamp, 0.07 wide and 0.06 high with a gap of 0.01, level
        // with the lamp's outer edge. It goes into the lamp's own mesh and thus shares its
        // material.
        lens.Face(EndRect(z, outer - lamp.side * 0.07f, outer, s.y0 - 0.07f, s.y0 - 0.01f), kIndicator, facing, false);
        meshes.push_back({lamp.material, lens.Take()});
    }
    // Trim: bumpers, the grille, the sills and the number plate.
    const float hx = look.bodyHalf[0];
    // The bumpers follow the body's lower edge at each end, from 0.02 below it to 0.13 above. The
    // plate starts at 0.15, just clear of the rear bumper.
    const float frontBottom = p.Bottom(p.Front()), rearBottom = p.Bottom(p.Rear());
    trim.Face(EndRect(front + 0.004f, -hx - 0.01f, hx + 0.01f, frontBottom - 0.02f, frontBottom + 0.13f), kTrim, {0, 0, 1});
    trim.Face(EndRect(rear - 0.004f, -hx - 0.01f, hx + 0.01f, rearBottom - 0.02f, rearBottom + 0.13f), kTrim, {0, 0, -1});
    // The grille shares the lamps' plane, so the two must not overlap. The lamps begin 0.36 inside
    // the body's side, which keeps them clear of the grille's 0.3 while the body's half width is
    // above 0.66.
    trim.Face(EndRect(front, -0.3f, 0.3f, head.y0 + 0.01f, head.y1 - 0.01f), kTrim, {0, 0, 1});
    trim.Face(EndRect(rear - 0.004f, -0.22f, 0.22f, rearBottom + 0.15f, rearBottom + 0.26f), kPlate, {0, 0, -1});
    for (float side : {1.0f, -1.0f}) {
        const float x = side * (hx + 0.004f);
        // The sill ends 0.06 short of each wheel. As the arch reaches only 0.04 past the wheel,
        // 0.02 of body remains between them. Its height is read midway between the axles, away
        // from the arches.
        const float z0 = look.hubs[2][2] + look.wheelRadius + 0.06f, z1 = look.hubs[0][2] - look.wheelRadius - 0.06f;
        const float y0 = p.Bottom(0.5f * (z0 + z1));
        trim.Face({{x, y0, z0}, {x, y0, z1}, {x, y0 + 0.08f, z1}, {x, y0 + 0.08f, z0}}, kTrim, {side, 0, 0});
    }
    meshes.push_back({"", trim.Take()});
    return meshes;
}

// The plain counterpart of CarLookBody: a box for the body, without arches or slopes, and the same
// cabin corners with four closed, opaque glass faces under a painted roof.
std::vector<CarLookMesh> CarLookLowBody(const CarLook& look) {
    const float bottom = look.bodyCentre[1] - look.bodyHalf[1];
    const float roof = look.cabinCentre[1] + look.cabinHalf[1];
    MeshMaker paint(false, true, bottom, roof - bottom);
    const V3 lo{look.bodyHalf[0], look.bodyHalf[1], look.bodyHalf[2]};
    const V3 c = At(look.bodyCentre);
    const float xs[2] = {-lo.x, lo.x}, ys[2] = {c.y - lo.y, c.y + lo.y}, zs[2] = {c.z - lo.z, c.z + lo.z};
    for (int32_t axis = 0; axis < 3; ++axis) {
        for (int32_t s = 0; s < 2; ++s) {
            std::vector<V3> q;
            for (int32_t k = 0; k < 4; ++k) {
                // Over k = 0..3 the pair (a, b) runs (0, 0), (1, 0), (1, 1), (0, 1), which goes
                // around the face instead of crossing it.
                const int32_t a = k == 1 || k == 2, b = k >= 2;
                // The face's own axis takes `s`, the other two take a and b. For axis 1 and s = 1
                // the indices are (a, 1, b): the four corners of the top.
                const int32_t idx[3] = {axis == 0 ? s : a, axis == 1 ? s : (axis == 0 ? a : b), axis == 2 ? s : b};
                q.push_back({xs[idx[0]], ys[idx[1]], zs[idx[2]]});
            }
            const V3 out{axis == 0 ? (s ? 1.0f : -1.0f) : 0.0f, axis == 1 ? (s ? 1.0f : -1.0f) : 0.0f,
                         axis == 2 ? (s ? 1.0f : -1.0f) : 0.0f};
            paint.Face(q, kWhite, out);
        }
    }
    MeshMaker cabin(false);
    const std::vector<V3> k = CabinCorners(look);
    const V3 cc = At(look.cabinCentre);
    for (const auto& f : {std::vector<int>{0, 1, 5, 4}, {2, 3, 7, 6}, {3, 0, 4, 7}, {1, 2, 6, 5}}) {
        const std::vector<V3> q = {k[f[0]], k[f[1]], k[f[2]], k[f[3]]};
        cabin.Face(q, kGlass, Sub(Lerp(q[0], q[2], 0.5f), cc));
    }
    paint.Face({k[4], k[5], k[6], k[7]}, kWhite, {0, 1, 0});
    return {{"PAINT", paint.Take()}, {"", cabin.Take()}};
}

// One closed box as wide and long as the body, reaching from the body's underside to the cabin's
// roof. The wheels below it are left out.
MeshDesc CarLookShadowHull(const CarLook& look) {
    const float bottom = look.bodyCentre[1] - look.bodyHalf[1];
    const float top = look.cabinCentre[1] + look.cabinHalf[1];
    const float half[3] = {look.bodyHalf[0], (top - bottom) * 0.5f, look.bodyHalf[2]};
    const float centre[3] = {look.bodyCentre[0], (top + bottom) * 0.5f, look.bodyCentre[2]};
    return CarLookBox(half, centre, kShadow);
}

MeshDesc CarLookShadow(const CarLook& look) {
    MeshMaker shadow(true);
    // Hub height less wheel radius is where the tyre touches the ground; the 0.03 keeps the flat
    // shadow above it.
    const float y = look.hubs[0][1] - look.wheelRadius + 0.03f;
    const float hx = look.bodyHalf[0] * 1.04f, z0 = look.bodyCentre[2] - look.bodyHalf[2] * 0.98f,
                z1 = look.bodyCentre[2] + look.bodyHalf[2] * 0.98f;
    shadow.Face({{-hx, y, z0}, {hx, y, z0}, {hx, y, z1}, {-hx, y, z1}}, kShadow, {0, 1, 0}, false);
    return shadow.Take();
}

namespace {

// Has to be even: the tread alternates between two shades, and with an odd count two blocks of the
// same shade would meet where the ring closes.
constexpr int32_t kTyreSegments = 20;

// Angle 0 points straight up and a quarter turn points to the front, +z; `x` is the place along
// the axle.
V3 OnWheel(float x, float radius, float angle) { return {x, radius * std::cos(angle), radius * std::sin(angle)}; }

}  // namespace

MeshDesc CarLookTyre(float radius, float innerRadius, float width) {
    MeshMaker tyre(true);
    const float h = width * 0.5f;
    // The bevel takes 30% of the side wall's height, but no more than 0.025. Radius 0.31 with an
    // inner radius of 0.2 would give 0.033 and is held at 0.025; an inner radius of 0.25 gives
    // 0.018.
    const float shoulder = radius - std::min(0.025f, (radius - innerRadius) * 0.3f);
    for (int32_t i = 0; i < kTyreSegments; ++i) {
        const float a0 = 2.0f * kPi * static_cast<float>(i) / kTyreSegments;
        const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / kTyreSegments;
        // The tread in blocks of two shades, so that its turning shows.
        const uint32_t tread = i % 2 ? 0xFF1A1A1Au : 0xFF2C2C2Cu;
        const V3 out = OnWheel(0, 1, 0.5f * (a0 + a1));
        tyre.Face({OnWheel(-h * 0.8f, radius, a0), OnWheel(h * 0.8f, radius, a0), OnWheel(h * 0.8f, radius, a1),
                   OnWheel(-h * 0.8f, radius, a1)},
                  tread, out, false);
        // On each side a bevel leads from the tread, which covers 80% of the width, out to the
        // shoulder, and the side wall goes from there down to the inner radius.
        for (float side : {1.0f, -1.0f}) {
            tyre.Face({OnWheel(side * h * 0.8f, radius, a0), OnWheel(side * h, shoulder, a0), OnWheel(side * h, shoulder, a1),
                       OnWheel(side * h * 0.8f, radius, a1)},
                      0xFF242424u, out, false);
            tyre.Face({OnWheel(side * h, shoulder, a0), OnWheel(side * h, innerRadius, a0), OnWheel(side * h, innerRadius, a1),
                       OnWheel(side * h, shoulder, a1)},
                      0xFF202020u, {side, 0, 0}, false);
        }
    }
    return tyre.Take();
}

MeshDesc CarLookRim(float radius, float width, int32_t spokes) {
    MeshMaker rim(true);
    // The spokes, the lip and the cap are built on the +x side alone, so that is the side of the
    // rim that shows them.
    const float face = width * 0.35f;
    const int32_t count = std::max(3, spokes);
    const int32_t perSpoke = 4;  // sectors: two of spoke, two of gap
    const int32_t sectors = count * perSpoke;
    const float hub = radius * 0.22f, lip = radius * 0.88f;
    for (int32_t i = 0; i < sectors; ++i) {
        const float a0 = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(sectors);
        const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / static_cast<float>(sectors);
        // Sectors 3 and 0 of neighbouring groups touch and together make one spoke. With five
        // spokes there are 20 sectors of 18 degrees, and sectors 19 and 0 form a spoke 36 degrees
        // wide, centred straight up.
        const bool spoke = i % perSpoke < 1 || i % perSpoke == perSpoke - 1;
        // The spokes stand out; between them the dish lies deeper and dark.
        const float x = spoke ? face : face - 0.05f;
        rim.Face({OnWheel(x, hub, a0), OnWheel(x, lip, a0), OnWheel(x, lip, a1), OnWheel(x, hub, a1)},
                 spoke ? 0xFFC8CACCu : 0xFF383A3Cu, {1, 0, 0}, false);
        // The lip and the centre cap, bright.
        rim.Face({OnWheel(face, lip, a0), OnWheel(face, radius, a0), OnWheel(face, radius, a1), OnWheel(face, lip, a1)},
                 0xFFB4B6B8u, {1, 0, 0}, false);
        rim.Face({OnWheel(face + 0.005f, 0, a0), OnWheel(face + 0.005f, hub, a0), OnWheel(face + 0.005f, hub, a1)},
                 0xFF9A9C9Eu, {1, 0, 0}, false);
        // The barrel behind, reaching across the tyre's width.
        rim.Face({OnWheel(face, radius, a0), OnWheel(-face, radius, a0), OnWheel(-face, radius, a1), OnWheel(face, radius, a1)},
                 0xFF505254u, OnWheel(0, 1, 0.5f * (a0 + a1)), false);
    }
    return rim.Take();
}

MeshDesc CarLookDisc(float radius) {
    MeshMaker disc(true);
    // Twelve triangles around the centre, flat at x = 0; being two-sided, the disc can be seen
    // from either side of the wheel.
    for (int32_t i = 0; i < 12; ++i) {
        const float a0 = 2.0f * kPi * static_cast<float>(i) / 12.0f, a1 = 2.0f * kPi * static_cast<float>(i + 1) / 12.0f;
        disc.Face({OnWheel(0.0f, 0.0f, a0), OnWheel(0.0f, radius, a0), OnWheel(0.0f, radius, a1)}, 0xFF6A6A6Au, {1, 0, 0},
                  false);
    }
    return disc.Take();
}

// Tyre and rim in a single mesh of eight segments: a tread, and on both sides a bright plate out
// to 65% of the radius with a dark ring around it. Both sides are alike, so it fits either side of
// the car.
MeshDesc CarLookSimpleWheel(float radius, float width) {
    MeshMaker wheel(true);
    const float h = width * 0.5f;
    constexpr int32_t kSegments = 8;
    for (int32_t i = 0; i < kSegments; ++i) {
        const float a0 = 2.0f * kPi * static_cast<float>(i) / kSegments, a1 = 2.0f * kPi * static_cast<float>(i + 1) / kSegments;
        wheel.Face({OnWheel(-h, radius, a0), OnWheel(h, radius, a0), OnWheel(h, radius, a1), OnWheel(-h, radius, a1)},
                   0xFF222222u, OnWheel(0, 1, 0.5f * (a0 + a1)), false);
        for (float side : {1.0f, -1.0f}) {
            wheel.Face({OnWheel(side * h, 0.0f, a0), OnWheel(side * h, radius * 0.65f, a0), OnWheel(side * h, radius * 0.65f, a1)},
                       0xFFAAAAAAu, {side, 0, 0}, false);
            wheel.Face({OnWheel(side * h, radius * 0.65f, a0), OnWheel(side * h, radius, a0), OnWheel(side * h, radius, a1),
                        OnWheel(side * h, radius * 0.65f, a1)},
                       0xFF202020u, {side, 0, 0}, false);
        }
    }
    return wheel.Take();
}

MeshDesc CarLookFlare(uint32_t argb, float facing) {
    MeshMaker flare(true);
    // Half the edge: the square is 0.12 across and centred on the origin, without a place on the
    // car.
    const float s = 0.06f;
    flare.Face({{-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}}, argb, {0, 0, facing}, false);
    return flare.Take();
}

std::vector<CarLookFlareSpot> CarLookFlares(const CarLook& look) {
    const Profile p{look};
    const LampSpot head = HeadLamp(look), tail = TailLamp(look);
    // Further out than the lamps' 0.006, so that the flares stand in front of the lenses.
    const float front = p.Front() + 0.03f, rear = p.Rear() - 0.03f;
    const float hx = 0.5f * (head.x0 + head.x1), hy = 0.5f * (head.y0 + head.y1);
    const float tx = 0.5f * (tail.x0 + tail.x1), ty = 0.5f * (tail.y0 + tail.y1);
    constexpr uint32_t kWhiteLight = 0xFFFFF8E0u, kRed = 0xFFFF2A1Eu, kAmber = 0xFFFFA020u;
    // Each spot's last value is the way it looks along z: 1 at the front, -1 at the rear. Spots
    // come in mirrored pairs except the last, which sits on the left alone, 0.08 inwards of the
    // tail lamp.
    return {
        {"FA_L_FL", {hx, hy, front}, kWhiteLight, 1.0f},        {"FA_L_FR", {-hx, hy, front}, kWhiteLight, 1.0f},
        {"FA_S_RL", {tx, ty, rear}, kRed, -1.0f},               {"FA_S_RR", {-tx, ty, rear}, kRed, -1.0f},
        {"FA_W_FL", {head.x1 - 0.03f, head.y0 - 0.04f, front}, kAmber, 1.0f},
        {"FA_W_FR", {-head.x1 + 0.03f, head.y0 - 0.04f, front}, kAmber, 1.0f},
        {"FA_W_RL", {tail.x1 - 0.03f, tail.y0 - 0.04f, rear}, kAmber, -1.0f},
        {"FA_W_RR", {-tail.x1 + 0.03f, tail.y0 - 0.04f, rear}, kAmber, -1.0f},
        {"FA_R_RL", {tail.x0 - 0.08f, ty, rear}, kWhiteLight, -1.0f},
    };
}

MeshDesc CarLookBox(const float half[3], const float centre[3], uint32_t argb) {
    MeshMaker box(true);
    const V3 c = At(centre);
    for (int32_t axis = 0; axis < 3; ++axis) {
        for (float s : {-1.0f, 1.0f}) {
            // The two axes across the face, taken in turn: for axis 1 they are 2 and 0.
            const int32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
            std::vector<V3> q;
            for (const auto& [a, b] : {std::pair<float, float>{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
                float p[3];
                p[axis] = centre[axis] + s * half[axis];
                p[u] = centre[u] + a * half[u];
                p[v] = centre[v] + b * half[v];
                q.push_back(At(p));
            }
            // Each face brings its own four vertices, so that it can have its own shade: 24
            // vertices and, drawn from both sides, 72 indices.
            box.Face(q, argb, Sub(Lerp(q[0], q[2], 0.5f), c));
        }
    }
    return box.Take();
}

MeshDesc CarLookDashboard(const CarLook& look) {
    const std::vector<V3> cabin = CabinCorners(look);
    const float half[3] = {look.cabinHalf[0] - 0.05f, 0.08f, 0.14f};
    // Set from the windscreen's foot: the box spans 0.06 to 0.22 above it and begins 0.16 behind
    // it.
    const float centre[3] = {0.0f, cabin[0].y + 0.14f, cabin[0].z - 0.3f};
    return CarLookBox(half, centre, kTrim);
}

MeshDesc CarLookSeat(const CarLook& look, float side) {
    const std::vector<V3> cabin = CabinCorners(look);
    const float half[3] = {0.2f, 0.24f, 0.22f};
    // `side` is 1 for the left seat and -1 for the right. CarLookSeatedFigure uses the same 0.36,
    // so a change here has to be made there too.
    const float centre[3] = {side * 0.36f, cabin[0].y + 0.2f, look.cabinCentre[2] - 0.1f};
    return CarLookBox(half, centre, 0xFF3A3430u);
}

std::vector<CarLookMesh> CarLookSeatedFigure(const CarLook& look, float side) {
    const std::vector<V3> cabin = CabinCorners(look);
    const float footY = cabin[0].y, roofY = cabin[4].y;
    const float x = side * 0.36f, z = look.cabinCentre[2] - 0.05f;
    const float headHalf[3] = {0.08f, 0.09f, 0.09f};
    // The figure is fitted from the roof down, the head ending 0.06 below it, and the body fills
    // what is left. With the foot at 0.8 and the roof at 1.36 the head's centre is at 1.21 and the
    // body runs from 0.9 to 1.1.
    const float headCentre[3] = {x, roofY - 0.06f - headHalf[1], z};
    const float bodyBottom = footY + 0.1f, bodyTop = headCentre[1] - headHalf[1] - 0.02f;
    // In a very low cabin the room for the body shrinks to nothing or below; the minimum keeps the
    // box from turning inside out.
    const float bodyHalf[3] = {0.16f, std::max(0.05f, (bodyTop - bodyBottom) * 0.5f), 0.1f};
    const float bodyCentre[3] = {x, (bodyTop + bodyBottom) * 0.5f, z};
    return {CarLookMesh{"", CarLookBox(bodyHalf, bodyCentre, 0xFF3C4450u)},
            CarLookMesh{"", CarLookBox(headHalf, headCentre, 0xFFA07C64u)}};
}

MeshDesc CarLookSpoiler(const CarLook& look) {
    const Profile p{look};
    const float half[3] = {look.bodyHalf[0] - 0.12f, 0.015f, 0.09f};
    // The height is read from the tail's slope at the spoiler's own z. Its middle lies 0.04 above
    // the body there and half its thickness is 0.015, which leaves a gap of 0.025.
    const float centre[3] = {0.0f, p.Top(p.Rear() + 0.14f) + 0.04f, p.Rear() + 0.14f};
    return CarLookBox(half, centre, kTrim);
}
