// "AIConfig.xml": its reader's rules, its writer, and the loader that takes it plain or enciphered.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "ai/AiConfig.h"
#include "ai/AiXmlFile.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvXtea.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

// Read refuses a text without the AICONFIG root, so the bodies in these tests go through here
// first. The closing tag is glued straight onto the body, which is why the bodies bring their own
// line ends.
std::string Doc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<AICONFIG version=\"7\">\r\n" + body + "</AICONFIG>\r\n";
}

// The check is an EXPECT, so a refused text marks the test as failed but the record still comes
// back and the caller's checks run on it. Tests that want a refusal call AiConfig::Read on a
// record of their own instead.
std::unique_ptr<AiConfig> Read(const std::string& body) {
    auto config = std::make_unique<AiConfig>();
    EXPECT_TRUE(config->Read(Doc(body).c_str()));
    return config;
}

// One megabyte leaves ample room, so a length of 0 here means that Write itself gave up. The
// length does not include the terminator, and the string is built from exactly that many
// characters.
std::string Written(const AiConfig& config) {
    std::vector<char> buffer(1 << 20);
    const size_t length = config.Write(buffer.data(), buffer.size());
    EXPECT_GT(length, 0u);
    return std::string(buffer.data(), length);
}

// The search resumes one character after a hit, not after the whole word, so overlapping hits
// count too: "aa" is found twice in "aaa". Callers end a tag name with a space when a longer tag
// starts the same way.
size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

TEST(AiConfigRead, TheZoneCountIsAtLeastOneAndAtMostSix) {
    struct Case {
        const char* attribute;
        int32_t zones;
    } cases[] = {{" nb_zones=\"0\"", 1}, {" nb_zones=\"-3\"", 1}, {"", 1}, {" nb_zones=\"9\"", 6}, {" nb_zones=\"4\"", 4}};
    for (const Case& c : cases) {
        // The element closes itself and holds no ZONE, so the count can come from the attribute
        // alone: 4 stays 4 with no zone described. A missing attribute, 0 and -3 end at 1, and 9
        // comes down to the six zones the record has.
        const auto config = Read(std::string("<VEHICLE_REPARTITION") + c.attribute + "/>\r\n");
        EXPECT_EQ(config->nbZones, c.zones) << c.attribute;
    }
}

TEST(AiConfigRead, AVehicleWithoutIdKeepsItsSlot) {
    // The middle vehicle has a frequency but no id, and the last has an id but no frequency, so
    // the two omissions can be told apart.
    const auto config = Read(
        "<VEHICLE_REPARTITION nb_zones=\"1\"><ZONE nb_traffic_per_lane_kilometer=\"12.5\">"
        "<VEHICLE database_id=\"901\" frequency=\"0.5\"/><VEHICLE frequency=\"0.7\"/>"
        "<VEHICLE database_id=\"902\"/></ZONE></VEHICLE_REPARTITION>\r\n");
    const AiTrafficZone& zone = config->zones[0];
    EXPECT_FLOAT_EQ(zone.trafficPerLaneKm, 12.5f);
    EXPECT_EQ(zone.vehicles[0].databaseId, 901);
    EXPECT_FLOAT_EQ(zone.vehicles[0].frequency, 0.5f);
    // A slot follows the element's place in the list. If an element without an id were skipped,
    // 902 would move up to index 1 and the check on index 2 would fail.
    EXPECT_EQ(zone.vehicles[1].databaseId, 0) << "the slot of the element without an id stays";
    EXPECT_EQ(zone.vehicles[2].databaseId, 902);
    EXPECT_FLOAT_EQ(zone.vehicles[2].frequency, 0.0f) << "no frequency reads 0";
    EXPECT_FLOAT_EQ(config->GetZoneFrequency(0, 901), 0.5f);
    // Both lookups miss in different ways: 555 is not among the vehicles of zone 0, and zone 9
    // lies beyond the record's zones. Either way the answer is 0, so a caller can't tell an
    // unknown vehicle from one with no frequency.
    EXPECT_FLOAT_EQ(config->GetZoneFrequency(0, 555), 0.0f);
    EXPECT_FLOAT_EQ(config->GetZoneFrequency(9, 901), 0.0f);
}

