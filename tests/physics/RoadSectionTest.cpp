/*
 * Checks how a road section becomes a byte record and is read back, queried and moved. A
 * description is filled by hand, completed by Build and appended to a byte buffer by Write in
 * either byte order; Load then checks the record and prepares it for queries. The refusal tests
 * damage single bytes or floats of an otherwise valid record, so their fixed offsets depend on the
 * record layout and on the number of lateral positions. The last tests compare the lateral search,
 * surface points, distance and shift with values worked out from one straight section.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "physics/RoadSection.h"
#include "qvPhys/qvPhysLibrary.h"

namespace {

// A straight section along z from (0, 1, 0) to (0, 1, 30), 8 units wide, with n lateral positions.
RoadSection::Desc Straight(uint32_t n) {
    RoadSection::Desc d;
    for (int i = 0; i < 4; ++i) {
        d.curve[i] = qvMathVec{0.0f, 1.0f, 10.0f * static_cast<float>(i), 1.0f};
    }
    d.width = 8.0f;
    d.id = 0x1234;
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(d.data, data, 6);
    for (uint32_t i = 0; i < n; ++i) {
        // Needs n of at least 2, since the spacing divides by n - 1. With n = 5 the positions are
        // -4, -2, 0, 2, 4, covering the full width of 8.
        d.lateral.push_back(-4.0f + 8.0f * static_cast<float>(i) / static_cast<float>(n - 1));
        d.profile.push_back(0.1f * static_cast<float>(i));
    }
    // Runs after the curve, width and tables are set; the samples the tests read come from here,
    // not from the lines above.
    RoadSection::Build(d);
    return d;
}

TEST(RoadSection, WriteThenLoadInBothByteOrders) {
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "little-endian");
        const RoadSection::Desc d = Straight(5);
        std::vector<uint8_t> bytes;
        RoadSection::Write(d, swap, 16, bytes);
        // Write appends, so this record starts where the first one's padding ends, and the buffer
        // holds two records to walk through.
        RoadSection::Write(Straight(3), swap, 16, bytes);
        ASSERT_EQ(bytes.size(), 336u + 320u);  // 292 + 40 and 292 + 24, each rounded up to 16
        EXPECT_EQ(std::memcmp(bytes.data() + (swap ? 0 : 0), swap ? "02RS" : "SR20", 4), 0);
        // The end marker follows both tables: 288 bytes, then 2 * 5 floats of 4 bytes, puts it at
        // 328.
        EXPECT_EQ(std::memcmp(bytes.data() + 288 + 40, swap ? "02RE" : "ER20", 4), 0);
        RoadSection s;
        size_t next = 0;
        ASSERT_TRUE(RoadSection::Load(bytes.data(), bytes.size(), 16, s, &next));
        EXPECT_EQ(next, 336u);
        EXPECT_EQ(s.IsSwapped(), swap);
        EXPECT_EQ(s.Count(), 5u);
        EXPECT_EQ(s.Id(), 0x1234);
        EXPECT_EQ(s.DataByte(0), 1);
        EXPECT_EQ(s.DataByte(1), 2);
        EXPECT_FLOAT_EQ(s.Width(), 8.0f);
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(s.Lateral(i), d.lateral[i]);
            EXPECT_FLOAT_EQ(s.Profile(i), d.profile[i]);
        }
        // Loaded: the ends reach 0.5 further out, the bounds 5 units wider.
        EXPECT_FLOAT_EQ(s.ControlPoint(0).z, -0.5f);
        EXPECT_FLOAT_EQ(s.ControlPoint(3).z, 30.5f);
        EXPECT_FLOAT_EQ(s.BoundsMin().x, -9.0f);
        EXPECT_NEAR(s.BoundsMax().z, 39.0f, 1e-4f);  // 30, half the width, the margin
        EXPECT_FLOAT_EQ(s.Sample(1).z, Straight(5).samples[1].z);
        // A second load changes nothing.
        RoadSection again;
        // Extending the same record twice would put the first control point at -1 and the lower x
        // bound at -14.
        ASSERT_TRUE(RoadSection::Load(bytes.data(), bytes.size(), 16, again, nullptr));
        EXPECT_FLOAT_EQ(again.ControlPoint(0).z, -0.5f);
        EXPECT_FLOAT_EQ(again.BoundsMin().x, -9.0f);
        RoadSection second;
        // The offset returned by the first load leads to the next record; the size passed is only
        // what remains, 320 bytes.
        ASSERT_TRUE(RoadSection::Load(bytes.data() + next, bytes.size() - next, 16, second, nullptr));
        EXPECT_EQ(second.Count(), 3u);
    }
}

TEST(RoadSection, BadRecordsAreRefusedAndLogged) {
    const RoadSection::Desc d = Straight(4);
    // Each case spoils one thing in a little-endian record of 324 bytes: 288, two tables of 16,
    // and the marker at 320. Setting the count's top byte makes it 0x80000004; times 4 that wraps
    // in 32 bits to 16, the size of a correct table, so a size check done in 32 bits would pass
    // it. The profile offset becomes 0x01F0 = 496, past the end.
    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>&);
    } cases[] = {
        {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"end marker", [](std::vector<uint8_t>& b) { b[288 + 32] = 'X'; }},
        {"count past the buffer", [](std::vector<uint8_t>& b) { b[172] = 200; }},
        {"huge count", [](std::vector<uint8_t>& b) { b[175] = 0x80; }},
        {"profile offset outside", [](std::vector<uint8_t>& b) { b[224] = 0xF0; b[225] = 0x01; }},
        {"lateral offset before the tables", [](std::vector<uint8_t>& b) { b[228] = 8; b[229] = 0; }},
        {"samples offset misaligned", [](std::vector<uint8_t>& b) { b[232] = 241; }},
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(300); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        RoadSection::Write(d, false, 4, bytes);
        c.spoil(bytes);
        // Captured anew for each case, so a message logged for an earlier case cannot satisfy the
        // check.
        ScopedLogCapture log(g_qvPhys);
        RoadSection s;
        EXPECT_FALSE(RoadSection::Load(bytes.data(), bytes.size(), 4, s, nullptr));
        EXPECT_TRUE(log.channel.Contains("RoadSection::Load"));
    }
}

// A NaN or an infinity in any float the record's queries compute with: the four control points, the
// width, both bounds, the three sample points and the two tables (each written in the record's own
// byte order).
TEST(RoadSection, ANaNOrAnInfinityInAnyFloatIsRefusedAndLogged) {
    constexpr uint32_t n = 3;
    struct Field {
        std::string name;
        uint32_t offset;
    };
    // The names must match the wording of the log, because the test searches for each one followed
    // by " = ".
    std::vector<Field> fields;
    const auto vec = [&](const char* name, uint32_t at) {
        // The fourth component is spoiled too, so a check of x, y and z alone would not be enough.
        for (uint32_t k = 0; k < 4; ++k) {
            fields.push_back({std::string(name) + "[" + std::to_string(k) + "]", at + 4 * k});
        }
    };
    for (uint32_t i = 0; i < 4; ++i) {
        vec(("curve" + std::to_string(i)).c_str(), 16 + 16 * i);
    }
    fields.push_back({"width", 160});
    vec("boundsMin", 176);
    vec("boundsMax", 192);
    for (uint32_t i = 0; i < 3; ++i) {
        vec(("sample" + std::to_string(i)).c_str(), 240 + 16 * i);
    }
    for (uint32_t i = 0; i < n; ++i) {
        fields.push_back({"profile[" + std::to_string(i) + "]", 288 + 4 * i});
        // The lateral table starts right after the n profile floats, at 288 + 12 = 300 here.
        fields.push_back({"lateral[" + std::to_string(i) + "]", 288 + 4 * n + 4 * i});
    }
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    for (bool swap : {false, true}) {
        std::vector<uint8_t> whole;
        RoadSection::Write(Straight(n), swap, 4, whole);
        for (const Field& field : fields) {
            for (float value : bad) {
                SCOPED_TRACE(std::string(swap ? "swapped " : "") + field.name + " = " + std::to_string(value));
                std::vector<uint8_t> bytes = whole;
                uint32_t bits;
                std::memcpy(&bits, &value, 4);
                for (uint32_t k = 0; k < 4; ++k) {
                    // Swapped records hold the highest byte first: infinity, 0x7F800000, is stored
                    // as 7F 80 00 00, otherwise as 00 00 80 7F.
                    bytes[field.offset + k] = static_cast<uint8_t>(bits >> (8 * (swap ? 3 - k : k)));
                }
                const std::vector<uint8_t> stored = bytes;
                ScopedLogCapture log(g_qvPhys);
                RoadSection s;
                EXPECT_FALSE(RoadSection::Load(bytes.data(), bytes.size(), 4, s, nullptr));
                EXPECT_EQ(bytes, stored);  // a refused record is not extended nor marked loaded
                // Inspect must refuse the same bytes, which the comparison above has shown to be
                // unaltered by Load.
                EXPECT_FALSE(RoadSection::Inspect(bytes.data(), bytes.size(), 4, s, nullptr));
                EXPECT_TRUE(log.channel.Contains(field.name + " = "));
                EXPECT_TRUE(log.channel.Contains("is not a finite number"));
            }
        }
        // The unspoiled record loads, so the refusals above come from the planted value alone. It
        // is loaded only after the loop, which takes its copies from it.
        RoadSection s;
        EXPECT_TRUE(RoadSection::Load(whole.data(), whole.size(), 4, s, nullptr));
    }
}

TEST(RoadSection, LateralSearchAgreesWithAScanOfTheTable) {
    for (uint32_t n : {2u, 3u, 5u, 6u, 9u, 14u}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> bytes;
        RoadSection::Write(Straight(n), false, 4, bytes);
        RoadSection s;
        ASSERT_TRUE(RoadSection::Load(bytes.data(), bytes.size(), 4, s, nullptr));
        for (int k = 0; k <= 40; ++k) {
            const float u = static_cast<float>(k) / 40.0f;
            const float offset = (2.0f * u - 1.0f) * 4.0f;
            int32_t expected = 0;
            // Finds the last interval whose start is not beyond the offset. The index stops at n -
            // 2, as the last position only ends an interval. With n = 5, u = 0.5 gives offset 0
            // and index 2, while u = 1 gives offset 4 and index 3, not 4. With n = 2 the answer is
            // 0 throughout.
            for (uint32_t i = 0; i + 1 < n - 1; ++i) {
                if (s.Lateral(i + 1) <= offset) {
                    expected = static_cast<int32_t>(i + 1);
                }
            }
            EXPECT_EQ(s.LateralSearch(u), expected) << u;
        }
    }
}

TEST(RoadSection, SurfaceShiftAndDistance) {
    std::vector<uint8_t> bytes;
    RoadSection::Write(Straight(3), false, 4, bytes);  // profile 0, 0.1, 0.2 across -4 .. 4
    RoadSection s;
    ASSERT_TRUE(RoadSection::Load(bytes.data(), bytes.size(), 4, s, nullptr));
    // Both ends were extended equally, so the middle stays at z = 15. The height is the curve's 1
    // plus the profile's 0.1 at lateral 0.
    const qvMathVec centre = s.FrameAt(0.5f, 0.0f);
    EXPECT_NEAR(centre.z, 15.0f, 1e-4f);
    EXPECT_NEAR(centre.y, 1.1f, 1e-5f);
    // Offset 2 lies halfway between positions 0 and 4, so the profile gives 0.15. Only the size of
    // x is checked, not its sign.
    const qvMathVec edge = s.FrameAt(0.5f, 2.0f);
    EXPECT_NEAR(std::fabs(edge.x), 2.0f, 1e-5f);
    EXPECT_NEAR(edge.y, 1.15f, 1e-5f);
    qvMathVec surface;
    // The height difference does not count: the point is 3 away from the centre line in x, hence
    // 9.
    EXPECT_NEAR(s.DistanceSquaredXZ(qvMathVec{3.0f, 0.0f, 12.0f, 1.0f}, &surface), 9.0f, 1e-3f);
    EXPECT_NEAR(surface.z, 12.0f, 0.2f);
    const qvMathVec delta{100.0f, 0.0f, -50.0f, 0.0f};
    // Kept by value before the shift, to measure the movement against.
    const qvMathVec sample = s.Sample(0);
    s.Shift(delta);
    // The two calls together must move the bounds by delta just once, from -9 to 91 in x.
    s.ShiftBounds(delta);
    EXPECT_FLOAT_EQ(s.ControlPoint(1).x, 100.0f);
    EXPECT_FLOAT_EQ(s.Sample(0).x, sample.x + 100.0f);  // the samples stay on the centre line
    EXPECT_FLOAT_EQ(s.Sample(0).z, sample.z - 50.0f);
    EXPECT_FLOAT_EQ(s.BoundsMin().x, -9.0f + 100.0f);
}

}  // namespace
