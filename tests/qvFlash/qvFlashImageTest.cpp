// The image: header check, the validating walk and the sizes a movie needs.

#include <cstring>

#include "FlashTestHost.h"

namespace {

// An independent CRC-32 (reflected 0xEDB88320), so the checksum is not only checked against zlib.
uint32_t Crc32(const uint8_t* p, size_t n) {
    // The register starts with all bits set and is inverted at the end, as the common CRC-32
    // requires.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) {
            // 0 - (c & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial
            // is mixed in exactly when a 1 is shifted out, without a branch.
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
    }
    return ~c;
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian. The top byte is widened to unsigned first, because a plain byte is promoted
    // to int and 0x80 << 24 doesn't fit into one. The caller keeps at + 3 inside the vector.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// Counterpart of Get32: lowest byte first, overwriting in place, so the vector must already reach
// at + 3.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The checksum covers bytes 0 to 67 and is stored right behind them at 68. A header edit needs
// this call to get past the checksum test, while edits from 72 on don't.
void Reseal(std::vector<uint8_t>& b) { Put32(b, 68, Crc32(b.data(), 68)); }

// Offset of the first record of a kind after a given offset.
size_t FindRecord(const std::vector<uint8_t>& b, uint32_t kind, size_t from = 72) {
    // The chain starts with the root at 72, straight after the header. A record holds its kind at
    // +0 and the distance to the next one at +4.
    size_t at = 72;
    while (true) {
        // The root is passed over, so a search for a sprite finds a nested one. A record lying
        // exactly at "from" counts as found.
        if (at >= from && at != 72 && Get32(b, at) == kind) {
            return at;
        }
        // A distance of 0 ends the chain. The result is then 0, which can't be mistaken for a
        // record because offset 0 lies in the header.
        const uint32_t next = Get32(b, at + 4);
        if (!next) {
            return 0;
        }
        at += next;
    }
}

// The sprite has two frames and the root three, so this movie holds 5 ShowFrames, and its highest
// character id is 3.
const char* kThreeFramesAndSprite =
    "sprite 3\n frame\n frame\nend\nplace 1 3 name=s\nframe\nframe\nlabel last\nframe\n";

}  // namespace

TEST_F(FlashTest, WriterHeaderMatchesTheFormat) {
    const std::vector<uint8_t> b = Image(std::string(kMovieHead) + kThreeFramesAndSprite);
    ASSERT_GE(b.size(), 72u);
    EXPECT_EQ(0, memcmp(b.data(), "VMF\0", 4));
    EXPECT_EQ(2, b[5]);
    EXPECT_EQ(8, b[6] | (b[7] << 8));
    float w, h;
    const uint32_t wb = Get32(b, 48), hb = Get32(b, 56);
    // Copies the bits, since the size is stored as a float and a numeric conversion of the word
    // would give a different value.
    memcpy(&w, &wb, 4);
    memcpy(&h, &hb, 4);
    // Lengths are stored in twentieths of a pixel, so 320 becomes 6400.
    EXPECT_EQ(320.0f * 20, w);
    EXPECT_EQ(240.0f * 20, h);
    EXPECT_EQ(4, b[60] | (b[61] << 8));
    EXPECT_EQ(3, b[62] | (b[63] << 8));  // highest character id
    EXPECT_EQ(Crc32(b.data(), 68), Get32(b, 68));
    // The root's frame table: 3 frames, every offset 4-aligned and inside the image.
    EXPECT_EQ(3, b[72 + 12] | (b[72 + 13] << 8));
    for (int f = 1; f <= 3; ++f) {
        // The table starts 16 bytes into the root with 4 bytes an entry. Entry 0 is for the End,
        // so frame f is entry f, and offsets count from the root at 72, not from the start of the
        // image.
        const uint32_t o = Get32(b, 72 + 16 + 4 * f);
        EXPECT_EQ(0u, o % 4);
        EXPECT_LT(72 + o, b.size());
    }
    EXPECT_EQ(0u, Get32(b, 72 + Get32(b, 72 + 16)));  // offset 0 names the root's End
}