TEST(AiConfigRead, PhysicsVehiclesTakeDefaultsAndTheLateralFriction) {
    const auto config = Read(
        "<VEHICLE_PHYSICS><VEHICLE database_id=\"7\" turning_speed_c1=\"9\" friction_lat=\"1\"/>"
        "<VEHICLE/><VEHICLE database_id=\"8\" braking_dist_c1=\"0.5\" log_max_speed=\"4.5\"/></VEHICLE_PHYSICS>\r\n");
    ASSERT_EQ(config->physicsCount, 3) << "every element counts, with an id or not";
    // The friction wins over the 9 written in turning_speed_c1. With friction_lat at 1 the
    // coefficient becomes 3.1320919, which is the square root of 9.81.
    EXPECT_NEAR(config->physics[0].turningSpeedC1, 3.1320919f, 1e-6f);
    EXPECT_EQ(config->physics[1].databaseId, 0);
    // Defaults are taken attribute by attribute. The bare second element gets 0.3 here, while the
    // third keeps its own 0.5 for the same field and still takes 0.033 and 2.8 for the ones it
    // leaves out.
    EXPECT_FLOAT_EQ(config->physics[1].brakingDistC1, 0.3f);
    EXPECT_FLOAT_EQ(config->physics[2].brakingDistC1, 0.5f);
    EXPECT_FLOAT_EQ(config->physics[2].brakingDistC2, 0.033f);
    EXPECT_FLOAT_EQ(config->physics[2].turningSpeedC1, 2.8f);
    EXPECT_FLOAT_EQ(config->physics[2].handlingMark, 100.0f);
    EXPECT_FLOAT_EQ(config->physics[2].logMaxSpeed, 4.5f);
}

TEST(AiConfigRead, HardcodedZonesTakeFourDigitsClampedAndAZoneOfTheCount) {
    const auto config = Read(
        "<VEHICLE_REPARTITION nb_zones=\"2\"/><HARDCODED_ZONES><HZONE sector=\"123\" zone=\"1\"/>"
        "<HZONE sector=\"9999\" zone=\"5\"/><HZONE sector=\"0123\"/></HARDCODED_ZONES>\r\n");
    // A refused sector uses up no slot, unlike a vehicle without an id. The entry for "9999"
    // therefore lands at index 0 and "0123" at index 1, its leading zero counting as one of the
    // four characters.
    ASSERT_EQ(config->hardcodedZoneCount, 2) << "three characters are no sector";
    const AiHardcodedZone& z = config->hardcodedZones[0];
    // The limit depends on the digit's position: from "9999" the first 9 stays, and the others
    // come down to 8, 7 and 7.
    EXPECT_EQ(z.digits[0], 9);
    EXPECT_EQ(z.digits[1], 8);
    EXPECT_EQ(z.digits[2], 7);
    EXPECT_EQ(z.digits[3], 7);
    // Zones are counted from 0, so with nb_zones at 2 the last valid index is 1, and 5 is pulled
    // down to it.
    EXPECT_EQ(z.zone, 1) << "zone 5 of two zones";
    EXPECT_EQ(config->hardcodedZones[1].zone, 0) << "no zone reads 0";
}

TEST(AiConfigRead, PedestrianSpeedsFallBackWhenNotPositive) {
    struct Case {
        const char* minSpeed;
        const char* maxSpeed;
        float min, max;
    } cases[] = {{"0", "1.0", 2.0f, 1.0f}, {"1.5", "-1", 1.5f, 1.6f}, {"2.0", "-1", 2.0f, 2.0f}};
    for (const Case& c : cases) {
        const auto config = Read(std::string("<Pedestrians><Max2Display>-4</Max2Display><MinSpeed>") + c.minSpeed +
                                 "</MinSpeed><MaxSpeed>" + c.maxSpeed + "</MaxSpeed></Pedestrians>\r\n");
        EXPECT_FLOAT_EQ(config->pedestrians.MinSpeed, c.min) << c.minSpeed << " " << c.maxSpeed;
        EXPECT_FLOAT_EQ(config->pedestrians.MaxSpeed, c.max) << c.minSpeed << " " << c.maxSpeed;
        // The same rule holds for the count: -4 is not positive, so it becomes 40.
        EXPECT_EQ(config->pedestrians.Max2Display, 40);
    }
}

