// The voice emitter: a line's voice name for the passenger and the avatar, the loads from the voice
// folders with their fall-back, the shared table of loads, and the lines that fail or are given up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../data/TestDataFolder.h"
#include "audio/GSAudio.h"
#include "avatar/AvatarConfiguration.h"
#include "bankwriter/BankWriter.h"
#include "data/GSFile.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvMath/CRandom.h"
#include "scenaric/SCAvatarBase.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCCinematicPlayer.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SC_VoiceEmiter.h"
#include "soundwriter/SoundSynth.h"
#include "soundwriter/SoundWriter.h"

namespace {

// ---- names ----

struct NameCase {
    const char* what;
    // Kind and variant go unchanged into SCVoicePassenger. A kind of -1 means no passenger, and
    // the line's name is then kept as it is.
    int32_t kind;
    uint32_t variant;
    const char* line;
    const char* expected;
};

class VoiceNames : public ::testing::TestWithParam<NameCase> {};

// In the usual case the variant's word goes in before the tail, the part after the last
// underscore: kind 16 with variant 2 turns V_F_Shopping_002 into V_F_Shopping_Seductive_002.
TEST_P(VoiceNames, ThePassengersVoiceSetNamesTheFile) {
    const NameCase& c = GetParam();
    char out[96] = {};
    ASSERT_TRUE(SC_VoiceEmiter::PassengerVoiceName(c.line, SCVoicePassenger{c.kind, c.variant}, out, sizeof out))
        << c.what;
    EXPECT_STREQ(out, c.expected) << c.what;
}

// The rows also hold the exceptions. Convoy variants 0 and 1 give one fixed name whatever the
// number, but V_M_CarEscort_CarRental_004 passes through unchanged. A variant that is not known
// leaves the bare tail, such as 006. A line without an underscore is its own tail, so Hello
// becomes V_M_HitchHiker_Idiot_Hello.
INSTANTIATE_TEST_SUITE_P(
    Table, VoiceNames,
    ::testing::Values(
        NameCase{"no passenger", -1, 0, "C_INTRO_E_1", "C_INTRO_E_1"},
        NameCase{"shopping girl 0 keeps the line", 16, 0, "V_F_Shopping_002", "V_F_Shopping_002"},
        NameCase{"shopping girl 2", 16, 2, "V_F_Shopping_002", "V_F_Shopping_Seductive_002"},
        NameCase{"shopping girl 5", 16, 5, "V_F_Shopping_004", "V_F_Shopping_Hurry_004"},
        NameCase{"hitch-hiker 2", 17, 2, "V_M_HitchHiker_017", "V_M_HitchHiker_Hippy_017"},
        NameCase{"hitch-hiker 1", 17, 1, "V_M_HitchHiker_003", "V_M_HitchHiker_Idiot_003"},
        NameCase{"transporter 2", 18, 2, "V_M_Errands_010", "V_M_Errands_Character3_010"},
        NameCase{"convoy 0 is one line", 19, 0, "V_M_CarEscort_007", "V_M_CarEscort_CarDealer_001"},
        NameCase{"convoy 1 is one line", 19, 1, "V_M_CarEscort_CarRental_003", "V_M_CarEscort_CarRental_002"},
        NameCase{"convoy 1 keeps the fourth", 19, 1, "V_M_CarEscort_CarRental_004", "V_M_CarEscort_CarRental_004"},
        NameCase{"transporter keeps it too", 18, 0, "V_M_CarEscort_CarRental_004", "V_M_CarEscort_CarRental_004"},
        NameCase{"unknown variant: the tail", 16, 9, "V_F_Shopping_006", "006"},
        NameCase{"convoy 2: the tail", 19, 2, "V_M_CarEscort_005", "005"},
        NameCase{"no underscore: its own tail", 17, 1, "Hello", "V_M_HitchHiker_Idiot_Hello"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return "case" + std::to_string(info.index); });

TEST(VoiceNamesLimits, ANameThatDoesNotFitIsRefused) {
    // V_M_HitchHiker_Hippy_017 needs 24 characters and a terminator, so eight bytes cannot hold
    // it. The call returns false rather than passing off a shortened name, which would point to
    // another file. A null line is refused in the same way.
    char out[8] = {};
    EXPECT_FALSE(SC_VoiceEmiter::PassengerVoiceName("V_M_HitchHiker_017", SCVoicePassenger{17, 2}, out, sizeof out));
    EXPECT_FALSE(SC_VoiceEmiter::PassengerVoiceName(nullptr, SCVoicePassenger{}, out, sizeof out));
}

// A figure of a chosen body; its answer to CanActivate is chosen too.
class Figure : public SCAvatarBase {
public:
    Figure(uint16_t body, uint32_t activates) : bodyId(body), answer(activates) {}
    // The avatar's sex is taken from the body in its configuration: in the table below body 3
    // gives an F line and body 0 an M line.
    void BuildConfiguration(AvatarConfiguration& out) override {
        out.Reset();
        out.SetBodyID(bodyId);
    }
    // A zero answer makes the rewrite treat the figure as if no avatar were in the scene, and the
    // line stays as it was.
    uint32_t CanActivate() override { return answer; }
    uint16_t bodyId;
    uint32_t answer;
};

// Anything else the scene may call "Avatar".
class NotAFigure : public SCObject {
public:
    // It does activate, so when its line is left alone the reason is its type and not this answer.
    uint32_t CanActivate() override { return 1; }
};

struct AvatarCase {
    const char* what;
    const char* line;
    int32_t figure;  // 0 none, 1 female, 2 male, 3 a figure that does not activate, 4 not a figure
    bool avatarLine;
    const char* expected;  // '#': the drawn digit
};

class AvatarLines : public ::testing::TestWithParam<AvatarCase> {};

TEST_P(AvatarLines, TheAvatarsSexAndTheArrestDigit) {
    const AvatarCase& c = GetParam();
    Figure female(3, 1);
    Figure male(0, 1);
    Figure asleep(3, 0);
    NotAFigure other;
    // The order must match the numbers of AvatarCase::figure, which index this array directly.
    SCObject* const figures[] = {nullptr, &female, &male, &asleep, &other};
    // The arrest digit is drawn at random, so several seeds are tried; one seed could give a digit
    // in range by chance.
    for (uint32_t seed : {1u, 77u, 12345u, 4000000000u}) {
        CRandom random;
        random.SetSeed(seed);
        // The rewrite works in place, so the constant text of the case is first copied into a
        // writable buffer of the full voice name size.
        char line[kVoiceNameSize] = {};
        snprintf(line, sizeof line, "%s", c.line);
        EXPECT_EQ(SC_VoiceEmiter::RewriteAvatarLine(line, figures[c.figure], random), c.avatarLine) << c.what;
        // A rewrite swaps characters and never changes the length in these cases. The check is
        // fatal because the loop below indexes both texts by the expected length.
        ASSERT_EQ(strlen(line), strlen(c.expected)) << c.what;
        for (size_t i = 0; i < strlen(line); ++i) {
            if (c.expected[i] == '#') {
                EXPECT_GE(line[i], '1') << c.what;
                EXPECT_LE(line[i], '8') << c.what;
            } else {
                EXPECT_EQ(line[i], c.expected[i]) << c.what << " at " << i;
            }
        }
    }
}

// The letter before Avatar is changed to suit the figure. The last digit is drawn only when Arrest
// comes straight after Avatar and three characters follow: V_M_Avatar_Arrest_01 has two and keeps
// them, and AvatarX changes its letter alone. In V_Avatar_M_001 Avatar is not the third word, so
// nothing changes and the result is false.
INSTANTIATE_TEST_SUITE_P(
    Table, AvatarLines,
    ::testing::Values(AvatarCase{"female", "V_M_Avatar_Hello_001", 1, true, "V_F_Avatar_Hello_001"},
                      AvatarCase{"male", "V_F_Avatar_Hello_001", 2, true, "V_M_Avatar_Hello_001"},
                      AvatarCase{"female arrest", "V_M_Avatar_Arrest_001", 1, true, "V_F_Avatar_Arrest_00#"},
                      AvatarCase{"male arrest", "V_F_Avatar_Arrest_005", 2, true, "V_M_Avatar_Arrest_00#"},
                      AvatarCase{"arrest with two characters", "V_M_Avatar_Arrest_01", 1, true, "V_F_Avatar_Arrest_01"},
                      AvatarCase{"arrest not right after", "V_M_AvatarX_Arrest_001", 1, true, "V_F_AvatarX_Arrest_001"},
                      AvatarCase{"not the third word", "V_Avatar_M_001", 1, false, "V_Avatar_M_001"},
                      AvatarCase{"no avatar in the scene", "V_M_Avatar_Hello_001", 0, false, "V_M_Avatar_Hello_001"},
                      AvatarCase{"an avatar that does not activate", "V_M_Avatar_Arrest_001", 3, false,
                                 "V_M_Avatar_Arrest_001"},
                      AvatarCase{"not a figure", "V_M_Avatar_Hello_001", 4, false, "V_M_Avatar_Hello_001"}),
    [](const ::testing::TestParamInfo<AvatarCase>& info) { return "case" + std::to_string(info.index); });

// ---- loads ----

std::vector<uint8_t> ToneWave(double frequency, double seconds) {
    // The tone is sampled at the same rate that the wave declares; with two different rates its
    // pitch and duration would not be the ones asked for.
    return SoundWriteWavePCM(SoundMakeWave(SoundTone(frequency, seconds, 0.5, 22050), 1, 22050));
}

// The player hooks read these three globals at the time of the call. SetUp puts them back to
// French and no passenger, so a test sets its own values afterwards.
const char* g_language = "fr";
int32_t g_passengerKind = -1;
uint32_t g_passengerVariant = 0;

class VoiceEmitter : public ::testing::Test {
protected:
    static std::string& Root() { return TestDataFolder::Root(); }

    void SetUp() override {
        // Only these two language folders are made, which is what makes "de" a language without a
        // folder.
        ASSERT_TRUE(folder.Start({"Sound/Voices/us", "Sound/Voices/fr"}));

        g_language = "fr";
        g_passengerKind = -1;
        SCHooks hooks;
        hooks.player.language = [] { return g_language; };
        // A negative kind makes the hook return false, meaning that nobody is in the car.
        hooks.player.currentPassenger = [](int32_t& kind, uint32_t& variant) {
            kind = g_passengerKind;
            variant = g_passengerVariant;
            return g_passengerKind >= 0;
        };
        SCSetHooks(hooks);

        // The audio heap works inside this block of 1 MiB, so it is set up before the decoders,
        // pipeline and sources that are allocated from it. The block has to stay in place until
        // TearDown detaches the heap.
        memory.assign(1 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
        GetAudioService().ResetTables();
        GSAudioClientDesc desc;
        snprintf(desc.name, sizeof desc.name, "%s", kVoiceClientName);
        ASSERT_TRUE(GetAudioService().AddClient(desc));
        registry->RegisterStandard();
        qvAudioGetSourceServices().registry = registry.get();
        // Time stands still at zero, so nothing in these tests depends on how long they run.
        qvAudioGetSourceServices().clock = [] { return 0.0f; };
        SC_VoiceEmiter::Init();
        ASSERT_NE(SC_VoiceEmiter::GetPipeline(), nullptr);
    }
    // The order matters. Term gives up the voices, but an entry whose file is still being read is
    // freed by the load's completion, so the loads are waited for before the table is checked. The
    // registry goes before the heap is measured, since its decoders live there.
    void TearDown() override {
        SC_VoiceEmiter::Term();
        files.WaitPendingLoads();
        for (const SCVoiceRequest& entry : SC_VoiceEmiter::requests) {
            EXPECT_TRUE(entry.IsFree()) << "every load entry was given back";
        }
        folder.Stop();
        SCSetHooks(SCHooks());
        // The services hold a plain pointer to the registry, so they are cleared before it is
        // destroyed.
        qvAudioGetSourceServices() = qvAudioSourceServices{};
        registry.reset();
        GetAudioService().ResetTables();
        EXPECT_EQ(qvAudioHeapUsedBytes(), 0u) << "every source and pipeline went back to the audio heap";
        // The heap lets go of the memory block before the fixture frees it.
        qvAudioHeapInit(nullptr, 0);
    }
    // A fatal assertion leaves only the function it stands in. If the write fails, the test is
    // marked as failed but carries on after the call.
    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(WriteFileBytes(Root() + "Sound/Voices/" + relative, bytes));
    }
    int32_t SourcesInPipeline() const { return SC_VoiceEmiter::GetPipeline()->sourceCount; }
    // The table of loads is shared by all voices, so this counts entries of given-up loads as well
    // as those of living voices.
    int32_t EntriesInUse() const {
        int32_t n = 0;
        for (const SCVoiceRequest& entry : SC_VoiceEmiter::requests) {
            n += entry.IsFree() ? 0 : 1;
        }
        return n;
    }

    TestDataFolder folder;
    GSFile& files = GetFileService();
    std::vector<uint8_t> memory;
    std::unique_ptr<qvAudioDecoderRegistry> registry = std::make_unique<qvAudioDecoderRegistry>();  // its decoders live in the audio heap
};

struct FolderCase {
    const char* what;
    const char* language;
    int32_t passengerKind;
    uint32_t variant;
    const char* line;
    const char* expectedFile;  // relative to Sound/Voices/; null: nothing loads
};

class VoiceFolders : public VoiceEmitter, public ::testing::WithParamInterface<FolderCase> {};

// The language's folder is tried with the name converted for the passenger, then us with the
// line's own name. The loaded file is recognised by its size in the load entry.
TEST_P(VoiceFolders, TheLanguageFolderFirstThenUSUnderTheLinesOwnName) {
    const FolderCase& c = GetParam();
    // Each file its own length, so the loaded one is recognised.
    const char* const present[] = {"fr/C_SHOP_1.wav", "us/C_SHOP_1.wav", "us/C_SHOP_2.wav",
                                   "fr/V_M_HitchHiker_Hippy_017.wav", "us/V_M_HitchHiker_018.wav"};
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < std::size(present); ++i) {
        // The durations go from 0.05 to 0.09 seconds in steps of 0.01, so no two files have the
        // same size in bytes.
        const std::vector<uint8_t> wave = ToneWave(400.0 + 100.0 * static_cast<double>(i), 0.05 + 0.01 * static_cast<double>(i));
        Write(present[i], wave);
        sizes.push_back(static_cast<uint32_t>(wave.size()));
    }
    g_language = c.language;
    g_passengerKind = c.passengerKind;
    g_passengerVariant = c.variant;

    SCVoice voice;
    voice.Request(c.line, 0.7f, nullptr);
    // One wait covers the fall-back too: by the time it returns, the line is either ready or has
    // failed in both folders.
    files.WaitPendingLoads();
    if (c.expectedFile == nullptr) {
        // A line found in neither folder ends as if it had never been requested: no source, no
        // index, and its entry back in the table.
        EXPECT_EQ(voice.GetState(), kVoiceIdle) << c.what;
        EXPECT_EQ(voice.GetSource(), nullptr) << c.what;
        EXPECT_EQ(voice.GetRequestIndex(), -1) << c.what;
        EXPECT_EQ(EntriesInUse(), 0) << c.what;
        return;
    }
    ASSERT_EQ(voice.GetState(), kVoiceReady) << c.what;
    ASSERT_NE(voice.GetSource(), nullptr) << c.what;
    const SCVoiceRequest& entry = SC_VoiceEmiter::requests[voice.GetRequestIndex()];
    const size_t which = static_cast<size_t>(std::find_if(std::begin(present), std::end(present), [&](const char* p) {
                                                 return strcmp(p, c.expectedFile) == 0;
                                             }) - std::begin(present));
    // This stops a misspelt expectedFile in the table from reading past the end of sizes.
    ASSERT_LT(which, std::size(present));
    EXPECT_EQ(entry.size, sizes[which]) << c.what << ": the file " << c.expectedFile;
    EXPECT_EQ(entry.state, kVoiceReady);
    EXPECT_FLOAT_EQ(voice.GetSource()->GetGameBlock().volume, 0.7f);
    // A doppler factor of zero keeps the pitch of speech steady when the speaker or the listener
    // moves.
    EXPECT_FLOAT_EQ(voice.GetSource()->GetGameBlock().dopplerFactor, 0.0f);
    EXPECT_STREQ(voice.GetSource()->GetName(), kVoiceSourceName);
    EXPECT_EQ(SourcesInPipeline(), 1);
}

// The last us row shows the two names at work: for V_M_HitchHiker_018 the fr folder is asked for
// V_M_HitchHiker_Hippy_018, which is absent, and us then has the file under the unconverted name.
INSTANTIATE_TEST_SUITE_P(
    Table, VoiceFolders,
    ::testing::Values(FolderCase{"the language's file", "fr", -1, 0, "C_SHOP_1", "fr/C_SHOP_1.wav"},
                      FolderCase{"missing in the language", "fr", -1, 0, "C_SHOP_2", "us/C_SHOP_2.wav"},
                      FolderCase{"the player's language is us", "us", -1, 0, "C_SHOP_1", "us/C_SHOP_1.wav"},
                      FolderCase{"a language without a folder", "de", -1, 0, "C_SHOP_1", "us/C_SHOP_1.wav"},
                      FolderCase{"the passenger's file", "fr", 17, 2, "V_M_HitchHiker_017",
                                 "fr/V_M_HitchHiker_Hippy_017.wav"},
                      FolderCase{"US takes the unconverted name", "fr", 17, 2, "V_M_HitchHiker_018",
                                 "us/V_M_HitchHiker_018.wav"},
                      FolderCase{"missing everywhere", "fr", -1, 0, "C_SHOP_3", nullptr}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(VoiceEmitter, TheTwentyFirstRequestIsDropped) {
    Write("us/C_SHOP_1.wav", ToneWave(500.0, 0.05));
    std::vector<std::unique_ptr<SCVoice>> voices;
    // The loop runs once more than the table has entries, so the last voice finds it full.
    for (int32_t i = 0; i <= kVoiceRequests; ++i) {
        voices.push_back(std::make_unique<SCVoice>());
        voices.back()->Request("C_SHOP_1", 1.0f, nullptr);
    }
    // Entries are handed out from the front, and the voices are still loading here because the
    // completions have not yet been delivered.
    for (int32_t i = 0; i < kVoiceRequests; ++i) {
        EXPECT_EQ(voices[static_cast<size_t>(i)]->GetState(), kVoiceLoading) << i;
        EXPECT_EQ(voices[static_cast<size_t>(i)]->GetRequestIndex(), i);
    }
    EXPECT_EQ(voices.back()->GetState(), kVoiceIdle);
    EXPECT_EQ(voices.back()->GetRequestIndex(), -1);
    files.WaitPendingLoads();
    EXPECT_EQ(SourcesInPipeline(), kVoiceRequests);
    // Destroying a voice that is ready frees its entry at once, unlike one that is still loading.
    // The first voice had entry 0, and the next request takes that same entry.
    voices.front().reset();  // its entry goes back: a new line finds room
    EXPECT_EQ(EntriesInUse(), kVoiceRequests - 1);
    voices.back()->Request("C_SHOP_1", 1.0f, nullptr);
    EXPECT_EQ(voices.back()->GetRequestIndex(), 0);
    files.WaitPendingLoads();
    EXPECT_EQ(voices.back()->GetState(), kVoiceReady);
}

TEST_F(VoiceEmitter, AFailedLoadFreesItsEntryAndLeavesTheVoiceSilent) {
    // The file exists and is read in full, so the failure comes when its contents are turned into
    // a sample and not from a missing file.
    Write("us/C_BROKEN_1.wav", std::vector<uint8_t>(300, 0x5A));  // no WAVE
    SCVoice voice;
    voice.Request("C_BROKEN_1", 1.0f, nullptr);
    EXPECT_TRUE(voice.IsLoading());
    files.WaitPendingLoads();
    EXPECT_EQ(voice.GetState(), kVoiceIdle);
    EXPECT_EQ(voice.GetSource(), nullptr);
    EXPECT_EQ(voice.GetSample(), nullptr);
    EXPECT_EQ(voice.GetRequestIndex(), -1);
    EXPECT_EQ(EntriesInUse(), 0);
    EXPECT_EQ(SourcesInPipeline(), 0);
    voice.PlayNearListener();  // nothing to play, nothing breaks
    EXPECT_EQ(SourcesInPipeline(), 0);
}

TEST_F(VoiceEmitter, AVoiceReleasedWhileLoadingIsFreedByTheCompletion) {
    Write("us/C_SHOP_1.wav", ToneWave(500.0, 0.05));
    // Giving the line up by Release and by destroying the voice must end alike, so both are tried
    // on the same file.
    for (bool destroyed : {false, true}) {
        auto voice = std::make_unique<SCVoice>();
        voice->Request("C_SHOP_1", 1.0f, nullptr);
        ASSERT_TRUE(voice->IsLoading());
        if (destroyed) {
            voice.reset();
        } else {
            voice->Release();
            EXPECT_EQ(voice->GetState(), kVoiceIdle);
            EXPECT_EQ(voice->GetRequestIndex(), -1);
        }
        // Freeing the entry now would leave the pending read writing into memory that no longer
        // belongs to it. The completion finds that the voice has let go, frees the entry and makes
        // no source.
        EXPECT_EQ(EntriesInUse(), 1) << "the file still loads into its entry's buffer";
        files.WaitPendingLoads();
        EXPECT_EQ(EntriesInUse(), 0) << destroyed;
        EXPECT_EQ(SourcesInPipeline(), 0) << destroyed;
        if (voice) {
            EXPECT_EQ(voice->GetSource(), nullptr);
        }
    }
}

TEST_F(VoiceEmitter, AVoiceRequestedAgainGivesItsPreviousLineBack) {
    Write("us/C_SHOP_1.wav", ToneWave(500.0, 0.05));
    Write("us/C_SHOP_2.wav", ToneWave(700.0, 0.05));
    SCVoice voice;
    voice.Request("C_SHOP_1", 1.0f, nullptr);
    files.WaitPendingLoads();
    SCVoiceSource* first = voice.GetSource();
    ASSERT_NE(first, nullptr);
    voice.PlayNearListener();
    EXPECT_TRUE(first->IsPlaying());
    // The old line's entry is returned at once, so the single entry in use is the new line's. The
    // old source is only marked as released.
    voice.Request("C_SHOP_2", 1.0f, nullptr);
    EXPECT_TRUE(first->IsSampleReleased()) << "the old line stops and goes at the next block";
    EXPECT_EQ(EntriesInUse(), 1);
    files.WaitPendingLoads();
    ASSERT_NE(voice.GetSource(), nullptr);
    // The addresses differ because no audio block is processed in this test, so the first source
    // still occupies its memory when the second is made.
    EXPECT_NE(voice.GetSource(), first);
    EXPECT_STREQ(voice.GetName(), "C_SHOP_2");
}

TEST_F(VoiceEmitter, PlayingPlacesTheLineAndLabelsIt) {
    Write("us/C_INTRO_E_1.wav", ToneWave(1428.0, 0.27));
    SCVoice voice;
    voice.PlayNearListener();  // before anything is loaded: nothing
    voice.Request("C_INTRO_E_1", 1.0f, nullptr);
    files.WaitPendingLoads();
    SCVoiceSource* source = voice.GetSource();
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->IsPlaying());
    // Near the listener means a position relative to it, 5 units along y, so the line stays with
    // the listener wherever that is.
    voice.PlayNearListener();
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_STREQ(source->GetLabel(), "C_INTRO_E_1");
    EXPECT_TRUE(source->GetGameBlock().relative);
    EXPECT_FLOAT_EQ(source->GetGameBlock().position.y, 5.0f);

    const qvMathVec speaker{12.0f, 1.5f, -3.0f, 1.0f};
    // The same source is moved while it plays: the relative flag is cleared and the position
    // becomes a place in the world.
    voice.PlayAt(&speaker);
    EXPECT_FALSE(source->GetGameBlock().relative);
    EXPECT_FLOAT_EQ(source->GetGameBlock().position.x, 12.0f);
    EXPECT_FLOAT_EQ(source->GetGameBlock().position.z, -3.0f);
}

TEST_F(VoiceEmitter, ALabelStopsAtTheFirstFullStop) {
    // This source belongs to no pipeline, so the test must delete it itself. Left behind, it would
    // fail the check in TearDown that the audio heap is empty.
    SCVoiceSource* source = qvAudioNew<SCVoiceSource>();
    ASSERT_NE(source, nullptr);
    source->SetLabel("C_INTRO_E_1.wav.old");
    EXPECT_STREQ(source->GetLabel(), "C_INTRO_E_1");
    // A label that is too long is cut to kVoiceLabelSize - 1 characters, which leaves room for the
    // terminator.
    const std::string longName(300, 'x');
    source->SetLabel(longName.c_str());
    EXPECT_EQ(strlen(source->GetLabel()), static_cast<size_t>(kVoiceLabelSize - 1));
    qvAudioDelete(source);
}

TEST_F(VoiceEmitter, TermLetsGoOfTheLoadedVoices) {
    Write("us/C_SHOP_1.wav", ToneWave(500.0, 0.05));
    SCVoice loaded;
    SCVoice loading;
    loaded.Request("C_SHOP_1", 1.0f, nullptr);
    files.WaitPendingLoads();
    // Requested after the wait, this line is still loading when Term is called, so Term meets one
    // voice in each state.
    loading.Request("C_SHOP_1", 1.0f, nullptr);
    ASSERT_EQ(loaded.GetState(), kVoiceReady);
    // Term sets the voices back to idle, so their destructors find nothing to release after the
    // pipeline is gone. TearDown calls Term once more, so a second call must do no harm.
    SC_VoiceEmiter::Term();
    EXPECT_EQ(SC_VoiceEmiter::GetPipeline(), nullptr);
    EXPECT_EQ(loaded.GetState(), kVoiceIdle);
    EXPECT_EQ(loaded.GetSource(), nullptr);
    EXPECT_EQ(loading.GetState(), kVoiceIdle);
    files.WaitPendingLoads();  // the file of the line given up while loading is freed
    EXPECT_EQ(EntriesInUse(), 0);
}

// ---- a cut-scene's sound slots ----

constexpr uint8_t kMessageRef = 11;

// The handle says which sound slot the message speaks through, and the key tells one occurrence on
// the track from another. The length leaves out the terminator.
qvCinMessage VoiceMessage(qvCinHandle handle, const char* text, int32_t key) {
    qvCinMessage message;
    message.handle = handle;
    message.key = key;
    message.text = text;
    message.textLength = static_cast<uint32_t>(strlen(text));
    return message;
}

TEST_F(VoiceEmitter, ACutSceneMakesASoundSlotOfEachVoiceMessageAndWaitsForIt) {
    Write("us/C_SHOP_1.wav", ToneWave(500.0, 0.05));
    SCCinematic cinematic("slots");
    SCCinematicPlayer& player = cinematic.GetPlayer();
    // The text after plvo is the line's name, and a number after the colon is its volume. The load
    // starts here, well before the message is played, and the handle returned is the address of
    // the slot's voice.
    const qvCinHandle handle = player.CreateRef(kMessageRef, "plvo C_SHOP_1:0.5", nullptr, 0);
    const qvCinHandle plain = player.CreateRef(kMessageRef, "plvo C_SHOP_1", nullptr, 0);
    EXPECT_EQ(player.CreateRef(kMessageRef, "avm2", nullptr, 0), 0u) << "other messages get no handle";
    ASSERT_EQ(player.GetVoiceCount(), 2);
    SCVoice* voice = player.GetVoice(0);
    EXPECT_EQ(reinterpret_cast<SCVoice*>(handle), voice);
    EXPECT_STREQ(voice->GetName(), "C_SHOP_1");
    EXPECT_FLOAT_EQ(voice->GetVolume(), 0.5f);
    EXPECT_FLOAT_EQ(player.GetVoice(1)->GetVolume(), 1.0f) << "no volume given";
    EXPECT_EQ(reinterpret_cast<SCVoice*>(plain), player.GetVoice(1));
    EXPECT_FALSE(player.AreVoicesLoaded()) << "the cut-scene waits for its lines";
    files.WaitPendingLoads();
    EXPECT_TRUE(player.AreVoicesLoaded());

    // The message plays the voice behind its handle. The second slot holds the same line but has
    // another handle, so it stays silent.
    player.OnMessage(VoiceMessage(handle, "plvo C_SHOP_1:0.5", 3));
    ASSERT_NE(voice->GetSource(), nullptr);
    EXPECT_TRUE(voice->GetSource()->IsPlaying());
    EXPECT_TRUE(voice->GetSource()->GetGameBlock().relative) << "near the listener";
    EXPECT_FALSE(player.GetVoice(1)->GetSource()->IsPlaying());
}

TEST_F(VoiceEmitter, ALineThatFailsLetsTheWaitingCutSceneStartSilent) {
    Write("us/C_BROKEN_1.wav", std::vector<uint8_t>(300, 0x5A));
    SCCinematic cinematic("broken");
    SCCinematicPlayer& player = cinematic.GetPlayer();
    const qvCinHandle handle = player.CreateRef(kMessageRef, "plvo C_BROKEN_1", nullptr, 0);
    EXPECT_FALSE(player.AreVoicesLoaded());
    files.WaitPendingLoads();
    // Loaded here means that no line is still on its way. A failed line is idle and no longer
    // waited for; otherwise one bad file would hold up the cut-scene for good.
    EXPECT_TRUE(player.AreVoicesLoaded());
    player.OnMessage(VoiceMessage(handle, "plvo C_BROKEN_1", 0));  // nothing to play
    EXPECT_EQ(player.GetVoice(0)->GetState(), kVoiceIdle);
    EXPECT_EQ(SourcesInPipeline(), 0);
}

TEST_F(VoiceEmitter, TheTwentyFirstVoiceMessageGetsNoSlot) {
    Write("us/C_SHOP_1.wav", ToneWave(500.0, 0.05));
    SCCinematic cinematic("many");
    SCCinematicPlayer& player = cinematic.GetPlayer();
    for (int32_t i = 0; i < kCinematicVoiceSlots; ++i) {
        EXPECT_NE(player.CreateRef(kMessageRef, "plvo C_SHOP_1", nullptr, 0), 0u) << i;
    }
    // With the slots used up the handle is 0, the same answer as for a message that is no voice,
    // and the count does not grow.
    EXPECT_EQ(player.CreateRef(kMessageRef, "plvo C_SHOP_1", nullptr, 0), 0u);
    EXPECT_EQ(player.GetVoiceCount(), kCinematicVoiceSlots);
    files.WaitPendingLoads();
}

TEST_F(VoiceEmitter, AVoiceOnAnActorsTrackIsSpokenByTheActor) {
    Write("us/C_SHOP_1.wav", ToneWave(500.0, 0.05));
    SCCinematic cinematic("speakers");
    SCCinematicPlayer& player = cinematic.GetPlayer();
    const qvCinHandle first = player.CreateRef(kMessageRef, "plvo C_SHOP_1", nullptr, 0);
    const qvCinHandle second = player.CreateRef(kMessageRef, "plvo C_SHOP_1", nullptr, 0);
    files.WaitPendingLoads();

    Figure figure(0, 1);
    figure.matrix.row[3] = qvMathVec{4.0f, 0.0f, 2.0f, 1.0f};
    qvCinObjState state;
    // The pointer is turned into an SCObject pointer before it becomes a number, because the
    // player turns the number back into that type. Casting straight from the figure could give
    // another address if the base does not lie at its start.
    state.handle = reinterpret_cast<qvCinHandle>(static_cast<SCObject*>(&figure));
    state.MsgCount = 1;
    state.messages[0] = VoiceMessage(first, "plvo C_SHOP_1", 1);
    player.UpdateObject(state);
    SCVoice* spoken = player.GetVoice(0);
    EXPECT_EQ(figure.voice, spoken) << "the figure keeps its voice";
    ASSERT_NE(spoken->GetSource(), nullptr);
    // The voice is taken over by the figure and placed where it stands: x 4 from its matrix and
    // not relative to the listener.
    EXPECT_TRUE(spoken->GetSource()->IsPlaying());
    EXPECT_FALSE(spoken->GetSource()->GetGameBlock().relative);
    EXPECT_FLOAT_EQ(spoken->GetSource()->GetGameBlock().position.x, 4.0f);
    // The line is stopped by hand and the same state sent again. Its key is still 1, so the
    // message counts as already played and the line does not restart.
    spoken->GetSource()->Stop(0.0f);
    player.UpdateObject(state);
    EXPECT_FALSE(spoken->GetSource()->IsPlaying()) << "once for its key";

    NotAFigure other;  // an actor without a voice of its own: the line is heard near the listener
    state.handle = reinterpret_cast<qvCinHandle>(static_cast<SCObject*>(&other));
    // A new handle and a new key, so this message is not taken for the one already played.
    state.messages[0] = VoiceMessage(second, "plvo C_SHOP_1", 2);
    player.UpdateObject(state);
    ASSERT_NE(player.GetVoice(1)->GetSource(), nullptr);
    EXPECT_TRUE(player.GetVoice(1)->GetSource()->IsPlaying());
    EXPECT_TRUE(player.GetVoice(1)->GetSource()->GetGameBlock().relative);
    // The voice lives in a slot of the cut-scene's player, so the figure gives up its pointer
    // before both go out of scope.
    figure.voice = nullptr;
}

}  // namespace