TEST_F(FlashTest, DamagedHeaderIsRefusedSilently) {
    const std::vector<uint8_t> good = Image(std::string(kMovieHead) + kThreeFramesAndSprite);
    for (size_t at : {0u, 3u, 5u, 6u, 48u, 62u, 66u, 67u}) {
        std::vector<uint8_t> b = good;
        // Flips one bit and leaves the checksum as it was. Even a changed version byte must stay
        // silent here; the version message in the next test appears because that header is
        // resealed.
        b[at] ^= 0x10;
        log.Clear();
        EXPECT_NE(kFlashImageOk, qvFlashCheckImage(b.data(), b.size(), nullptr)) << at;
        EXPECT_TRUE(log.lines.empty()) << at;
    }
}

TEST_F(FlashTest, OtherVersionLogsThreeLines) {
    std::vector<uint8_t> b = Image(std::string(kMovieHead) + kThreeFramesAndSprite);
    b[6] = 9;
    // Without a matching checksum the header would be refused before its version is reported.
    Reseal(b);
    EXPECT_EQ(kFlashImageBadVersion, qvFlashCheckImage(b.data(), b.size(), nullptr));
    ASSERT_EQ(3u, log.lines.size());
    EXPECT_EQ("The qvFlash player lib does not handle this version of resource files.\n", log.lines[0].text);
    EXPECT_EQ("This library handles version 2.8\n", log.lines[1].text);
    EXPECT_EQ("This resource has version:   2.9\n", log.lines[2].text);
    for (const auto& l : log.lines) {
        EXPECT_EQ(QV_LOG_INFO, l.level);
    }
}

TEST_F(FlashTest, LoadLogsTheShowFrameCount) {
    struct Case {
        const char* body;
        // The count includes the frames inside sprites: 2 + 3 = 5 for the first movie.
        const char* line;
    } cases[] = {
        {kThreeFramesAndSprite, "Flash player parsed 5 frames.\n"},
        {"", "Flash player parsed 0 frames.\n"},
    };
    for (const Case& c : cases) {
        log.Clear();
        ASSERT_NE(nullptr, Load(std::string(kMovieHead) + c.body, false)) << c.body;
        EXPECT_TRUE(log.Contains(c.line)) << c.body;
    }
}

TEST_F(FlashTest, MemorySizeIsExactlyWhatLoadingTakes) {
    const std::vector<uint8_t> image = Image(std::string(kMovieHead) + "entries 7\nclips 3\n" + kThreeFramesAndSprite);
    const qvFlashSettings& s = qvFlashGetLibrary().settings;
    const size_t arena = qvFlashGetMemorySize(s, image.data(), image.size());
    ASSERT_GT(arena, 0u);
    // Tries the exact size and then one byte less, which must fail. Together they show that the
    // reported size is neither too small nor too large.
    for (const size_t missing : {size_t{0}, size_t{1}}) {
        // The player gets a writable image, and binding a texture writes into it, so each pass
        // loads its own copy.
        std::vector<uint8_t> copy = image;
        // The block holds the handle word, the player object and the arena. qvFlashGetMemorySize
        // reports the arena alone, so a caller adds the other two.
        const size_t size = kFlashHandleWordSize + qvFlashGetPlayerObjectSize() + arena - missing;
        // Whole 64-bit words keep the block aligned, and the extra word covers the remainder of
        // the division. The words start at 0, which the checks on block[0] rely on.
        std::vector<uint64_t> block(size / 8 + 1);
        qvFlashHandle h = qvFlashCreatePlayer(qvFlashGetLibrary(), block.data(), size, copy.data(), copy.size(), "m");
        EXPECT_EQ(missing == 0, h != nullptr) << missing;
        // The handle word is the first word of the block. It stays 0 when creation fails and goes
        // back to 0 when the player is destroyed.
        EXPECT_EQ(missing == 0, block[0] != 0);
        if (h) {
            qvFlashDestroyPlayer(h);
            EXPECT_EQ(0u, block[0]);
        }
    }
    // More clips need more room.
    const std::vector<uint8_t> more = Image(std::string(kMovieHead) + "entries 7\nclips 4\n" + kThreeFramesAndSprite);
    EXPECT_GT(qvFlashGetMemorySize(s, more.data(), more.size()), arena);
}