TEST(AiConfigRead, BooleansAreExactlyTrueOrFalse) {
    const auto config = Read(
        "<OppAndCop><PoliceParams><PoliceForceChase>TRUE</PoliceForceChase><PoliceForceDensity>false"
        "</PoliceForceDensity><CanCollideFromAhead>true</CanCollideFromAhead></PoliceParams></OppAndCop>\r\n");
    EXPECT_FALSE(config->police.PoliceForceChase) << "\"TRUE\" leaves the field";
    EXPECT_FALSE(config->police.PoliceForceDensity);
    // This field is false in a default record, as the writer's test shows, so true can only have
    // come from the document. It also shows that the bad "TRUE" earlier in the block did not stop
    // the reading.
    EXPECT_TRUE(config->police.CanCollideFromAhead);
}

TEST(AiConfigRead, ADistributionSpansItsPointsAndFillsTheRest) {
    // The four points cover four cases: a plain one, a frequency of 2 that is cut to 1, one
    // without a frequency that is dropped, and one that then takes the dropped point's slot at
    // index 2.
    const auto config = Read(
        "<SPEED_DISTRIB><POINT val=\"10\" freq=\"0.5\"/><POINT val=\"30\" freq=\"2\"/><POINT val=\"20\"/>"
        "<POINT val=\"20\" freq=\"0.25\"/></SPEED_DISTRIB>\r\n");
    const AiDistribution& d = config->speedDistribution;
    // The span comes from the lowest and highest values read and not from the first and last, as
    // the points are not sorted: 10, 30, 20 gives 10 to 30.
    EXPECT_FLOAT_EQ(d.minimum, 10.0f);
    EXPECT_FLOAT_EQ(d.maximum, 30.0f);
    EXPECT_EQ(d.count, 8);
    // The five slots left over sit at the maximum of 30 with a frequency of 0. The count is 8 all
    // the same, so code that walks the points by count meets the filled ones too.
    const float vals[8] = {10, 30, 20, 30, 30, 30, 30, 30};
    const float freqs[8] = {0.5f, 1.0f, 0.25f, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(d.points[i].val, vals[i]) << i;
        EXPECT_FLOAT_EQ(d.points[i].freq, freqs[i]) << i;
    }
    EXPECT_FLOAT_EQ(config->securityDistribution.points[7].val, 1.0f) << "the other distribution stays even";
}

// A coefficient drawn from a distribution: the default even one gives the unit value; one read from
// two points takes its span, the points the reader fills at the maximum adding nothing.
TEST(AiConfigRead, ADistributionGivesItsCoefficientsByArea) {
    const AiConfig defaults;
    const AiDistribution& even = defaults.speedDistribution;
    const auto read = Read("<SPEED_DISTRIB><POINT val=\"10\" freq=\"1\"/><POINT val=\"30\" freq=\"1\"/></SPEED_DISTRIB>\r\n");
    struct Case {
        const AiDistribution* distribution;
        float unit;
        float expected;
    } cases[] = {{&even, 0.4f, 0.4f}, {&even, 1.0f, 1.0f}, {&read->speedDistribution, 0.0f, 10.0f},
                 {&read->speedDistribution, 0.5f, 20.0f}, {&read->speedDistribution, 1.0f, 30.0f}};
    for (const Case& c : cases) {
        // Equal heights at 10 and 30 make the area grow evenly, so half of it is reached at 10 +
        // 0.5 * 20 = 20. The six filled points share the value 30, so the slices between them have
        // no width and a unit of 1 ends at 30 exactly.
        EXPECT_NEAR(AiSampleDistribution(*c.distribution, c.unit), c.expected, 1e-4f) << c.unit;
    }
}

TEST(AiConfigRead, LockedPoliceCountsIgnoreTheFile) {
    const std::string body =
        "<OppAndCop><PoliceParams><PoliceDeleteDistance>900</PoliceDeleteDistance><PoliceMaxCount>6"
        "</PoliceMaxCount><PoliceDamMaxCount>5</PoliceDamMaxCount></PoliceParams></OppAndCop>\r\n";
    for (bool locked : {false, true}) {
        AiConfig config;
        // The lock is a field of the record and has to be set before Read, which looks at it while
        // taking the counts.
        config.policeCountsLocked = locked;
        config.PoliceMaxCount = 2;
        ASSERT_TRUE(config.Read(Doc(body).c_str()));
        // The value 2 was put in by hand and must survive a locked read. The other count was never
        // set, so its locked result of 3 is the default. The delete distance is read in both
        // rounds, which shows that the lock does not cover the whole block.
        EXPECT_EQ(config.PoliceMaxCount, locked ? 2 : 6) << locked;
        EXPECT_EQ(config.PoliceDamMaxCount, locked ? 3 : 5) << locked;
        EXPECT_FLOAT_EQ(config.police.PoliceDeleteDistance, 900.0f) << locked;
    }
}

