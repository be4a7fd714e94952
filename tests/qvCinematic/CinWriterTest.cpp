// The cut-scene writer: the bytes of its files as the format lays them out, and its text source.

#include <gtest/gtest.h>

#include <cstring>

#include "CinRecorder.h"
#include "cinwriter/CinSource.h"

namespace {

// The bytes are copied rather than read through a cast pointer because fields may sit at any
// offset in the byte vector. The value comes out in the machine's own byte order. The caller must
// keep at + 4 within the vector, since nothing here checks it.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    memcpy(&v, &b[at], 4);
    return v;
}
float F32(const std::vector<uint8_t>& b, size_t at) {
    float v;
    memcpy(&v, &b[at], 4);
    return v;
}

TEST(CinWriterTest, ACinematicIsLaidOutAsItsChunksAndCutKeys) {
    CinWriterCinematic cinematic = CinTestCinematic({CinTestScene("camA", "car")});
    const std::vector<uint8_t> bytes = CinWriteCinematic(cinematic);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(memcmp(&bytes[0], "CIN!", 4), 0);
    EXPECT_EQ(U32(bytes, 4), 8u);
    EXPECT_EQ(U32(bytes, 8), 150u);
    EXPECT_EQ(memcmp(&bytes[16], "DATA", 4), 0);
    // The DATA tag stands at 16 and its payload begins 8 bytes later, so the field offsets below
    // count from 24.
    const size_t data = 24;
    EXPECT_FLOAT_EQ(F32(bytes, data), 4.0f);
    EXPECT_EQ(U32(bytes, data + 12), 1u);  // scenes
    EXPECT_EQ(U32(bytes, data + 16), 1u);  // cut tracks
    EXPECT_EQ(U32(bytes, data + 56), 1u);  // references
    EXPECT_EQ(U32(bytes, data + 60), 1u);  // scene kind
    EXPECT_EQ(U32(bytes, data + 64), 0u);  // its reference
    // The only scene entry fills the 8 bytes at 60 and 64, so the cut track follows at 68. A
    // second scene or reference would move it.
    const size_t track = data + 68;
    EXPECT_EQ(bytes[track], 1);  // subtype
    // A 12-byte track header, a 4-byte key count, two 4-byte times and two 60-byte cut keys make
    // 144, so the stored size includes the header.
    EXPECT_EQ(U32(bytes, track + 4), 12u + 4u + 2u * 4u + 2u * 60u);
    EXPECT_EQ(bytes[track + 12], 2);  // keys
    // All times come before all keys: skipping header, count, both times and the first key puts
    // the second key at track + 84.
    const size_t key1 = track + 12 + 4 + 8 + 60;
    EXPECT_FLOAT_EQ(F32(bytes, track + 12 + 8), 2.0f);  // second key time
    EXPECT_FLOAT_EQ(F32(bytes, key1 + 0), 2.0f);        // L
    EXPECT_EQ(U32(bytes, key1 + 8), 7u);                // camera
    EXPECT_FLOAT_EQ(F32(bytes, key1 + 44), 0.5f);       // fade-out length
}

TEST(CinWriterTest, TheTextSourceWritesWhatTheCodeWrites) {
    const char* source = R"(scene
ref 12 - Actors:PLAYER_CAR:root
ref 11 00000000DEADBEEF plvo C_INTRO_E_1:0.8
camera 7 camA
track position 1
key 0 0 0 0
key 2 10 20 30
track heading 0
key 0 0 0 0 1
track fov 0
key 0 40
key 2 60
object 3 car 1122334455667788
track position 1
key 0 1 2 3
track effects 0
key 0 1 11 12 -1 14 1 0 0 0 0 1 0 0 0 0 1 0 5 6 7 1
channel
)";
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(CinBuildFromSource(source, image, &error)) << error;
    CinWriterScene scene = CinTestScene("camA", "car");
    CinWriterRef reference;
    reference.type = 12;
    reference.name = "Actors:PLAYER_CAR:root";
    CinWriterRef voice;
    voice.type = 11;
    voice.name = "plvo C_INTRO_E_1:0.8";
    voice.hasHashcode = true;
    voice.hashcode = 0xDEADBEEF;
    scene.refs = {reference, voice};
    CinWriterTrack effects;
    effects.property = kCinWriterEffects;
    effects.effects = true;
    // One format letter goes with each of the 21 values, which are those of the text's key line
    // after its leading time 0.
    effects.keys().Add(0.0f, "iuufuffffffffffffffff", {1, 11, 12, -1, 14, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    // The closing channel line of the text opens another block with no keys. Without this empty
    // block the two images would differ.
    effects.blocks.emplace_back();
    scene.objects[1].tracks.push_back(effects);
    EXPECT_EQ(image, CinWriteScene(scene));
}

TEST(CinWriterTest, ABadSourceIsRefusedWithItsLine) {
    struct Case {
        const char* source;
        const char* error;
    };
    // Lines count from 1 and include the opening word. The time counts as a number too: "key 0 1
    // 2" gives 3 where a position key needs 4, its time and three coordinates.
    const Case cases[] = {
        {"", "an empty source"},
        {"movie\n", "line 1: the source starts with neither"},
        {"scene\ntrack position 1\n", "line 2: a track outside a camera or an object"},
        {"scene\ncamera 7 cam\ntrack position 1\nkey 0 1 2\n", "line 4: expected 4 numbers, found 3"},
        {"cinematic\ncut\nkey 0 1\n", "line 3: expected 14 numbers"},
        {"cinematic\nduration soon\n", "line 2: not a number: soon"},
        {"scene\ncamera 7 cam\ntrack sound 1\n", "line 3: track PROPERTY SUBTYPE"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(CinBuildFromSource(c.source, image, &error)) << c.source;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.source << " gave " << error;
    }
}

}  // namespace