// Each damage keeps the header sound: the walk refuses it with a logged error and nothing is kept.
TEST_F(FlashTest, HostileStructureIsRefusedWithAnError) {
    const std::string source = std::string(kMovieHead) +
                               "sprite 3\n frame\n frame\nend\nplace 1 3 name=s x=1\nlabel go\n"
                               "actions\n push \"a\" 1\n setvar\nend\nframe\nremove 1\nframe\n";
    const std::vector<uint8_t> good = Image(source);
    const size_t sprite = FindRecord(good, 39);
    const size_t place = FindRecord(good, 26);
    const size_t label = FindRecord(good, 43);
    const size_t action = FindRecord(good, 12);
    // The sprite has an End of its own, so the search starts at the actions to reach the root's.
    const size_t end = FindRecord(good, 0, action);
    ASSERT_TRUE(sprite && place && label && action && end);
    struct Damage {
        const char* what;
        // Edits a copy of the sound image at the given record. All the damages lie at 72 or
        // beyond, outside the checksummed bytes, so no Reseal is needed and the refusal must come
        // from the walk.
        void (*apply)(std::vector<uint8_t>&, size_t);
        size_t at;
    } damages[] = {
        {"next offset past the image", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 4, 0x10000); }, place},
        {"unaligned next offset", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 4, Get32(b, at + 4) + 2); }, place},
        {"next offset under a header", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 4, 4); }, place},
        {"root frame count beyond its table", [](std::vector<uint8_t>& b, size_t) { b[72 + 12] = 200; }, 0},
        {"sprite frame offset beyond its sprite", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 20, 0x400); }, sprite},
        {"sprite ending outside its parent", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 16, 0x1000); }, sprite},
        {"place flags asking for absent fields", [](std::vector<uint8_t>& b, size_t at) { b[at + 10] |= 0x08 | 0x10 | 0x40; b[at + 11] |= 0x01; }, place},
        {"unterminated place name", [](std::vector<uint8_t>& b, size_t at) { for (size_t i = at + 12; i < at + Get32(b, at + 4); ++i) if (!b[i]) b[i] = 'x'; }, place},
        {"unterminated label", [](std::vector<uint8_t>& b, size_t at) { for (size_t i = at + 8; i < at + Get32(b, at + 4); ++i) b[i] = 'x'; }, label},
        {"action stream without its end", [](std::vector<uint8_t>& b, size_t at) { for (size_t i = at + 8; i < at + Get32(b, at + 4); ++i) b[i] = 0x96; }, action},
        {"binding count beyond the End", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 12, 0x08000000); }, end},
        {"chain cut before the End", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 4, 0); }, place},
    };
    for (const Damage& d : damages) {
        // A fresh copy each time, so that a refusal is due to this one damage and not to an
        // earlier one.
        std::vector<uint8_t> b = good;
        d.apply(b, d.at);
        log.Clear();
        EXPECT_EQ(kFlashImageBadStructure, qvFlashCheckImage(b.data(), b.size(), nullptr)) << d.what;
        // Counted before the next two calls, which are given the same damaged image and could log
        // again.
        EXPECT_EQ(1, log.CountAtLevel(QV_LOG_ERROR)) << d.what;
        // Size 0 means the image can't be loaded. It is a failure value, not an amount to
        // allocate.
        EXPECT_EQ(0u, qvFlashGetMemorySize(qvFlashGetLibrary().settings, b.data(), b.size())) << d.what;
        std::vector<uint64_t> block(4096);
        EXPECT_EQ(nullptr, qvFlashCreatePlayer(qvFlashGetLibrary(), block.data(), block.size() * 8, b.data(), b.size(), "bad"))
            << d.what;
        EXPECT_EQ(0u, block[0]);
    }
    // The undamaged image passes, so the refusals above come from the damages and not from the
    // source movie.
    EXPECT_EQ(kFlashImageOk, qvFlashCheckImage(good.data(), good.size(), nullptr));
}