TEST(AiConfigRead, ValuesOutOfOrderAreMissedAndNumbersReadAsFarAsTheyGo) {
    // The grace period stands before InfLimit here. The reader looks for InfLimit first and goes
    // on from where it found it, so it never meets the earlier element, and the field keeps its
    // default of 2.
    const auto config = Read(
        "<OppAndCop><Infringement><InfGracePeriod>4.5</InfGracePeriod><InfLimit>9xyz</InfLimit>"
        "<InfCollisionValue>abc</InfCollisionValue></Infringement></OppAndCop>\r\n");
    EXPECT_FLOAT_EQ(config->police.InfLimit, 9.0f);
    EXPECT_FLOAT_EQ(config->police.InfGracePeriod, 2.0f) << "it lies before InfLimit, found last";
    // An element that is found but holds no number is not the same as a missing one: it overwrites
    // the field with 0 instead of leaving the default.
    EXPECT_FLOAT_EQ(config->police.InfCollisionValue, 0.0f) << "\"abc\" reads 0";
}

TEST(AiConfigRead, ADocumentWithoutTheRootResetsOnlyTheTraffic) {
    AiConfig config;
    config.nbZones = 3;
    config.police.InfLimit = 2.0f;
    EXPECT_FALSE(config.Read("<?xml version=\"1.0\"?>\r\n<OTHER/>\r\n"));
    // A failed read is not free of effects. The zone count is back at its default of 1 although
    // Read returned false, while the police limit of 2 is untouched. A caller that needs the old
    // traffic values must keep a copy.
    EXPECT_EQ(config.nbZones, 1);
    EXPECT_FLOAT_EQ(config.police.InfLimit, 2.0f);
    EXPECT_FALSE(config.Read(""));
}

TEST(AiConfigRead, ANumberThatIsNotFiniteRefusesTheText) {
    // The number is filled in at the %s, in an attribute and in two elements. The last body has no
    // InfLimit at all and must still be refused, so a missing earlier element does not keep the
    // reader from finding a later one.
    const char* bodies[] = {
        "<VEHICLE_REPARTITION nb_zones=\"1\"><ZONE nb_traffic_per_lane_kilometer=\"%s\"/></VEHICLE_REPARTITION>\r\n",
        "<OppAndCop><Infringement><InfLimit>%s</InfLimit></Infringement></OppAndCop>\r\n",
        "<OppAndCop><Infringement><InfGracePeriod>%s</InfGracePeriod></Infringement></OppAndCop>\r\n",
    };
    // The last one is spelled like an ordinary number, but it is too large for a float and turns
    // into infinity, so a check on the spelling alone would let it through.
    const char* numbers[] = {"nan", "inf", "-inf", "1e999"};
    for (const char* body : bodies) {
        for (const char* number : numbers) {
            char text[512];
            std::snprintf(text, sizeof text, body, number);
            AiConfig config;
            // Neither 7 nor 3 is the default (those are 6 and 2), so the checks below notice a
            // reset to the defaults as well as a stored bad number.
            config.police.InfLimit = 7.0f;
            config.police.InfGracePeriod = 3.0f;
            ScopedLogCapture log(g_gameLibrary);
            EXPECT_FALSE(config.Read(Doc(text).c_str())) << text;
            EXPECT_TRUE(log.channel.Contains("AIConfig")) << text;
            EXPECT_FLOAT_EQ(config.police.InfLimit, 7.0f) << text;
            EXPECT_FLOAT_EQ(config.police.InfGracePeriod, 3.0f) << text;
            // Only finiteness is asked of the traffic value, because a refused read may already
            // have reset the traffic part.
            EXPECT_TRUE(std::isfinite(config.zones[0].trafficPerLaneKm)) << text;
        }
    }
}

