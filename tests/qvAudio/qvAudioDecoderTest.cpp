// The decoders: the byte stream, the WAVE reader with its cue points and loops, "PCM" and "MS-ADPCM",
// the registry and the fade ramp. Files are made by the sound writer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SoundSynth.h"
#include "soundwriter/SoundWriter.h"
#include "qvAudio/qvAudioByteStream.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioDecoderADPCM.h"
#include "qvAudio/qvAudioDecoderMP3.h"
#include "qvAudio/qvAudioDecoderPCM.h"
#include "qvAudio/qvAudioFadeRamp.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioSampleEntry.h"
#include "xmbwriter/XMBWriter.h"

namespace {

// A stream over a file's bytes in memory, in chunks of at most chunkLimit bytes (0: one chunk).
struct FileStream {
    // The three members point at each other: source holds the address inside bytes, and the stream
    // is opened on the address of source. An object must therefore stay where it was built; a
    // copy's stream would still work on the first object's source.
    FileStream(std::vector<uint8_t> data, int32_t chunkLimit = 0, bool seekable = true) : bytes(std::move(data)) {
        source.data = bytes.data();
        source.size = static_cast<int64_t>(bytes.size());
        source.chunkLimit = chunkLimit;
        stream.Open(qvAudioMemoryStreamRefill, &source, seekable);
    }
    std::vector<uint8_t> bytes;
    qvAudioMemoryStreamSource source;
    qvAudioByteStream stream;
};

// Channel 0 of frame k holds k and every other channel holds -k, interleaved. A decoded value thus
// names the frame it came from and, by its sign, the channel, which is how the tests detect a
// wrong seek or swapped planes. Frame counts must stay below 32768 to fit the 16-bit cast.
SoundWave Ramp(int32_t frames, int32_t channels) {
    SoundWave wave;
    wave.channels = channels;
    for (int32_t k = 0; k < frames; ++k) {
        for (int32_t c = 0; c < channels; ++c) {
            wave.samples.push_back(static_cast<int16_t>(k * (c == 0 ? 1 : -1)));
        }
    }
    return wave;
}

// An MS-ADPCM file of mono blocks with the given data bytes (fmt as the writer makes it).
std::vector<uint8_t> AdpcmFile(int32_t blockAlign, int32_t samplesPerBlock, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> format;
    SoundPut16(format, 2);
    SoundPut16(format, 1);
    SoundPut32(format, 22050);
    SoundPut32(format, 11100);
    SoundPut16(format, static_cast<uint32_t>(blockAlign));
    SoundPut16(format, 4);
    // The extension size of the format: 2 bytes of samples per block, 2 bytes for the pair count
    // and 7 pairs of 4 bytes make 32. Changing the number of coefficient pairs means changing this
    // and the count below.
    SoundPut16(format, 32);
    SoundPut16(format, static_cast<uint32_t>(samplesPerBlock));
    SoundPut16(format, 7);
    for (const auto& pair : kSoundADPCMCoefficients) {
        SoundPut16(format, static_cast<uint16_t>(pair[0]));
        SoundPut16(format, static_cast<uint16_t>(pair[1]));
    }
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    SoundAppendChunk(body, "fmt ", format);
    SoundAppendChunk(body, "data", data);
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    // The RIFF size covers the "WAVE" tag and the chunks but not the 8 bytes of tag and size
    // before them, so body is built first and measured here.
    SoundPut32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

class AudioDecoderTest : public ::testing::Test {
protected:
    // The heap must have its memory before RegisterStandard runs, since the prototypes are created
    // while registering and TearDown counts what is still allocated.
    void SetUp() override {
        memory.assign(4 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
        registry.RegisterStandard();
    }
    // The order matters: the decoder goes first, then the registry, and only then is the heap
    // expected to be empty. The heap lets go of its buffer last, before the memory vector is freed
    // with the fixture.
    void TearDown() override {
        Close();
        registry.~qvAudioDecoderRegistry();
        // The destructor was called by hand so that the used-bytes check sees the heap without the
        // registry. A new object is built in its place because the fixture's own destructor will
        // destroy the member once more.
        new (&registry) qvAudioDecoderRegistry();
        EXPECT_EQ(qvAudioHeapUsedBytes(), 0u);
        qvAudioHeapInit(nullptr, 0);
    }
    // Closes the decoder of the previous call first, so a test can open file after file. A null
    // result means that no registered decoder took the stream.
    qvAudioDecoder* Open(FileStream& file, int32_t requestedChannels = 2) {
        Close();
        decoder = registry.Choose(file.stream, requestedChannels);
        return decoder;
    }
    // Often runs after the FileStream of the decoder is gone, since that is a local of the test or
    // of a loop body, while the decoder waits for the next Open or for TearDown. Destroy must
    // therefore not read the stream.
    void Close() {
        if (decoder) {
            decoder->Destroy();
            decoder = nullptr;
        }
    }
    std::vector<uint8_t> memory;
    qvAudioDecoderRegistry registry;
    qvAudioDecoder* decoder = nullptr;
};

TEST_F(AudioDecoderTest, TheRegistryOffersStreamsInOrder) {
    ASSERT_EQ(registry.count, 3);
    EXPECT_STREQ(registry.prototypes[0]->name, "PCM");
    EXPECT_STREQ(registry.prototypes[1]->name, "MS-ADPCM");
    EXPECT_STREQ(registry.prototypes[2]->name, "MPEG Layer 3");
    FileStream pcm(SoundWriteWavePCM(Ramp(100, 1)));
    ASSERT_NE(Open(pcm), nullptr);
    EXPECT_STREQ(decoder->name, "PCM");
    FileStream adpcm(SoundWriteWaveADPCM(Ramp(100, 1), 256));
    ASSERT_NE(Open(adpcm), nullptr);
    EXPECT_STREQ(decoder->name, "MS-ADPCM");
    // 64 equal bytes hold neither a RIFF tag nor the 0xFF that starts an MPEG frame, so all three
    // decoders have to turn the stream down.
    FileStream garbage(std::vector<uint8_t>(64, 0x55));
    EXPECT_EQ(Open(garbage), nullptr);
}

// Formats no decoder may take, and "fmt " values that would divide by zero or overrun a block.
TEST_F(AudioDecoderTest, FormatsOutsideTheDecodersAreRefusedByAll) {
    struct Case {
        const char* what;
        int32_t offset;  // into the file; the "fmt " data starts at 20
        uint16_t value;
    };
    const Case cases[] = {
        {"8-bit samples", 34, 8},       {"format tag 3", 20, 3},   {"0 channels", 22, 0},
        {"9 channels", 22, 9},          {"rate 0", 24, 0},         {"block align 0", 32, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = SoundWriteWavePCM(Ramp(100, 1));
        // The value replaces a little-endian 16-bit field of an otherwise valid file, low byte
        // first, so each refusal can only come from that one field.
        bytes[static_cast<size_t>(c.offset)] = static_cast<uint8_t>(c.value);
        bytes[static_cast<size_t>(c.offset) + 1] = static_cast<uint8_t>(c.value >> 8);
        // The rate takes 32 bits, unlike the other fields patched here, so its upper half is
        // cleared too and the whole field reads 0.
        if (c.offset == 24) {
            bytes[26] = bytes[27] = 0;
        }
        FileStream file(bytes);
        EXPECT_EQ(Open(file), nullptr) << c.what;
    }
    // An 18-byte "fmt " (the extended header) is not the PCM decoder's.
    std::vector<uint8_t> longer = SoundWriteWavePCM(Ramp(100, 1));
    // Three edits keep the file consistent: the "fmt " size becomes 18, two bytes go in at 36,
    // right behind the 16 bytes that start at 20, and the RIFF size grows by 2. Only the low byte
    // of that size is changed, which holds as long as the sum stays below 256.
    longer[16] = 18;
    longer.insert(longer.begin() + 36, {0, 0});
    longer[4] = static_cast<uint8_t>(longer[4] + 2);
    FileStream file(longer);
    EXPECT_EQ(Open(file), nullptr);
}

TEST_F(AudioDecoderTest, AStereoFileToAMonoSourceIsTheTruncatedMean) {
    SoundWave wave;
    wave.channels = 2;
    // The pairs separate truncation from rounding down: (3 - 4) / 2 gives 0 and not -1, (-3 - 4) /
    // 2 gives -3 and not -4, and (100 + 51) / 2 gives 75.
    wave.samples = {3, -4, -3, -4, 100, 51};
    FileStream file(SoundWriteWavePCM(wave));
    ASSERT_NE(Open(file, 1), nullptr);
    int32_t frames = 0;
    bool end = false;
    const int16_t* block = decoder->Decode(&frames, &end);
    ASSERT_EQ(frames, 3);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], -3);
    EXPECT_EQ(block[2], 75);
}

TEST_F(AudioDecoderTest, CueLabelsGiveTheLoopAndTheRestAreMarkers) {
    struct Case {
        std::vector<SoundCue> cues;
        int32_t loopStart;
        int32_t loopEnd;
        std::vector<int32_t> markers;
    };
    // Each cue is an id, a frame position and a label. Position decides, not id or file order: in
    // the first case the loop runs from 100 (id 5) to 600 (id 2), although 600 is listed first.
    // Markers come out in rising order as well. Without "loop" labels the loop is the whole 1000
    // frames, and "lo" shows that the label must match in full.
    const Case cases[] = {
        {{{7, 800, "hit"}, {2, 600, "loop"}, {5, 100, "loop"}}, 100, 600, {800}},
        {{{1, 300, ""}, {2, 100, ""}}, 0, 1000, {100, 300}},  // no LIST: every point a marker, the whole loop
        {{{1, 100, "loop"}, {2, 200, "loop"}, {3, 300, "loop"}}, 100, 200, {300}},  // a third "loop" is a marker
        {{{1, 900, "loop"}, {2, 100, "loop"}}, 100, 900, {}},
        {{{1, 100, "lo"}}, 0, 1000, {100}},
    };
    for (const Case& c : cases) {
        SoundWave wave = Ramp(1000, 1);
        wave.cues = c.cues;
        FileStream file(SoundWriteWavePCM(wave));
        ASSERT_NE(Open(file), nullptr);
        EXPECT_EQ(decoder->loopStart, c.loopStart);
        EXPECT_EQ(decoder->loopEnd, c.loopEnd);
        // Stops the test on a wrong count, so the loop below reads no more positions than the
        // decoder has stored.
        ASSERT_EQ(decoder->cueCount, static_cast<int32_t>(c.markers.size()));
        for (size_t i = 0; i < c.markers.size(); ++i) {
            EXPECT_EQ(decoder->cuePositions[i], c.markers[i]);
        }
    }
}

TEST_F(AudioDecoderTest, PCMBlocksEndAndRewind) {
    FileStream file(SoundWriteWavePCM(Ramp(1000, 2)));
    ASSERT_NE(Open(file), nullptr);
    EXPECT_EQ(decoder->length, 1000);
    EXPECT_EQ(decoder->blockSize, 512);
    // 1000 frames come as a full block of 512 and a rest of 488. The end flag arrives together
    // with the last frames, not with an empty block after them. It starts as true here so that the
    // false below must have been written by Decode.
    int32_t frames = 0;
    bool end = true;
    const int16_t* block = decoder->Decode(&frames, &end);
    EXPECT_EQ(frames, 512);
    EXPECT_FALSE(end);
    EXPECT_EQ(block[511], 511);
    // Output is planar: the second channel starts blockSize samples into the buffer, so frame 10
    // of the right channel is at 512 + 10 and holds -10.
    EXPECT_EQ(block[512 + 10], -10) << "the right channel's plane";
    block = decoder->Decode(&frames, &end);
    EXPECT_EQ(frames, 488);
    EXPECT_TRUE(end);
    EXPECT_EQ(block[487], 999);
    // With rewindAtEnd set, the block that reaches the end still holds just the 100 frames left
    // after 900. The end is not reported, and the next call starts at frame 0 rather than the wrap
    // being filled into the same block.
    decoder->rewindAtEnd = true;
    decoder->Seek(900);
    block = decoder->Decode(&frames, &end);
    EXPECT_EQ(frames, 100);
    EXPECT_FALSE(end) << "rewound";
    block = decoder->Decode(&frames, &end);
    EXPECT_EQ(frames, 512);
    EXPECT_EQ(block[0], 0) << "again from frame 0";
    // PCM can seek to any frame, so the frame returned is the one asked for. The ADPCM decoder
    // returns the start of a block instead, and callers have to use the returned position.
    EXPECT_EQ(decoder->Seek(700), 700);
    block = decoder->Decode(&frames, &end);
    EXPECT_EQ(block[0], 700);
}

TEST_F(AudioDecoderTest, AnOddChunkIsSkippedWithItsPad) {
    SoundWave wave = Ramp(10, 1);
    // RIFF chunks start at even offsets, so 3 data bytes are followed by one pad byte that the
    // chunk size does not count. A reader that steps over 3 bytes only would look for the next
    // chunk header one byte early.
    wave.extraChunks.push_back(SoundExtraChunk{"junk", {1, 2, 3}});
    FileStream file(SoundWriteWavePCM(wave));
    ASSERT_NE(Open(file), nullptr);
    int32_t frames = 0;
    bool end = false;
    const int16_t* block = decoder->Decode(&frames, &end);
    ASSERT_EQ(frames, 10);
    EXPECT_EQ(block[9], 9);
}

TEST_F(AudioDecoderTest, SmallChunksDecodeAsOneAndANonSeekableStreamMayNotSeekBack) {
    SoundWave wave = Ramp(700, 2);
    wave.cues = {{1, 100, "loop"}, {2, 600, "loop"}, {3, 50, "hit"}};
    const std::vector<uint8_t> bytes = SoundWriteWavePCM(wave);
    // A chunk header has 8 bytes, so with refills of at most 7 no header arrives in one piece.
    // Limits that divide 2 or 4 unevenly also split samples and size fields across refills.
    for (int32_t limit = 1; limit <= 7; ++limit) {
        FileStream file(bytes, limit);
        ASSERT_NE(Open(file), nullptr) << limit;
        EXPECT_EQ(decoder->loopStart, 100);
        EXPECT_EQ(decoder->cueCount, 1);
        int32_t frames = 0;
        bool end = false;
        const int16_t* block = decoder->Decode(&frames, &end);
        ASSERT_EQ(frames, 512) << limit;
        EXPECT_EQ(block[300], 300);
        EXPECT_EQ(block[512 + 300], -300);
    }
    FileStream whole(bytes, 0, false);
    EXPECT_NE(Open(whole), nullptr) << "one chunk: every seek stays inside it";
    // Same bytes as above, only the refill size differs. A stream that is not seekable can move
    // back within the bytes it currently holds: that is the whole file in the first case and at
    // most 5 bytes here.
    FileStream pieces(bytes, 5, false);
    EXPECT_EQ(Open(pieces), nullptr) << "the chunk walk cannot go back";
}

TEST_F(AudioDecoderTest, ADPCMBlocksAndTheLastFragment) {
    // 1000 bytes at a block align of 256 make three full blocks and a fragment of 232. A mono
    // block has a 7-byte header that carries two samples, then two samples per byte: 2 + 2 x 249 =
    // 500 for a full block and 2 + 2 x 225 = 452 for the fragment, 1952 in all.
    std::vector<uint8_t> data(1000, 0x11);
    for (size_t at : {0u, 256u, 512u, 768u}) {
        data[at] = 0;  // predictor 0
        // The low byte of the block's 16-bit delta, with the high byte zeroed below: a start delta
        // of 16.
        data[at + 1] = 16;
        data[at + 2] = 0;
    }
    FileStream file(AdpcmFile(256, 500, data));
    ASSERT_NE(Open(file), nullptr);
    EXPECT_EQ(decoder->length, 1952);
    int32_t frames = 0;
    bool end = false;
    for (int i = 0; i < 3; ++i) {
        decoder->Decode(&frames, &end);
        EXPECT_EQ(frames, 500);
        EXPECT_FALSE(end);
    }
    decoder->Decode(&frames, &end);
    EXPECT_EQ(frames, 452);
    EXPECT_TRUE(end);
    // Blocks can only be decoded from their header, so a seek goes back to the start of the block
    // that holds the frame: 1234 / 500 is block 2, which starts at 1000. The caller has to skip
    // the remaining 234 frames if it needs the exact one.
    EXPECT_EQ(decoder->Seek(1234), 1000);
    decoder->Decode(&frames, &end);
    EXPECT_EQ(frames, 500) << "block 2 again";
    EXPECT_FALSE(end);
    decoder->Decode(&frames, &end);
    EXPECT_EQ(frames, 452);

    // One full block and 5 bytes more, fewer than the 7 of a header. The rest yields no frames,
    // but the end must still be reported, or a loop that decodes until the end would never finish.
    std::vector<uint8_t> shortTail(256 + 5, 0);
    shortTail[1] = 16;
    FileStream tail(AdpcmFile(256, 500, shortTail));
    ASSERT_NE(Open(tail), nullptr);
    decoder->Decode(&frames, &end);
    EXPECT_EQ(frames, 500);
    decoder->Decode(&frames, &end);
    EXPECT_EQ(frames, 0) << "a fragment shorter than the header";
    EXPECT_TRUE(end);
}

TEST_F(AudioDecoderTest, ABlockAlignBeyondTheSamplesPerBlockIsRefused) {
    // A block of 256 bytes decodes to 2 + 2 x 249 = 500 samples. A header that promises 499 would
    // let a block write one sample more than the decoder is told to expect, so the file is refused
    // on opening.
    FileStream file(AdpcmFile(256, 499, std::vector<uint8_t>(512, 0)));
    EXPECT_EQ(Open(file), nullptr);
    FileStream fits(AdpcmFile(256, 500, std::vector<uint8_t>(512, 0)));
    EXPECT_NE(Open(fits), nullptr);
}

TEST_F(AudioDecoderTest, APredictorBeyondTheSevenPairsRefusesItsBlockOnly) {
    std::vector<uint8_t> data(512, 0);
    // Valid predictors are 0 to 6. The first block is refused, the second is well formed. The call
    // for the bad block gives 0 frames with end false, so callers must stop on the flag and not on
    // an empty block.
    data[0] = 7;
    data[256 + 1] = 16;
    FileStream file(AdpcmFile(256, 500, data));
    ASSERT_NE(Open(file), nullptr);
    int32_t frames = -1;
    bool end = true;
    decoder->Decode(&frames, &end);
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(end);
    decoder->Decode(&frames, &end);
    EXPECT_EQ(frames, 500) << "decoding goes on";
}

TEST_F(AudioDecoderTest, ADPCMNibblesDeltasAndClamping) {
    struct Case {
        int32_t predictor;
        int16_t delta;
        int16_t sample1;
        int16_t sample2;
        uint8_t byte;
        int16_t first;   // frame 2
        int16_t second;  // frame 3
    };
    // The high nibble is decoded first. In the first case it is 8, read as -8: 0 - 8 x 16 = -128.
    // The delta then becomes 768 x 16 / 256 = 48, and the low nibble gives -128 + 7 x 48 = 208.
    // Predictor 1 extrapolates as 2 x sample1 - sample2, so 32767 after 0 aims at 65534 and is
    // held at 32767; the last case mirrors it.
    const Case cases[] = {
        {0, 16, 0, 0, 0x87, -128, -128 + 7 * 48},   // nibble 8 is -8; 7 is 7; delta 16 → 48
        {0, 16, 100, 0, 0x00, 100, 100},            // 230 x 16 / 256 = 14, held at 16
        {1, 100, 32767, 0, 0x77, 32767, 32767},     // an overshoot clamps
        {1, 100, -32768, 0, 0x88, -32768, -32768},
    };
    FileStream file(AdpcmFile(256, 500, std::vector<uint8_t>(256, 0)));
    ASSERT_NE(Open(file), nullptr);
    // The file is opened only to get a decoder object, and its data is never decoded. The cast
    // holds because a file with format tag 2 is taken by the "MS-ADPCM" decoder.
    auto& adpcm = static_cast<qvAudioDecoderADPCM&>(*decoder);
    for (const Case& c : cases) {
        // The smallest useful mono block: predictor, delta, sample1, sample2, each 16-bit value
        // low byte first, and one byte of two nibbles. It gives 4 frames, and sample2 comes out
        // first because it is the older of the two.
        uint8_t block[8] = {static_cast<uint8_t>(c.predictor),
                            static_cast<uint8_t>(c.delta), static_cast<uint8_t>(c.delta >> 8),
                            static_cast<uint8_t>(c.sample1), static_cast<uint8_t>(c.sample1 >> 8),
                            static_cast<uint8_t>(c.sample2), static_cast<uint8_t>(c.sample2 >> 8), c.byte};
        int16_t out[4] = {};
        ASSERT_TRUE(adpcm.DecodeChannel(block, 8, 0, out));
        EXPECT_EQ(out[0], c.sample2);
        EXPECT_EQ(out[1], c.sample1);
        EXPECT_EQ(out[2], c.first) << c.predictor << " " << int(c.byte);
        EXPECT_EQ(out[3], c.second) << c.predictor << " " << int(c.byte);
    }
}

// Our encoder's files decode back within the format's quantisation error.
TEST_F(AudioDecoderTest, TheEncoderRoundTrips) {
    for (int32_t channels : {1, 2}) {
        std::vector<double> signal = SoundHarmonics(440.0, {{1.0, 1.0}, {2.0, 0.5}, {3.0, 0.25}}, 0.5, 12000.0, 22050);
        SoundWave wave = SoundMakeWave(signal, channels, 22050);
        // The block grows with the channel count, so each channel has the same share of a block in
        // both runs.
        FileStream file(SoundWriteWaveADPCM(wave, 512 * channels));
        ASSERT_NE(Open(file), nullptr);
        std::vector<int16_t> decoded;
        bool end = false;
        while (!end) {
            int32_t frames = 0;
            const int16_t* block = decoder->Decode(&frames, &end);
            for (int32_t k = 0; k < frames; ++k) {
                // Takes the first plane only, which is compared with channel 0 of the interleaved
                // source below.
                decoded.push_back(block[k]);
            }
        }
        // The decoded length may exceed the signal, because the last block can carry padding. The
        // comparison covers the signal's own frames.
        ASSERT_GE(decoded.size(), static_cast<size_t>(wave.Frames()));
        double error = 0.0;
        double power = 0.0;
        for (int32_t k = 0; k < wave.Frames(); ++k) {
            const double s = wave.samples[static_cast<size_t>(k * channels)];
            error += (decoded[static_cast<size_t>(k)] - s) * (decoded[static_cast<size_t>(k)] - s);
            power += s * s;
        }
        EXPECT_LT(error / power, 0.01) << channels << " channels: signal to error above 20 dB";
    }
}

TEST(AudioFadeRampTest, RampsAtZeroOneAndTwoSecondsAndAFadeOfZero) {
    qvAudioFadeRamp ramp;
    EXPECT_FLOAT_EQ(ramp.GetLevel(5.0f), 1.0f);
    ramp.FadeIn(2.0f, 10.0f);
    EXPECT_FLOAT_EQ(ramp.GetLevel(10.0f), 0.0f);
    EXPECT_FLOAT_EQ(ramp.GetLevel(11.0f), 0.5f);
    EXPECT_FLOAT_EQ(ramp.GetLevel(12.0f), 1.0f);
    // The ramp goes idle lazily: GetLevel at exactly the end, 10 + 2 = 12, returns 1 but leaves
    // the kind as it was, and the first call past the end resets it. GetLevel thus changes state
    // and is more than a query.
    EXPECT_EQ(ramp.kind, kAudioFadeIn);
    EXPECT_FLOAT_EQ(ramp.GetLevel(12.5f), 1.0f);
    EXPECT_EQ(ramp.kind, kAudioFadeNone) << "idle after its end";
    ramp.FadeOut(2.0f, 20.0f);
    EXPECT_FLOAT_EQ(ramp.GetLevel(21.0f), 0.5f);
    // The fade out is at 0.5 when the new fade begins, so the ramp climbs from there and not from
    // 0, which would be heard as a jump. Half of its second later it is halfway from 0.5 to 1, at
    // 0.75.
    ramp.FadeIn(1.0f, 21.0f);  // from where the fade out stands
    EXPECT_FLOAT_EQ(ramp.GetLevel(21.5f), 0.75f);
    // A fade out of no length leaves the ramp idle at level 1, not at 0. Silence has to come from
    // stopping the sound itself.
    ramp.FadeOut(0.0f, 22.0f);
    EXPECT_EQ(ramp.kind, kAudioFadeNone);
    EXPECT_FLOAT_EQ(ramp.GetLevel(22.0f), 1.0f);
}

TEST(AudioByteStreamTest, SeeksStayInTheChunkOrNeedASeekableStream) {
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    FileStream file(bytes, 10, false);
    uint8_t out[30];
    int32_t got = 0;
    // Each byte holds its own index, so a value read shows the position. 25 bytes run through the
    // chunks 0-9 and 10-19 into 20-29, which is then the current one. Going back 3 gives 22, still
    // inside it.
    file.stream.Read(out, 25, &got);
    EXPECT_EQ(got, 25);
    EXPECT_EQ(out[24], 24);
    EXPECT_TRUE(file.stream.Seek(-3, 1)) << "inside the current chunk";
    EXPECT_FALSE(file.stream.Seek(0, 0)) << "outside it, not seekable";
    EXPECT_FALSE(file.stream.Seek(0, 2)) << "no such origin";
    // The two refused seeks must leave the position alone, so reading goes on at 22.
    file.stream.Read(out, 30, &got);
    EXPECT_EQ(out[0], 22);
    FileStream seekable(bytes, 10, true);
    EXPECT_TRUE(seekable.stream.Seek(95, 0));
    seekable.stream.Read(out, 30, &got);
    EXPECT_EQ(got, 5) << "the data ends";
    EXPECT_EQ(out[4], 99);
    // Seeking past the end succeeds and the lack of data shows up only in the next Read, which
    // reports 0 bytes. A caller cannot use the result of Seek to check a position against the
    // length.
    EXPECT_TRUE(seekable.stream.Seek(500, 0)) << "past the end: an empty chunk";
    seekable.stream.Read(out, 1, &got);
    EXPECT_EQ(got, 0);
}

}  // namespace

namespace {

TEST(AudioSampleEntryTest, TheSoundFileIsFoundInEitherFormOfBuffers) {
    const std::vector<uint8_t> sound = SoundWriteWavePCM(Ramp(50, 1));
    // Buffers may be written as an array or as a single object, and the search has to reach the
    // same bytes through both.
    for (bool asArray : {true, false}) {
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(SoundWriteSampleEntry(sound, asArray, &image, &error)) << error;
        const uint8_t* data = nullptr;
        uint32_t bytes = 0;
        ASSERT_TRUE(qvAudioFindSampleData(image.data(), image.size(), &data, &bytes)) << asArray;
        // Must be an ASSERT: memcmp below compares bytes many bytes of both buffers, so a wrong
        // size would read beyond one of them.
        ASSERT_EQ(bytes, sound.size());
        EXPECT_EQ(memcmp(data, sound.data(), bytes), 0);
    }
}

TEST(AudioSampleEntryTest, DocumentsWithoutTheSoundFileGiveNone) {
    struct Case {
        const char* what;
        std::vector<uint8_t> (*make)();
    };
    // Each document departs at another step of the path to the sound: no Buffers, Buffers without
    // an element, Data with elements of the wrong type, Data that is a value and not an array, and
    // bytes that cannot be parsed.
    const Case cases[] = {
        {"no Buffers", [] {
             XMBWriter w;
             const auto root = w.Root("Sample");
             w.Object(root, "Other");
             std::vector<uint8_t> image;
             w.Write(image, false);
             return image;
         }},
        {"an empty Buffers array", [] {
             XMBWriter w;
             const auto root = w.Root("Sample");
             w.Array(root, "Buffers", XMB_OBJECT);
             std::vector<uint8_t> image;
             w.Write(image, false);
             return image;
         }},
        {"Data of floats", [] {
             XMBWriter w;
             const auto root = w.Root("Sample");
             const auto buffers = w.Object(root, "Buffers");
             const auto data = w.Array(buffers, "Data", XMB_FLOAT);
             w.Real(data, "", XMB_FLOAT, 1.0);
             std::vector<uint8_t> image;
             w.Write(image, false);
             return image;
         }},
        {"Data a single byte value", [] {
             XMBWriter w;
             const auto root = w.Root("Sample");
             const auto buffers = w.Object(root, "Buffers");
             w.Int(buffers, "Data", XMB_UINT8, 7);
             std::vector<uint8_t> image;
             w.Write(image, false);
             return image;
         }},
        {"not a document", [] { return std::vector<uint8_t>(40, 0x33); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = c.make();
        // An empty image would mean that the writer had failed, and the search would then give
        // false for the wrong reason.
        ASSERT_FALSE(image.empty()) << c.what;
        const uint8_t* data = nullptr;
        uint32_t bytes = 0;
        EXPECT_FALSE(qvAudioFindSampleData(image.data(), image.size(), &data, &bytes)) << c.what;
        EXPECT_EQ(data, nullptr) << c.what;
    }
}

}  // namespace

TEST_F(AudioDecoderTest, AStreamReopenedOverAUsedSourceReadsFromItsStart) {
    const std::vector<uint8_t> bytes = SoundWriteWavePCM(Ramp(100, 1));
    // 0 hands over the whole file in one refill, so the used source has nothing left to give; with
    // 5 it stops somewhere in the file. Both have to be brought back to the start.
    for (int32_t limit : {0, 5}) {
        FileStream file(bytes, limit);
        ASSERT_NE(Open(file), nullptr) << limit;
        Close();
        // The callback now stands past the header; a fresh open of a seekable stream starts at 0.
        file.stream.Open(qvAudioMemoryStreamRefill, &file.source, true);
        uint8_t head[4] = {};
        int32_t got = 0;
        file.stream.Read(head, 4, &got);
        ASSERT_EQ(got, 4) << limit;
        EXPECT_EQ(memcmp(head, "RIFF", 4), 0) << limit;
        // The stream now stands at byte 4, behind the tag just read, so the decoders have to go
        // back to the start on their own.
        EXPECT_NE(Open(file), nullptr) << limit;
    }
}