TEST_F(FlashTest, PlaceWithOnlyTranslateStoresOnlyThePair) {
    const std::vector<uint8_t> b = Image(std::string(kMovieHead) + "sprite 2\nframe\nend\nplace 3 2 x=5 y=-2 clipdepth=9 name=n\nframe\n");
    const size_t place = FindRecord(b, 26);
    ASSERT_NE(0u, place);
    const uint16_t flags = b[place + 10] | (b[place + 11] << 8);
    // Compares the whole flag word, so a flag for a field that the place line didn't give fails as
    // well.
    EXPECT_EQ(0x02 | 0x04 | 0x200 | 0x40 | 0x20, flags);
    // depth, flags, id at +12, aligned to +16: translate x and y only, then clip depth, then the name.
    float x, y;
    const uint32_t xb = Get32(b, place + 16), yb = Get32(b, place + 20);
    memcpy(&x, &xb, 4);
    memcpy(&y, &yb, 4);
    // In twentieths of a pixel: 5 * 20 = 100 and -2 * 20 = -40.
    EXPECT_EQ(100.0f, x);
    EXPECT_EQ(-40.0f, y);
    // The two floats fill +16 to +23, so the clip depth follows at +24. It takes two bytes, and
    // the name comes straight after at +26 without padding.
    EXPECT_EQ(9, b[place + 24] | (b[place + 25] << 8));
    EXPECT_STREQ("n", reinterpret_cast<const char*>(&b[place + 26]));
}

TEST_F(FlashTest, ShortImagesAreRefusedWithAnError) {
    const std::vector<uint8_t> good = Image(std::string(kMovieHead) + "frame\n");
    // The data is sound and just the stated length is short. 71 is one byte less than the header
    // including its checksum.
    for (const size_t size : {size_t{0}, size_t{3}, size_t{40}, size_t{71}}) {
        log.Clear();
        EXPECT_NE(kFlashImageOk, qvFlashCheckImage(good.data(), size, nullptr)) << size;
        // Fewer than 4 bytes can't even hold the signature and are refused without a message. From
        // 4 on, a cut image logs one error.
        EXPECT_EQ(size >= 4 ? 1 : 0, log.CountAtLevel(QV_LOG_ERROR)) << size;
    }
}