// More entries than the record holds: the first ones are kept, nothing is written past the tables.
TEST(AiConfigRead, EntriesPastTheTablesAreIgnored) {
    // One document carries all four lists, each exactly one entry longer than its table, so a
    // single read meets the four limits.
    std::string zone = "<VEHICLE_REPARTITION nb_zones=\"1\"><ZONE>";
    // The ids start at 100. A zone holds 34 vehicles, so the last one kept is 133 and the surplus
    // one is 134.
    for (int i = 0; i < kAiZoneVehicleCount + 1; ++i) {
        zone += "<VEHICLE database_id=\"" + std::to_string(100 + i) + "\" frequency=\"1\"/>";
    }
    zone += "</ZONE></VEHICLE_REPARTITION>\r\n<VEHICLE_PHYSICS>";
    for (int i = 0; i < kAiPhysicsVehicleCapacity + 1; ++i) {
        zone += "<VEHICLE database_id=\"" + std::to_string(i + 1) + "\"/>";
    }
    zone += "</VEHICLE_PHYSICS>\r\n<SPEED_DISTRIB>";
    for (int i = 0; i < kAiDistributionPoints + 1; ++i) {
        zone += "<POINT val=\"" + std::to_string(i) + "\" freq=\"0.5\"/>";
    }
    zone += "</SPEED_DISTRIB>\r\n<HARDCODED_ZONES>";
    for (int i = 0; i < kAiHardcodedZoneCapacity + 1; ++i) {
        zone += "<HZONE sector=\"1111\" zone=\"0\"/>";
    }
    zone += "</HARDCODED_ZONES>\r\n";
    ScopedLogCapture log(g_gameLibrary);
    // The helper expects Read to succeed: surplus entries are dropped with a log line and, unlike
    // a number that is not finite, do not refuse the text. The log capture must already be open at
    // this point.
    const auto config = Read(zone);
    EXPECT_EQ(config->zones[0].vehicles[kAiZoneVehicleCount - 1].databaseId, 100 + kAiZoneVehicleCount - 1);
    EXPECT_EQ(config->zones[1].vehicles[0].databaseId, 0) << "the 35th entry does not spill into the next zone";
    EXPECT_EQ(config->physicsCount, kAiPhysicsVehicleCapacity);
    EXPECT_EQ(config->physics[kAiPhysicsVehicleCapacity - 1].databaseId, kAiPhysicsVehicleCapacity);
    // The points carry the values 0 to 8 and eight fit, so the maximum stops at 7. If the surplus
    // point still counted for the span, this would be 8.
    EXPECT_FLOAT_EQ(config->speedDistribution.maximum, 7.0f) << "the ninth point is not read";
    EXPECT_EQ(config->hardcodedZoneCount, kAiHardcodedZoneCapacity);
    EXPECT_TRUE(log.channel.Contains("kAiZoneVehicleCount"));
    EXPECT_TRUE(log.channel.Contains("kAiPhysicsVehicleCapacity"));
    EXPECT_TRUE(log.channel.Contains("kAiDistributionPoints"));
    EXPECT_TRUE(log.channel.Contains("kAiHardcodedZoneCapacity"));
}

TEST(AiConfigWrite, TheDefaultRecordsText) {
    const AiConfig config;
    const std::string text = Written(config);
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the text begins with the declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n", 0), 0u);
    EXPECT_NE(text.find("<AICONFIG version=\"7\""), std::string::npos);
    EXPECT_NE(text.find("nb_zones=\"1\""), std::string::npos);
    EXPECT_EQ(Count(text, "<ZONE "), 1u);
    // The space in the searched word matters: without it "<VEHICLE_REPARTITION" would be counted
    // too. The 34 also shows that just the zones within nb_zones are written, with their empty
    // slots included.
    EXPECT_EQ(Count(text, "<VEHICLE "), 34u) << "34 entries in one zone, no physics vehicle";
    // Two distributions of eight points each.
    EXPECT_EQ(Count(text, "<POINT "), 16u);
    EXPECT_EQ(Count(text, "<HZONE"), 0u);
    EXPECT_NE(text.find("database_id=\"0\" frequency=\"0.000\""), std::string::npos);
    // The number of decimals differs by field: eight here, two for RecidiveTime, three for
    // InfLimit. ExpectSame takes its tolerances from this.
    EXPECT_NE(text.find("<PathOptMinAngle>0.10000000</PathOptMinAngle>"), std::string::npos);
    EXPECT_NE(text.find("<RecidiveTime>180.00</RecidiveTime>"), std::string::npos);
    EXPECT_NE(text.find("<FineCarValue>100</FineCarValue>"), std::string::npos);
    EXPECT_NE(text.find("<InfLimit>6.000</InfLimit>"), std::string::npos);
    EXPECT_NE(text.find("<CanCollideFromAhead>false</CanCollideFromAhead>"), std::string::npos);
}

TEST(AiConfigWrite, ACapacityOneShortGivesZero) {
    const AiConfig config;
    std::vector<char> buffer(1 << 20, 'x');
    const size_t length = config.Write(buffer.data(), buffer.size());
    ASSERT_GT(length, 0u);
    std::vector<char> small(length, 'x');
    // The text needs its length plus one for the terminator, so a buffer of exactly the length is
    // one short. Write then returns 0 and leaves the buffer alone, and with one more character it
    // succeeds.
    EXPECT_EQ(config.Write(small.data(), small.size()), 0u);
    EXPECT_EQ(small[0], 'x') << "nothing copied";
    std::vector<char> exact(length + 1);
    EXPECT_EQ(config.Write(exact.data(), exact.size()), length);
}

// Tolerances follow the decimals the writer keeps, half of the last one: 5e-4 for three decimals,
// 5e-3 for two. A tighter bound would fail on rounding alone. The ASSERTs leave only this
// function, so the calling test goes on after them.
void ExpectSame(const AiConfig& a, const AiConfig& b) {
    EXPECT_EQ(a.nbZones, b.nbZones);
    // The six zones are compared although only the first nbZones are written. That works because
    // the records used here leave the others at their defaults, which is also what the reader
    // gives them.
    for (int z = 0; z < kAiZoneCount; ++z) {
        EXPECT_FLOAT_EQ(a.zones[z].trafficPerLaneKm, b.zones[z].trafficPerLaneKm) << z;
        for (int k = 0; k < kAiZoneVehicleCount; ++k) {
            EXPECT_EQ(a.zones[z].vehicles[k].databaseId, b.zones[z].vehicles[k].databaseId) << z << " " << k;
            EXPECT_NEAR(a.zones[z].vehicles[k].frequency, b.zones[z].vehicles[k].frequency, 5e-4f) << z << " " << k;
        }
    }
    // The count is the bound of the loop below, so a mismatch must stop here before entries are
    // compared that only one side has.
    ASSERT_EQ(a.physicsCount, b.physicsCount);
    for (int i = 0; i < a.physicsCount; ++i) {
        EXPECT_EQ(a.physics[i].databaseId, b.physics[i].databaseId);
        EXPECT_NEAR(a.physics[i].brakingDistC1, b.physics[i].brakingDistC1, 5e-4f);
        EXPECT_NEAR(a.physics[i].turningSpeedC2, b.physics[i].turningSpeedC2, 5e-4f);
        EXPECT_NEAR(a.physics[i].logMaxSpeed, b.physics[i].logMaxSpeed, 0.05f);
    }
    ASSERT_EQ(a.hardcodedZoneCount, b.hardcodedZoneCount);
    for (int i = 0; i < a.hardcodedZoneCount; ++i) {
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(a.hardcodedZones[i].digits[d], b.hardcodedZones[i].digits[d]);
        }
        EXPECT_EQ(a.hardcodedZones[i].zone, b.hardcodedZones[i].zone);
    }
    for (int i = 0; i < kAiDistributionPoints; ++i) {
        EXPECT_NEAR(a.speedDistribution.points[i].val, b.speedDistribution.points[i].val, 5e-3f);
        EXPECT_NEAR(a.securityDistribution.points[i].freq, b.securityDistribution.points[i].freq, 5e-3f);
    }
    EXPECT_EQ(a.pedestrians.Max2Display, b.pedestrians.Max2Display);
    EXPECT_NEAR(a.pedestrians.CollideSphereRadius, b.pedestrians.CollideSphereRadius, 5e-4f);
    EXPECT_NEAR(a.pedestrians.CollideSphereDetectionRadius, b.pedestrians.CollideSphereDetectionRadius, 5e-4f);
    EXPECT_NEAR(a.pedestrians.MinSpeed, b.pedestrians.MinSpeed, 5e-3f);
    EXPECT_NEAR(a.pedestrians.MaxSpeed, b.pedestrians.MaxSpeed, 5e-3f);
    EXPECT_NEAR(a.pedestrians.MaxLength2Player, b.pedestrians.MaxLength2Player, 5e-3f);
    EXPECT_NEAR(a.pathOpt.PathOptMinAngle, b.pathOpt.PathOptMinAngle, 1e-7f);
    EXPECT_EQ(a.pathOpt.PathOptNbPasses, b.pathOpt.PathOptNbPasses);
    EXPECT_EQ(a.pathOpt.PathOptEnableAmp, b.pathOpt.PathOptEnableAmp);
    EXPECT_NEAR(a.pathOpt.Coeff[2], b.pathOpt.Coeff[2], 5e-4f);
    EXPECT_NEAR(a.police.PoliceCaptureTime, b.police.PoliceCaptureTime, 5e-4f);
    EXPECT_EQ(a.police.CanChaseFromAhead, b.police.CanChaseFromAhead);
    EXPECT_NEAR(a.police.InfThirdCopLimit, b.police.InfThirdCopLimit, 5e-4f);
    EXPECT_EQ(a.police.FineSetValue, b.police.FineSetValue);
    EXPECT_NEAR(a.police.RecidiveTime, b.police.RecidiveTime, 5e-3f);
    EXPECT_NEAR(a.OpponentDifficulty, b.OpponentDifficulty, 5e-4f);
    EXPECT_EQ(a.ForceNbOpponent, b.ForceNbOpponent);
    EXPECT_EQ(a.NavOppRespectLane, b.NavOppRespectLane);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(a.trainerAverages[i], b.trainerAverages[i], 5e-4f);
    }
}