// Bitmaps: id 7 (kind 20) and a keyed one, id 8 (kind 64), whose key is 01 02 03 then zeros.
TEST_F(FlashTest, TexturesBindToBitmapsByIdKeyAndTable) {
    // The id's 4 bytes and 28 zero bytes follow the 8-byte record header, so the record ends at
    // +40 and the texture word at +36 is its last. The keyed record adds its 32-byte key behind
    // that.
    const std::string lossless = "07000000" + std::string(56, '0');
    const std::string keyed = "08000000" + std::string(56, '0') + "010203" + std::string(58, '0');
    std::string source = std::string(kMovieHead) + "record 20 " + lossless + "\nrecord 64 " + keyed + "\nframe\n";
    // Built by hand and not through Load, because the binding table has to be in the image before
    // the player is created.
    auto m = std::make_unique<Movie>();
    m->image = Image(source);
    // One binding-table entry for id 7 under key 0xAB with its six words.
    const size_t end = FindRecord(m->image, 0, FindRecord(m->image, 64));
    ASSERT_NE(0u, end);
    // The End keeps the number of table entries at +12, and the table follows it at the end of the
    // image. An entry is 32 bytes: the id, the key and six words.
    Put32(m->image, end + 12, 1);
    const size_t entry = m->image.size();
    m->image.resize(entry + 32, 0);
    Put32(m->image, entry, 7);
    Put32(m->image, entry + 4, 0xAB);
    for (int i = 0; i < 6; ++i) {
        Put32(m->image, entry + 8 + 4 * i, 100 + i);
    }
    const size_t size = kFlashHandleWordSize + qvFlashGetPlayerObjectSize() +
                        qvFlashGetMemorySize(qvFlashGetLibrary().settings, m->image.data(), m->image.size());
    m->block.assign(size / 8 + 1, 0);
    qvFlashHandle h = qvFlashCreatePlayer(qvFlashGetLibrary(), m->block.data(), size, m->image.data(), m->image.size(), "b");
    m->handle = h;
    // Stays valid after the move below: the Movie lives on the heap, and only the pointer to it
    // changes hands.
    std::vector<uint8_t>& b = m->image;
    movies.push_back(std::move(m));
    ASSERT_NE(nullptr, h);
    const size_t bitmap = FindRecord(b, 20), keyedAt = FindRecord(b, 64);

    qvFlashBindBitmap(h, 7, 0x1234, false);
    EXPECT_EQ(0x1234u, Get32(b, bitmap + 36));
    qvFlashBindBitmap(h, 8, 0x9999, false);  // another kind: nothing
    EXPECT_EQ(0u, Get32(b, keyedAt + 36));
    qvFlashBindBitmap(h, 4000, 0x9999, true);  // beyond the dictionary: nothing

    qvFlashBindTexture(*h, 0xAB, 0x77);
    EXPECT_EQ(0x77u, Get32(b, bitmap + 36));
    for (int i = 0; i < 6; ++i) {
        // A binding by key also copies the entry's six words into the bitmap at +12 to +35,
        // directly in front of the texture word.
        EXPECT_EQ(100u + i, Get32(b, bitmap + 12 + 4 * i));
    }
    qvFlashBindTexture(*h, 0xAB, 0x88);  // the slot was emptied by the first binding
    EXPECT_EQ(0x77u, Get32(b, bitmap + 36));

    uint8_t key[32];
    qvFlashParseKey("0102zz", key);
    EXPECT_EQ(1, key[0]);
    EXPECT_EQ(2, key[1]);
    EXPECT_EQ(0, key[2]);  // not hexadecimal: 0
    // The record's key is three bytes and then zeros, and the array was never cleared. The match
    // below therefore needs the parser to fill the rest of the 32 bytes with zeros after a short
    // text.
    qvFlashParseKey("010203", key);
    qvFlashBindKeyedBitmap(*h, key, 0x55);
    EXPECT_EQ(0x55u, Get32(b, keyedAt + 36));

    // The font image's first record receives the font texture.
    std::vector<uint8_t> font = Image(std::string(kMovieHead) + "record 10 " + std::string(80, '0') + "\nframe\n");
    qvFlashAttachFontImage(h, font.data(), font.size(), 0x4242);
    // The texture is written into the font image itself, at the same +36 as in the movie's
    // bitmaps.
    EXPECT_EQ(0x4242u, Get32(font, FindRecord(font, 10) + 36));
    std::vector<uint8_t> shortFont = Image(std::string(kMovieHead) + "frame\n");
    // Cleared here so that the count below covers the second attachment alone.
    log.Clear();
    qvFlashAttachFontImage(h, shortFont.data(), shortFont.size(), 0x4242);
    EXPECT_EQ(1, log.CountAtLevel(QV_LOG_ERROR));  // a ShowFrame has no texture field
}