// The values differ from the defaults where a default would hide a lost field, and they fit the
// decimals the writer keeps. A new field needs a value here and a check in ExpectSame, or the
// round trip won't notice when it is lost.
std::unique_ptr<AiConfig> FullRecord() {
    auto c = std::make_unique<AiConfig>();
    c->nbZones = 3;
    for (int z = 0; z < 3; ++z) {
        c->zones[z].trafficPerLaneKm = 7.25f + z;
        // The used slot moves with the zone (zone 0 slot 0, zone 1 slot 1, zone 2 slot 2), so a
        // zone or slot mixed up on the way shows as a wrong id.
        c->zones[z].vehicles[z].databaseId = 901 + z;
        c->zones[z].vehicles[z].frequency = 0.125f * (z + 1);
    }
    c->physicsCount = 2;
    // The initialisers go by position, so they depend on the order in which AiVehiclePhysics
    // declares its members.
    c->physics[0] = AiVehiclePhysics{0.4f, 0.05f, 3.5f, 0.25f, 80.0f, 901, 3.5f};
    c->physics[1] = AiVehiclePhysics{0.2f, 0.02f, 2.5f, 0.125f, 60.0f, 902, 0.0f};
    c->hardcodedZoneCount = 2;
    c->hardcodedZones[0] = AiHardcodedZone{{1, 2, 3, 4}, 2};
    // The highest digits: 8, 7 and 7 are the limits the reader clamps to, and the first digit is
    // 10, which must still fit a sector of four characters and come back as 10.
    c->hardcodedZones[1] = AiHardcodedZone{{10, 8, 7, 7}, 0};
    for (int i = 0; i < kAiDistributionPoints; ++i) {
        c->speedDistribution.points[i] = AiDistributionPoint{0.5f + 0.25f * i, 0.125f * i};
        c->securityDistribution.points[i] = AiDistributionPoint{0.25f * i, 0.75f};
    }
    c->speedDistribution.minimum = 0.5f;
    // The span is kept in step with the points by hand: the last value is 0.5 + 0.25 * 7 = 2.25,
    // and for the security points 0.25 * 7 = 1.75.
    c->speedDistribution.maximum = 2.25f;
    c->securityDistribution.maximum = 1.75f;
    c->pedestrians = AiPedestrianLimits{12, 0.5f, 1.5f, 0.75f, 1.5f, 250.0f};
    // It takes all eight decimals to carry this value. Written with three it would come back as
    // 0.001, far outside the 1e-7 that ExpectSame allows.
    c->pathOpt.PathOptMinAngle = 0.00123456f;
    c->pathOpt.PathOptNbPasses = 40;
    c->pathOpt.PathOptEnableAmp = true;
    c->pathOpt.Coeff[2] = 1.5f;
    c->police.PoliceCaptureTime = 7.5f;
    c->police.CanChaseFromAhead = false;
    c->police.InfThirdCopLimit = 44.0f;
    c->police.FineSetValue = 75;
    c->police.RecidiveTime = 90.5f;
    c->OpponentDifficulty = 0.75f;
    c->ForceNbOpponent = 4;
    c->NavOppRespectLane = false;
    c->trainerAverages[0] = 0.5f;
    c->trainerAverages[3] = 1.25f;
    return c;
}

TEST(AiConfigWrite, AFullRecordComesBackEqualPedestriansIncluded) {
    const auto record = FullRecord();
    const std::string text = Written(*record);
    AiConfig back;
    ASSERT_TRUE(back.Read(text.c_str()));
    ExpectSame(*record, back);
}

TEST(AiConfigLoader, PlainAndEncipheredTextsGiveTheSameRecord) {
    const auto record = FullRecord();
    const std::string text = Written(*record);
    qvXteaContext context;
    context.SetKey(kXteaTableKey);
    // The size plus one puts the terminator into the enciphered data. The comparison below covers
    // the length too, so the decoder has to drop the terminator and any padding again.
    ASSERT_TRUE(qvXteaEncipherChainedSeeded(context, reinterpret_cast<const uint8_t*>(text.c_str()),
                                            static_cast<uint32_t>(text.size() + 1), 7u));
    std::string deciphered;
    ASSERT_TRUE(AiDecodeXmlText(context.data, context.GetLength(), deciphered));
    // Freed only now, because the decoder reads the context's data directly.
    context.FreeData();
    EXPECT_EQ(deciphered, text);
    // Plain text may start with a UTF-8 byte order mark or with white space. The loader must still
    // see it as plain and not try to decipher it.
    const std::string variants[] = {text, "\xEF\xBB\xBF" + text, "  \r\n\t" + text};
    for (const std::string& plain : variants) {
        std::string decoded;
        ASSERT_TRUE(AiDecodeXmlText(reinterpret_cast<const uint8_t*>(plain.data()), static_cast<uint32_t>(plain.size()), decoded));
        AiConfig back;
        ASSERT_TRUE(back.Read(decoded.c_str()));
        ExpectSame(*record, back);
    }
    AiConfig fromCipher;
    ASSERT_TRUE(fromCipher.Read(deciphered.c_str()));
    ExpectSame(*record, fromCipher);
    ScopedLogCapture log(g_gameLibrary);
    // XTEA works on blocks of 8 bytes, and 13 is one block and 5 bytes over. The first byte is no
    // markup either, so the data fits neither form and is refused with a log line.
    const uint8_t odd[13] = {1, 2, 3};
    std::string none;
    EXPECT_FALSE(AiDecodeXmlText(odd, sizeof odd, none)) << "not whole blocks";
    EXPECT_TRUE(log.channel.Contains("whole enciphered blocks"));
}

// The forced models: 1.0 in all six zones for the model's id, 0 elsewhere; an unknown model leaves 0.
TEST(AiConfigForcedModels, OneKnownModelAndAnUnknownOne) {
    struct Case {
        const char* name;
        bool known;
    } cases[] = {{"Coupe1", true}, {"Nothing1", false}};
    for (const Case& c : cases) {
        AiConfig config;
        for (int z = 0; z < kAiZoneCount; ++z) {
            // Both slots start with a weight, so the 0 expected in slot 0 shows that old weights
            // are wiped and not just left alone.
            config.zones[z].vehicles[0] = AiZoneVehicle{0.5f, 901};
            config.zones[z].vehicles[1] = AiZoneVehicle{0.7f, 902};
        }
        config.forcedCarModelCount = 1;
        std::snprintf(config.forcedCarModels[0], kAiCarModelNameSize, "%s", c.name);
        // Static, so the lambda can reach them without a capture.
        static std::string seenModel;
        static int32_t seenVariant;
        config.ApplyForcedModels([](const char* model, int32_t variant) {
            seenModel = model;
            seenVariant = variant;
            return seenModel == "Coupe" ? 902 : -1;
        });
        // The name is split before the lookup: "Coupe1" is asked for as "Coupe" with the variant
        // '1', passed as the character's code and not as the number 1.
        EXPECT_EQ(seenVariant, '1') << "the last character is the variant";
        for (int z = 0; z < kAiZoneCount; ++z) {
            EXPECT_FLOAT_EQ(config.zones[z].vehicles[0].frequency, 0.0f) << c.name << z;
            // The lookup answers 902 for the known model, which sits in slot 1, so its 0.7 becomes
            // 1. For the unknown one the answer is -1 and the slot drops to 0 as well, leaving the
            // zones with no weight at all.
            EXPECT_FLOAT_EQ(config.zones[z].vehicles[1].frequency, c.known ? 1.0f : 0.0f) << c.name << z;
        }
    }
}

}  // namespace
