// The database service on the sample database made by the tools: loading, languages, failures that
// leave every table empty, and the lookups (texts, cars, names, prices, colours, rims, brands,
// shops, packs, bots, kinds, time formats and the menu texts of the movies).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "DataTestSupport.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "qvFile/qvFile.h"
#include "qvRender/qvRender.h"

namespace {

// Builds a database folder with DatabaseWriter, loads it through GServiceDatabase and compares the
// lookups with literal values known from the sources. The service's questions about the player,
// the garage, the bots and the movies go to hooks that read the globals g_player and g_general, so
// a test steers the answers by changing those globals between calls. The banks have to be on disk
// before Init, Start or Reload, and the language has to be set before the load that should use it.
// Most tests use the sample sources under this folder; cases that need broken or resized tables
// edit a copy of them or use SmallDatabase.
const std::string kSampleFolder = (std::filesystem::path(MRV_SAMPLE_SOURCES) / "database").string();

// What the hooks answer on the player's behalf. The hook lambdas capture nothing, so this state
// has to be global, and SetUp assigns a fresh Player to keep one test's settings out of the next.
struct Player {
    std::string language = "us";
    bool hasLanguage = true;
    std::vector<int32_t> garage;
    std::vector<int32_t> botsInUse;
    // Handed to the bot draw unchanged, so a test picks the exact point of the weight range that
    // is drawn.
    float random = 0.0f;
    // Codes the service itself wrote back, in order. A test that assigns language directly leaves
    // no entry here, so the list shows just the service's own changes.
    std::vector<std::string> languageChanges;
};
Player g_player;

// Records what the service sends to a movie. Numbers the service asks for come from ints, while
// texts holds both what was set and which variables exist.
class FakeMovie : public GDatabaseMovie {
public:
    // An absent name answers false and leaves value as it was, so a movie without a variable such
    // as "db_hud" differs from one where it is 0.
    bool GetInt(const char* variable, int32_t& value) override {
        const auto found = ints.find(variable);
        if (found == ints.end()) {
            return false;
        }
        value = found->second;
        return true;
    }
    // A null text is stored as "(null)", because a std::string must not be built from a null
    // pointer and the marker shows up in a failed comparison.
    void SetText(const char* variable, const char* text) override { texts[variable] = text ? text : "(null)"; }
    // Existence depends on the key and not on the content, so a test can declare a variable by
    // storing an empty text under its name.
    bool HasVariable(const char* variable) override { return texts.count(variable) != 0; }
    void MarkVariable(const char* variable) override { marked.push_back(variable); }

    std::map<std::string, int32_t> ints;
    std::map<std::string, std::string> texts;
    std::vector<std::string> marked;
};
// Not owned. It points at a movie local to a test body, which is already destroyed when TearDown
// runs, so TearDown sets it back to null.
FakeMovie* g_general = nullptr;

// Keeps the last texture of each material slot and the last colour value. Reading a slot that was
// never set through textures[slot] gives an empty string, the same as a null texture.
class FakeCarModel : public GDatabaseCarModel {
public:
    void SetMaterialTexture(int32_t slot, const char* texture) override { textures[slot] = texture ? texture : ""; }
    void SetColourValue(uint64_t v) override { value = v; }
    std::map<int32_t, std::string> textures;
    uint64_t value = 0;
};

// Returns the full set by value, so a test can add or replace one hook and install the result
// without losing the others.
GDatabaseHooks PlayerHooks() {
    GDatabaseHooks hooks;
    // The pointer leads into g_player.language and is good only until that string is next
    // assigned.
    hooks.getLanguage = [] { return g_player.language.c_str(); };
    hooks.setLanguage = [](const char* code) {
        g_player.language = code;
        g_player.languageChanges.push_back(code);
    };
    hooks.hasLanguage = [] { return g_player.hasLanguage; };
    // Writes at most capacity ids and returns how many were written, not how many cars the garage
    // has, so a long garage cannot run past the caller's array.
    hooks.garageCars = [](int32_t* ids, int32_t capacity) {
        int32_t n = 0;
        for (int32_t id : g_player.garage) {
            if (n < capacity) {
                ids[n++] = id;
            }
        }
        return n;
    };
    hooks.isBotInUse = [](int32_t row) {
        return std::find(g_player.botsInUse.begin(), g_player.botsInUse.end(), row) != g_player.botsInUse.end();
    };
    hooks.nextAiRandom = [] { return g_player.random; };
    // Any name but "GENERAL" gives null, and so does "GENERAL" while no test has set g_general.
    // The service therefore also meets movies that are not loaded.
    hooks.findMovie = [](const char* name) -> GDatabaseMovie* {
        return std::string(name) == "GENERAL" ? g_general : nullptr;
    };
    return hooks;
}

// Adds the database service to the file service fixture. The db object is made with the fixture,
// before SetUp, but holds no tables until a test writes banks and calls Init.
class DatabaseTest : public FileServiceTest {
protected:
    void SetUp() override {
        // Has to come first: it sets the data root that Folder() is built from and empties the
        // test's folder.
        FileServiceTest::SetUp();
        g_player = Player{};
        GServiceDatabase::SetHooks(PlayerHooks());
        std::filesystem::create_directories(Folder());
    }
    void TearDown() override {
        // The teardown runs from the top layer down. The database is destroyed while the file
        // service still works, because the base TearDown ends that service and deletes the folder.
        GServiceDatabase::SetHooks(GDatabaseHooks{});
        g_general = nullptr;
        db.reset();
        FileServiceTest::TearDown();
    }

    // Computed on each call because the data root is known only after the base SetUp. The root
    // already ends in a slash, so none is added here.
    std::string Folder() { return DataRoot() + "DataBase"; }

    // Turns the sample sources into banks without loading them, which lets a test change the
    // language or the files before Init. A failed ASSERT leaves only this helper; the calling test
    // goes on with its next line.
    void WriteSample() {
        DatabaseWriter writer;
        std::string error;
        ASSERT_TRUE(LoadDatabaseSources(kSampleFolder, writer, nullptr, &error)) << error;
        ASSERT_TRUE(writer.WriteFolder(Folder(), &error)) << error;
    }
    // Loads the sample; the data root gets the vehicle banks of the cars 101, 102 and 201.
    void LoadSample() {
        WriteSample();
        for (const char* bank : {"forge_falcon", "forge_royale", "vega_strada"}) {
            // The four bytes of content are no real bank. The tests change which cars are offered
            // simply by writing or removing such a file.
            Write(DataRoot() + "Vehicules/" + bank + ".bnk", std::string("bank"));
        }
        // Two checks are needed: Init also returns true when a table is refused, as the failure
        // tests below show, and only IsLoaded tells whether the tables are usable.
        ASSERT_TRUE(db->Init(nullptr));
        ASSERT_TRUE(db->IsLoaded());
    }
    const uint8_t* Car(int32_t id) { return db->FindVehicle(id); }
    // The buffer has the size GetCarName expects, kDbCarNameSize, and is copied into the returned
    // string before it goes out of scope.
    std::string Name(int32_t id) {
        char buffer[kDbCarNameSize];
        db->GetCarName(id, buffer);
        return buffer;
    }
    // Expects no rows and no texts in any table. The text list is read through its pointer, so
    // GetTextList has to return a list even for an emptied table. Car 101 is one that the sample
    // does have.
    void ExpectEmpty() {
        for (int32_t i = 0; i < kDbTableCount; ++i) {
            EXPECT_EQ(db->GetItemCount(i), 0) << kDatabaseTables[i].name;
            EXPECT_EQ(db->GetTextList(i)->count, 0) << kDatabaseTables[i].name;
        }
        EXPECT_EQ(db->FindVehicle(101), nullptr);
    }

    std::unique_ptr<GServiceDatabase> db = std::make_unique<GServiceDatabase>();
};

// A small database of two tables, for the cases the sample does not show.
struct SmallDatabase {
    // Each row is name text, shown text, groups and reserved, so "1;11;1;0;" shows text 11 in
    // group 1. The groups value of row 2, 2147483649, is 0x80000001: group 1 with the top bit
    // already set in the source.
    std::string menus = "// MRV_Menus.db\n// Version: 1,0\n// Categories: 1\n// Fields: 4\n{MRV_Menus} 9001\n"
                        "{Name} h\n{Text} h\n{Groups} d\n{Reserved} d\n// items: 3\n"
                        "1;11;1;0;\n2;12;2147483649;0;\n3;13;1;0;\n";
    // Ids 1 to 3 are the names and 11 to 13 the shown texts of the three menu rows. Text 11 has
    // the section sign, C2 A7, right after a three-byte character; text 12 has C2 A8, which shares
    // only the first byte with it.
    std::string menuTexts = "// MRV_Menus.us\n// texts\n{a} 1 {b} 2 {c} 3\n"
                            "{\xE2\x82\xAC\xC2\xA7} 11\n{\xC2\xA8 no sign} 12\n{plain} 13\n";
    // Stops after the field lines on purpose: Write adds the item count and the rows. A test can
    // therefore append one more field line here and contradict the declared count of 8.
    std::string brands = "// MRV_Brands.db\n// Version: 1,0\n// Categories: 1\n// Fields: 8\n{MRV_Brands} 9007\n"
                         "{Id} x\n{Name} h\n{DisplayName} h\n{Logo} h\n{Country} d\n{Rank} d\n{Flags} d\n{Order} d\n";
    std::string brandTexts = "// MRV_Brands.us\n// texts\n{ONE} 1 {One} 2\n";
    int brandRows = 2;

    // Builds the two tables and their "us" texts from the current members, so a test edits the
    // members first and then writes. Writing again to the same folder is how the reload tests
    // replace the banks.
    void Write(const std::string& folder, const std::vector<std::pair<std::string, ByteBuffer>>& extra = {}) const {
        DatabaseWriter writer;
        std::string brandText = brands + "// items: " + std::to_string(brandRows) + "\n";
        for (int i = 0; i < brandRows; ++i) {
            // Ids run from 1 to brandRows, and all rows share the name text 1, "ONE". With 40 rows
            // the last brand has id 40 and can be checked by the same text.
            brandText += std::to_string(i + 1) + ";1;2;2;0;0;1;0;\n";
        }
        ASSERT_TRUE(writer.AddTable("MRV_Menus", menus));
        ASSERT_TRUE(writer.AddTable("MRV_Brands", brandText));
        ByteBuffer text;
        // The menu texts go through EncodeLanguageText while the brand texts below are added as
        // plain bytes, so one load has to read both forms.
        ASSERT_TRUE(EncodeLanguageText(menuTexts, true, text));
        ASSERT_TRUE(writer.AddLanguageText("us", "MRV_Menus", text));
        ASSERT_TRUE(writer.AddLanguageText("us", "MRV_Brands", ByteBuffer(brandTexts.begin(), brandTexts.end())));
        for (const auto& [name, data] : extra) {
            writer.AddRawTableEntry(name, data, kDbTableEntryKind, 19);
        }
        std::string error;
        ASSERT_TRUE(writer.WriteFolder(folder, &error)) << error;
    }
};

}  // namespace

// ---- loading ----

TEST_F(DatabaseTest, TheSampleLoadsEveryTableAndLogsIt) {
    // The capture has to exist before the load, since the opening messages are written during
    // Init.
    ScopedLogCapture log(dbGetLibrary());
    LoadSample();
    // The counts stand in the order of kDatabaseTables. A table added there needs its count at the
    // same place here; an entry left out at the end would be 0 and fail against a filled table.
    const int32_t expected[kDbTableCount] = {10, 12, 4, 6, 3, 40, 10, 4, 2, 16, 2, 2, 3, 1, 3, 15, 3, 3};
    for (int32_t i = 0; i < kDbTableCount; ++i) {
        EXPECT_EQ(db->GetItemCount(i), expected[i]) << kDatabaseTables[i].name;
        EXPECT_TRUE(log.channel.Contains(std::string("Opening ") + kDatabaseTables[i].name));
    }
    EXPECT_TRUE(log.channel.Contains("---- Init DataBase Manager:"));
    EXPECT_TRUE(log.channel.Contains(" ...OK"));
    EXPECT_TRUE(log.channel.Contains("\tDatabases loadings: Done"));
    EXPECT_FALSE(log.channel.Contains("Error"));
    EXPECT_EQ(log.channel.lines[0].library, "GameDB");
    EXPECT_STREQ(db->GetCachedText(2), "Loading...");
    EXPECT_EQ(db->GetCachedText(6), nullptr);
}

TEST_F(DatabaseTest, PlayerLanguageGbBecomesUsAndFrenchTextsComeFromUtf16) {
    WriteSample();
    g_player.language = "gb";
    ASSERT_TRUE(db->Init(nullptr));
    // Checks both that "us" was written back and that it happened once, since the vector is
    // compared as a whole.
    EXPECT_EQ(g_player.languageChanges, std::vector<std::string>({"us"}));
    EXPECT_STREQ(db->GetTableString(DB_MENUS, 57615810), "French");

    // This assignment only changes what the hook answers. The tables stay English until
    // SetLanguageIndex is called on the next line.
    g_player.language = "fr";
    EXPECT_TRUE(db->SetLanguageIndex(GServiceDatabase::LanguageIndex("fr")));
    // The literal is split because a hex escape takes as many hex digits as follow, and the "a" of
    // "ais" would otherwise become part of it.
    EXPECT_STREQ(db->GetTableString(DB_MENUS, 57615810), "Fran\xC3\xA7" "ais");
    EXPECT_STREQ(db->GetCarColorName(101, 0), "Rouge");
    EXPECT_TRUE(db->SetLanguageIndex(1));  // the recorded index: nothing to do
    EXPECT_TRUE(db->IsLoaded());
}

TEST_F(DatabaseTest, LanguageCodesAndNames) {
    EXPECT_EQ(GServiceDatabase::LanguageIndex("ko"), 6);
    EXPECT_STREQ(GServiceDatabase::LanguageCode(6), "ko");
    EXPECT_EQ(GServiceDatabase::LanguageIndex("gb"), 0);
    // A code outside the list gives index 0, and an index outside the list gives "us", so both
    // directions fall back to the same language.
    EXPECT_EQ(GServiceDatabase::LanguageIndex("nl"), 0);
    EXPECT_STREQ(GServiceDatabase::LanguageCode(0), "us");
    EXPECT_STREQ(GServiceDatabase::LanguageCode(42), "us");

    WriteSample();
    ASSERT_TRUE(db->Init(nullptr));
    EXPECT_TRUE(db->SetLanguageByName("Deutsch", nullptr));  // "us", the player's language: nothing to do
    g_player.language = "fr";
    // The same unknown name succeeded two lines above. The fallback is "us" both times, but now
    // the player has "fr", so the language really changes and the answer is false. "deutsch" in
    // small letters is found, so the case of the name matters.
    EXPECT_FALSE(db->SetLanguageByName("Deutsch", nullptr));  // not in the list: "us", reloaded, false
    EXPECT_TRUE(db->IsLoaded());
    EXPECT_TRUE(db->SetLanguageByName("deutsch", nullptr));
    // Without a name, the code in the second argument decides.
    EXPECT_TRUE(db->SetLanguageByName(nullptr, "fr"));
    g_player.hasLanguage = false;
    EXPECT_FALSE(db->SetLanguageByName("francais", nullptr));
}

TEST_F(DatabaseTest, MissingBanksLeaveEmptyTablesLoaded) {
    // "ko" is a language the service knows, at index 6, so it is not replaced by "us"; the sample
    // just has no bank for it.
    g_player.language = "ko";
    WriteSample();  // no DB_ko.bnk
    ASSERT_TRUE(db->Init(nullptr));
    // Absent banks are not an error: the service counts as loaded with empty tables. A bank that
    // is there but does not parse gives IsLoaded false instead.
    EXPECT_TRUE(db->IsLoaded());
    ExpectEmpty();
}

TEST_F(DatabaseTest, ATableThatDoesNotParseFailsTheWholeLoad) {
    SmallDatabase small;
    small.brands += "{Broken} d\n";  // one field more than declared: not a field line of this header
    small.Write(Folder());
    ScopedLogCapture log(dbGetLibrary());
    ASSERT_TRUE(db->Init(nullptr));
    EXPECT_FALSE(db->IsLoaded());
    EXPECT_TRUE(log.channel.Contains(" ...Error opening this file !!"));
    // The menus table of this database is well formed, yet it has to be empty as well: one refused
    // table leaves no other table filled.
    ExpectEmpty();

    // Start loads again once the banks are right.
    SmallDatabase good;
    good.Write(Folder());
    // No second Init is needed after a failed load; Start reads the folder again with the service
    // already initialised.
    db->Start();
    EXPECT_TRUE(db->IsLoaded());
    EXPECT_EQ(db->GetItemCount(DB_BRANDS), 2);
}

TEST_F(DatabaseTest, RowsWithBadValuesFailTheLoad) {
    SmallDatabase small;
    small.menus.replace(small.menus.find("3;13;"), 5, "3;99;");  // text 99 is not in the list
    small.Write(Folder());
    ASSERT_TRUE(db->Init(nullptr));
    EXPECT_FALSE(db->IsLoaded());
    ExpectEmpty();
}

TEST_F(DatabaseTest, ALinkErrorFailsTheLoadAndEmptiesTheTables) {
    // The sample with a car rim naming a rim row that does not exist.
    const std::string sources = base + "/sources";
    // The test edits a source file, so it works on a copy under its own folder and leaves the
    // sample for the other tests.
    std::filesystem::copy(kSampleFolder, sources, std::filesystem::copy_options::recursive);
    std::string rims;
    {
        // The inner block closes the stream before Write replaces the same file.
        std::ifstream in(sources + "/MRV_CarRims.db");
        rims.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Changes the second value of the first matching row from 2 to 7, which is why the log names
    // column 2. The writer accepts this source; the bad reference is found only when the service
    // links the tables.
    rims.replace(rims.find("1;2;"), 4, "1;7;");
    Write(sources + "/MRV_CarRims.db", rims);
    DatabaseWriter writer;
    std::string error;
    ASSERT_TRUE(LoadDatabaseSources(sources, writer, nullptr, &error)) << error;
    ASSERT_TRUE(writer.WriteFolder(Folder(), &error)) << error;
    ScopedLogCapture log(dbGetLibrary());
    ASSERT_TRUE(db->Init(nullptr));
    EXPECT_FALSE(db->IsLoaded());
    EXPECT_TRUE(log.channel.Contains("\t-->Bdd error on MRV_CarRims col 2 lig 2"));
    EXPECT_TRUE(log.channel.Contains("\t-->Error in Rims data DB"));
    ExpectEmpty();
}

// A bots table whose columns are not the ones the AI reads (name and driver type texts, the car row)
// is refused rather than read as whatever lies at those bytes.
TEST_F(DatabaseTest, ABotsTableOfOtherColumnsIsRefused) {
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    // Each case changes only the declared type of one column. In the first, both types take eight
    // bytes, so {Car} stays at byte 16 and the check has to look at the type and not just at the
    // position.
    for (const Case& c : {Case{"{DriverType} h", "{DriverType} x", "MRV_Bots: the field at byte 8 is not the text"},
                          Case{"{Car} r 9002", "{Car} x", "MRV_Bots: the field at byte 16 is not the row"}}) {
        SCOPED_TRACE(c.to);
        const std::string sources = base + "/sources";
        // Both passes use the same folder, and a recursive copy without an overwrite option fails
        // on files that already exist.
        std::filesystem::remove_all(sources);
        std::filesystem::copy(kSampleFolder, sources, std::filesystem::copy_options::recursive);
        std::string bots;
        {
            std::ifstream in(sources + "/MRV_Bots.db");
            bots.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // If the sample's column is ever renamed, this stops the test with a clear message;
        // replace at npos would throw instead.
        ASSERT_NE(bots.find(c.from), std::string::npos);
        bots.replace(bots.find(c.from), strlen(c.from), c.to);
        Write(sources + "/MRV_Bots.db", bots);
        DatabaseWriter writer;
        std::string error;
        ASSERT_TRUE(LoadDatabaseSources(sources, writer, nullptr, &error)) << error;
        ASSERT_TRUE(writer.WriteFolder(Folder(), &error)) << error;
        ScopedLogCapture log(dbGetLibrary());
        ASSERT_TRUE(db->Init(nullptr));
        EXPECT_FALSE(db->IsLoaded());
        EXPECT_TRUE(log.channel.Contains(c.message));
        // Ends this pass's Init, because the next pass initialises the same db object again.
        db->Term();
    }
}

TEST_F(DatabaseTest, FieldsTheLookupsReadAsReferencesMustBeDeclaredSo) {
    SmallDatabase small;
    // An h and an x column both take eight bytes, so every value still lies where the lookups read
    // it. Only the declared type differs, and that alone has to fail the load. {Name} fills bytes
    // 0 to 7, hence byte 8 in the message.
    small.menus.replace(small.menus.find("{Text} h"), 8, "{Text} x");
    small.Write(Folder());
    ScopedLogCapture log(dbGetLibrary());
    ASSERT_TRUE(db->Init(nullptr));
    EXPECT_FALSE(db->IsLoaded());
    EXPECT_TRUE(log.channel.Contains("MRV_Menus: the field at byte 8 is not the text the game reads there"));
    ExpectEmpty();
}

TEST_F(DatabaseTest, OtherEntriesAreDecipheredAndIgnored) {
    ByteBuffer odd;
    ASSERT_TRUE(EncipherTableText("// MRV_Nothing.db\n", odd));
    SmallDatabase small;
    // The added entry carries the kind of a table entry and properly enciphered text, so it gets
    // as far as being deciphered. It must neither fail the load nor disturb the three menu rows.
    small.Write(Folder(), {{"MRV_Nothing.db", odd}});
    ASSERT_TRUE(db->Init(nullptr));
    EXPECT_TRUE(db->IsLoaded());
    EXPECT_EQ(db->GetItemCount(DB_MENUS), 3);
}

TEST_F(DatabaseTest, AReloadWithMoreRowsGrowsTheRowArrays) {
    SmallDatabase small;
    small.Write(Folder());
    ASSERT_TRUE(db->Init(nullptr));
    EXPECT_EQ(db->GetItemCount(DB_BRANDS), 2);
    // The first load made room for two rows; the reload has to hold forty without a new Init.
    small.brandRows = 40;
    small.Write(Folder());
    ASSERT_TRUE(db->Reload());
    EXPECT_EQ(db->GetItemCount(DB_BRANDS), 40);
    ASSERT_NE(db->FindBrand(40), nullptr);
    // Byte 8 is {Name}, behind the eight-byte {Id}. Reading a text from the last row shows that
    // the new rows were linked as well as counted.
    EXPECT_STREQ(dbReadRef<const char>(db->FindBrand(40), 8), "ONE");
    // The first call reports what it released and the second reports 0. After that the lookups
    // answer null instead of pointing into released rows.
    EXPECT_GT(db->FreeTables(), 0);
    EXPECT_EQ(db->FreeTables(), 0);  // nothing is released twice
    EXPECT_FALSE(db->IsLoaded());
    EXPECT_EQ(db->FindBrand(40), nullptr);
}

TEST_F(DatabaseTest, MenuTextsWithTheSectionSignAreMarked) {
    SmallDatabase small;
    small.Write(Folder());
    ASSERT_TRUE(db->Init(nullptr));
    // Byte 16 is {Groups}, behind two eight-byte text columns. The load works out the top bit from
    // the shown text: row 0 goes from 1 to 0x80000001, and row 1 goes from 0x80000001 to 1.
    const auto groups = [this](int32_t row) { return dbReadU32(db->GetRow(DB_MENUS, row), 16); };
    EXPECT_EQ(groups(0), 0x80000001u);  // the sign after a three-byte character
    EXPECT_EQ(groups(1), 1u);           // C2 A8 is not the sign: the mark from the table text is cleared
    EXPECT_EQ(groups(2), 1u);
}

// ---- texts, kinds and formats ----

// The spot panel's lock texts (one id of nine digits among them, kept as it is), the driving-help levels
// and the save message are menu texts of the sample.
TEST_F(DatabaseTest, TheSpotPanelsAndSaveTextsAreSampleMenuTexts) {
    LoadSample();
    const dbStringList* menus = db->GetTextList(DB_MENUS);
    const struct {
        uint64_t id;
        const char* text;
    } cases[] = {
        {53635810, "Driving help: off"}, {54635810, "Driving help: low"},   {55635810, "Driving help: high"},
        {62385810, "Driving help: full"}, {53525810, "This place does not take this car"},
        {53546810, "No motorbikes here"}, {54046810, "This car cannot be worked on here"},
        {584385810, "This car comes in a single colour"}, {58165810, "Not with this car"},
        {58435810, "Saving your progress..."},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(db->GetString(menus, c.id), c.text) << c.id;
    }
    // 58438581 is 584385810 without its last digit, so a reader that stopped after eight digits
    // would have stored the text under this id.
    EXPECT_EQ(db->GetString(menus, 58438581), nullptr) << "the nine-digit id is not read as an eight-digit one";
}

TEST_F(DatabaseTest, TextsAreFoundByTheirWholeId) {
    LoadSample();
    const dbStringList* menus = db->GetTextList(DB_MENUS);
    EXPECT_STREQ(db->GetString(menus, 53815810), "Loading...");
    // This id has the same low 32 bits as the one above, so a comparison cut to 32 bits would
    // wrongly find the text.
    EXPECT_EQ(db->GetString(menus, 53815810 | (uint64_t{1} << 32)), nullptr);
    EXPECT_EQ(db->GetString(nullptr, 53815810), nullptr);
    const char* text = db->GetString(menus, 55266810);
    // The lookup back to the id gets the very pointer GetString returned; the next line searches
    // by content.
    EXPECT_EQ(db->GetIdOfStringPtr(menus, text), 55266810u);
    EXPECT_EQ(db->GetIdOfString(menus, "Yes"), 55266810u);
    EXPECT_EQ(db->GetIdOfString(menus, "nothing"), 0u);
    // Gives the row count of the table, ten, when the text id is in its list, and 0 when it is
    // not.
    EXPECT_EQ(db->GetItemCountIfText(DB_MENUS, 53815810), 10);
    EXPECT_EQ(db->GetItemCountIfText(DB_MENUS, 1), 0);
    EXPECT_EQ(db->GetItemCount(-1), 0);
    EXPECT_EQ(db->GetMenusRows(), db->GetRow(DB_MENUS, 0));
    EXPECT_EQ(GServiceDatabase::LanguagePosition(3), 3);
    EXPECT_EQ(GServiceDatabase::LanguagePosition(8), 0);
}

TEST_F(DatabaseTest, ChallengeKindsAndGameTypes) {
    LoadSample();
    EXPECT_EQ(db->GetSoloKind(13), nullptr);
    EXPECT_STREQ(db->GetSoloKind(11)->name, "ctf");
    EXPECT_STREQ(db->GetSoloKind(0)->name, "speed");  // the first record of that code
    EXPECT_EQ(db->GetOnlineKind(8), nullptr);
    EXPECT_STREQ(db->GetOnlineKind(3)->name, "race");
    // Names match without regard to case. Solo and online kinds number their codes separately:
    // "ctf" is 11 here and 0 online. An unknown solo name gives 1.
    EXPECT_EQ(db->GetSoloKindCode("CTF"), 11);
    EXPECT_EQ(db->GetSoloKindCode("nothing"), 1);
    EXPECT_EQ(db->GetOnlineKindCode("ctf"), 0);
    EXPECT_EQ(db->GetOnlineKindCode("Speed"), 1);
    EXPECT_STREQ(db->GetSoloKindText(11), "Capture the flag");
    EXPECT_EQ(db->GetSoloKindText(4), nullptr);
    EXPECT_STREQ(db->GetSoloKindNameText("hotSpots"), "Hot spots");
    EXPECT_STREQ(db->GetOnlineKindNameText("driving"), "Driving");
    // This 11 is the position of the record whose code is 5; it is not the code 11 of "ctf".
    EXPECT_EQ(dbKindIndexByCode(kDbSoloKinds, 5), 11);
    EXPECT_EQ(dbKindCodeById(kDbOnlineKinds, 56574704), 2);
    EXPECT_EQ(dbKindIdByName(kDbOnlineKinds, "RACE"), 57574704u);
    EXPECT_EQ(dbKindByTextId(kDbSoloKinds, 1), nullptr);
    EXPECT_EQ(GServiceDatabase::GetGameTypeCode("club"), 0xC0C2);
    EXPECT_EQ(GServiceDatabase::GetGameTypeCode("mult"), 0xC0C1);
    EXPECT_EQ(GServiceDatabase::GetGameTypeCode("solo"), 0xC0C0);
    // The start of "club" is not enough. Whatever does not match gives the same code as "solo".
    EXPECT_EQ(GServiceDatabase::GetGameTypeCode("cl"), 0xC0C0);
}

TEST(DatabaseFormats, TimesAndHours) {
    char buffer[32];
    struct Case {
        int32_t value;
        const char* shortForm;
        const char* longForm;
    };
    // Values are hundredths of a second. 123456 is 20 times 6000 with 3456 left, so 20 minutes and
    // 34.56 seconds. The short form drops the minutes below 6000, while the long form always has
    // them, padded to three places.
    const Case cases[] = {
        {5999, "59\"99", "  0'59\"99"}, {6000, "  1'00\"00", "  1'00\"00"}, {0, "00\"00", "  0'00\"00"},
        {123456, " 20'34\"56", " 20'34\"56"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GServiceDatabase::FormatTime(buffer, sizeof buffer, c.value), c.shortForm);
        EXPECT_STREQ(GServiceDatabase::FormatTimeLong(buffer, sizeof buffer, c.value), c.longForm);
    }
    EXPECT_EQ(GServiceDatabase::FormatTime(nullptr, 0, 10), nullptr);
    // 125 minutes are 2 hours and 5 minutes; the last argument adds a seconds part of 00.
    EXPECT_STREQ(GServiceDatabase::FormatHourMinute(buffer, sizeof buffer, 125, false), " 2:05'");
    EXPECT_STREQ(GServiceDatabase::FormatHourMinute(buffer, sizeof buffer, 125, true), " 2:05'00\"");
    int32_t choice = 4;
    float values[3] = {1, 2, 3};
    GServiceDatabase::ResetChoiceRecord(choice, values);
    EXPECT_EQ(choice, -1);
    EXPECT_EQ(values[2], -1.0f);
    EXPECT_EQ(GServiceDatabase::GetLineHeight(), 12);
}

// ---- cars and names ----

TEST_F(DatabaseTest, CarsAndTheirNames) {
    LoadSample();
    EXPECT_EQ(db->FindVehicleIndex(201), 2);
    EXPECT_EQ(db->FindVehicleById(998), nullptr);
    EXPECT_EQ(db->GetVehicle(1), Car(102));
    EXPECT_EQ(Name(101), "Falcon GT");
    EXPECT_EQ(Name(102), "Falcon Royale");  // a display name of its own
    EXPECT_EQ(Name(201), "Strada");         // "??" as version: no trailing blank
    EXPECT_EQ(Name(998), "Unknown");

    char full[100];
    // These two keep the blank in front of the missing version, which GetCarName drops. They also
    // differ in the brand: its name "VEGA" here, its display form "Vega" below.
    EXPECT_STREQ(db->FormatFullName(Car(201), full, sizeof full), "VEGA Strada ");
    EXPECT_STREQ(db->FormatCarSummaryName(Car(201), full), "Vega Strada ");
    // For a null car the buffer comes back as it was, so a caller has to fill it beforehand.
    char untouched[8] = "keep";
    EXPECT_STREQ(db->FormatCarSummaryName(nullptr, untouched), "keep");
    EXPECT_STREQ(db->FormatFullName(nullptr, untouched, sizeof untouched), "keep");

    struct Case {
        int32_t size;
        const uint8_t* car;
        const char* text;
    };
    // The size includes the closing zero. "Falcon GT" needs 10; with 8 the version is lost and no
    // blank is left at the end; with 4 three letters remain. A null car gives the dashes, cut in
    // the same way.
    const Case sized[] = {{10, Car(101), "Falcon GT"}, {8, Car(101), "Falcon"}, {4, Car(101), "Fal"},
                          {32, Car(201), "Strada"},   {32, nullptr, " -- "},    {3, nullptr, " -"}};
    for (const Case& c : sized) {
        char out[32];
        db->FormatVehicleName(c.size, c.car, out);
        EXPECT_STREQ(out, c.text) << c.size;
    }

    // Starts at a value no lookup returns, so the test sees that index is written on success and
    // set to -1 on failure.
    int32_t index = 99;
    EXPECT_EQ(db->FindVehicleByNames("forge", "FALCON", "", &index), 101);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(db->FindVehicleByNames("FORGE", "Falcon", "royale", &index), 102);
    EXPECT_EQ(db->FindVehicleByNames("TRAFFIC", "Van", "", &index), 901);
    EXPECT_EQ(db->FindVehicleByNames("VEGA", "Falcon", "", &index), -1);
    EXPECT_EQ(index, -1);

    const GDatabaseCarSummary* summary = db->FindRecord(102);
    ASSERT_NE(summary, nullptr);
    EXPECT_STREQ(summary->displayName, "Falcon Royale");
    EXPECT_STREQ(summary->brandName, "FORGE");
    EXPECT_STREQ(summary->className, "Car");
    EXPECT_STREQ(summary->bankName, "forge_royale");
    int32_t power;  // metric horsepower, the first value the summary copies
    // Copies the bits as they are; an assignment from the summary's value could convert the number
    // instead.
    memcpy(&power, &summary->values[0], sizeof power);
    EXPECT_EQ(power, 250);
    EXPECT_EQ(db->GetRecordAt(5)->vehicleId, 103);
    ASSERT_NE(db->GetRecordAt(10), nullptr);
    EXPECT_EQ(db->GetRecordAt(10)->vehicleId, 902) << "the traffic brand's SUV";
    ASSERT_NE(db->GetRecordAt(11), nullptr);
    EXPECT_EQ(db->GetRecordAt(11)->vehicleId, 2032) << "the traffic brand's police car";
    EXPECT_EQ(db->GetRecordAt(12), nullptr);
    // Each traffic car's liveries: eleven colours whose names end in their number.
    for (const int32_t traffic : {901, 902, 2032}) {
        SCOPED_TRACE(traffic);
        EXPECT_EQ(db->CountCarColors(traffic), 11);
        for (int32_t n = 0; n < 11; ++n) {
            const char* colour = db->GetCarColorName(traffic, n);
            // A missing colour becomes an empty name, and the length check below then stops the
            // test before substr and stoi could throw. For n = 6 the name ends in "07", which
            // reads as 7.
            const std::string name = colour ? colour : "";
            ASSERT_GE(name.size(), 2u);
            EXPECT_EQ(std::stoi(name.substr(name.size() - 2)), n + 1) << name;
        }
    }
    EXPECT_STREQ(db->GetCarColorName(902, 6), "SUV 07");
}

TEST_F(DatabaseTest, CarFlagsClassesAndBrands) {
    LoadSample();
    EXPECT_TRUE(db->IsVehicleEnabled(Car(101)));
    EXPECT_TRUE(db->IsVehicleEnabled(Car(901)));
    EXPECT_FALSE(db->IsVehicleEnabled(Car(103)));
    EXPECT_FALSE(db->IsVehicleEnabled(nullptr));
    EXPECT_TRUE(db->IsCarOfClass(Car(202)));
    EXPECT_FALSE(db->IsCarOfClass(Car(201)));
    EXPECT_TRUE(db->IsCarOfBrand(Car(901)));
    EXPECT_TRUE(db->IsCarOfBrand(Car(2032)));
    EXPECT_TRUE(db->IsVehicleEnabled(Car(2032)));
    EXPECT_FALSE(db->IsCarOfBrand(Car(101)));
    EXPECT_TRUE(db->HasCarFlags(102, 32));
    EXPECT_FALSE(db->HasCarFlags(998, 1));
    EXPECT_TRUE(db->HasCarFlagsAt(0, 1));
    EXPECT_FALSE(db->HasCarFlagsAt(17, 1));
    // Flag 32 is bit 5, so this agrees with HasCarFlags(102, 32). The two differ for an unknown
    // car: HasCarFlags answers false for 998, IsCarFlag5 answers true.
    EXPECT_TRUE(db->IsCarFlag5(102));
    EXPECT_FALSE(db->IsCarFlag5(101));
    EXPECT_TRUE(db->IsCarFlag5(998));
    // Mode 1 refuses car 202, which IsCarOfClass accepts, and takes 201, which it does not; mode 2
    // takes 202. Car 103 is not enabled and is refused even in mode 0.
    EXPECT_FALSE(db->IsModeCarAllowed(Car(202), 1));
    EXPECT_TRUE(db->IsModeCarAllowed(Car(202), 2));
    EXPECT_TRUE(db->IsModeCarAllowed(Car(201), 1));
    EXPECT_FALSE(db->IsModeCarAllowed(Car(103), 0));

    const uint8_t* forge = db->FindBrand(1);
    const uint8_t* vega = db->FindBrand(2);
    const uint8_t* traffic = db->FindBrand(3);
    const uint8_t* atlas = db->FindBrand(4);
    EXPECT_EQ(db->FindBrand(99), nullptr);
    EXPECT_TRUE(db->BrandHasAvailableVehicle(forge));
    EXPECT_FALSE(db->BrandHasAvailableVehicle(atlas));
    EXPECT_FALSE(db->BrandHasAvailableVehicle(nullptr));
    EXPECT_TRUE(db->IsBrandOnlyTraffic(traffic));
    EXPECT_TRUE(db->IsBrandOnlyTraffic(atlas));  // no car has it
    EXPECT_FALSE(db->IsBrandOnlyTraffic(forge));
    EXPECT_TRUE(db->HasClassedCarOfBrand(vega));
    EXPECT_TRUE(db->HasUnclassedCarOfBrand(vega));
    EXPECT_FALSE(db->HasClassedCarOfBrand(forge));
    EXPECT_EQ(db->GetBrandCarIndex(1, 102), 1);
    EXPECT_EQ(db->GetBrandCarIndex(1, 103), -1);  // not enabled

    // The first argument is a row counted from 0, while FindBrand above takes ids from 1: row 2
    // here is the traffic brand with id 3.
    EXPECT_TRUE(db->IsBrandUsable(0, 0, false));
    EXPECT_FALSE(db->IsBrandUsable(2, 0, false));  // "TRAFFIC..."
    EXPECT_FALSE(db->IsBrandUsable(3, 0, false));  // flag bit 1
    EXPECT_FALSE(db->IsBrandUsable(0, 2, false));  // no car of the class
    EXPECT_TRUE(db->IsBrandUsable(1, 2, false));
    EXPECT_FALSE(db->IsBrandUsable(9, 0, false));
    EXPECT_EQ(db->NextUsableBrand(0, 0, false), 1);
    EXPECT_EQ(db->NextUsableBrand(1, 0, false), 4);  // the island's brand
    EXPECT_EQ(db->PrevUsableBrand(1, 0, false), 0);
    // The brand search stops at the ends of the table with -1, whereas GetNextCar starts over.
    EXPECT_EQ(db->PrevUsableBrand(0, 0, false), -1);
    g_player.garage = {201};
    EXPECT_FALSE(db->IsBrandUsable(0, 0, true));
    EXPECT_TRUE(db->IsBrandUsable(1, 0, true));
    EXPECT_EQ(db->GetBrandCar(1, 1, false), 1);
    EXPECT_EQ(db->GetBrandCar(1, 2, false), -1);
    // With only 102 in the garage it is the first owned car of brand 1, so position 0 now gives
    // the car that position 1 gave without the garage filter.
    g_player.garage = {102};
    EXPECT_EQ(db->GetBrandCar(1, 0, true), 1);
}

// ---- colours, rims, interiors and prices ----

TEST_F(DatabaseTest, ColoursWrapAroundWhereTheNameOrTheModelIsAsked) {
    LoadSample();
    EXPECT_EQ(db->CountCarColors(101), 2);
    EXPECT_EQ(db->CountCarColors(998), 0);
    // Asking for the row is strict: past the end there is no colour. The name lookup below accepts
    // the same index.
    EXPECT_EQ(db->GetCarColor(101, 2), nullptr);
    EXPECT_EQ(db->GetCarColor(101, 1), db->GetCarColorRow(Car(101), 1));
    EXPECT_EQ(db->GetNthColourOfCar(Car(101), 1), db->GetCarColorRow(Car(101), 1));
    EXPECT_STREQ(db->GetCarColorName(101, 1), "Blue");
    EXPECT_STREQ(db->GetCarColorName(101, 2), "Red");
    EXPECT_EQ(db->GetCarColorName(101, -1), nullptr);
    EXPECT_STREQ(db->GetCarColorName(998, 0), "");

    FakeCarModel model;
    // Car 101 has two colours, and index 5 gives the first. It is not a remainder, which would be
    // 1 and "Blue": any index past the end goes back to 0. A negative index gives null.
    EXPECT_STREQ(db->ApplyCarColor(101, 5, &model), "Red");
    EXPECT_EQ(model.textures[0], "paint_red");
    EXPECT_EQ(model.textures[6], "trim_red");
    EXPECT_EQ(model.value, 16711680u);
    EXPECT_EQ(db->ApplyCarColor(101, 0, nullptr), nullptr);
    EXPECT_EQ(db->ApplyCarColor(101, -1, &model), nullptr);
    EXPECT_EQ(db->ApplyCarColor(998, 0, &model), nullptr);

    const uint8_t* red = db->GetCarColor(101, 0);
    EXPECT_EQ(db->CountVariants(red), 2);  // the first interior row means none
    EXPECT_EQ(db->GetVariant(red, 0), db->GetRow(DB_INTERIOR, 1));
    EXPECT_EQ(db->GetVariant(red, 1), db->GetRow(DB_INTERIOR, 2));
    EXPECT_EQ(db->CountVariants(db->GetCarColor(101, 1)), 0);
    EXPECT_EQ(db->CountVariants(nullptr), 0);
    EXPECT_STREQ(dbReadRef<const char>(db->GetRow(DB_INTERIOR, 1), 8), "Leather");  // linked from the menu texts
}

TEST_F(DatabaseTest, RimsOfACar) {
    LoadSample();
    EXPECT_EQ(db->CountCarRims(101), 3);
    EXPECT_EQ(db->GetCarRim(101, 1), db->GetRow(DB_RIMS, 1));
    // Rims have no such fallback: an index past the three rims gives null.
    EXPECT_EQ(db->GetCarRim(101, 3), nullptr);
    EXPECT_EQ(db->FindCarRimIndex(Car(101), db->GetRow(DB_RIMS, 2)), 2);
    EXPECT_EQ(db->FindCarRimIndexById(201, db->GetRow(DB_RIMS, 0)), -1);
    EXPECT_EQ(db->GetNthRimOfCar(Car(202), 0), nullptr);
    EXPECT_EQ(db->GetCarRimRow(nullptr, 0), nullptr);
}

TEST_F(DatabaseTest, PricesAddRimColourAndInteriorAndGoTenfoldFrom100000) {
    LoadSample();
    struct Case {
        int32_t id, colour, rim, interior;
        float price;
    };
    // With 25000 as base, the second colour and first rim add 1700, and the first colour adds 1500
    // with interior 0 but 800 with interior 1. Indices past the end, as in 5 and 9, add nothing.
    // 99999 stays as it is, while the 100000 of car 102 becomes 1000000. An unknown car gives -1,
    // which differs from a price of 0.
    const Case cases[] = {
        {101, -1, -1, -1, 25000.0f},  {101, 1, 0, -1, 26700.0f},  {101, 0, -1, 0, 26500.0f},
        {101, 0, -1, 1, 25800.0f},    {101, -1, -1, 0, 25000.0f},  // an interior needs a colour
        {101, 5, 9, 0, 25000.0f},     {201, -1, -1, -1, 99999.0f}, {102, -1, -1, -1, 1000000.0f},
        {103, -1, -1, -1, 0.0f},      {998, -1, -1, -1, -1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db->GetCarValue(c.id, c.colour, c.rim, c.interior), c.price) << c.id << " " << c.colour;
    }
    EXPECT_EQ(db->GetRowPrice(Car(101), 1, 0, -1), 26700.0f);
    EXPECT_EQ(db->GetVehiclePrice(nullptr, -1, -1, -1), -1.0f);
    // The display price is half of the plain 100000, without the tenfold step, and priceMode does
    // not change it.
    EXPECT_EQ(db->GetCarValueDisplay(102, -1, -1, -1), 50000.0f);
    db->priceMode = 1;
    EXPECT_EQ(db->GetCarValue(102, -1, -1, -1), 100000.0f);
    EXPECT_EQ(db->GetCarValueDisplay(102, -1, -1, -1), 50000.0f);
    db->priceMode = 0;

    uint8_t slot[128] = {};
    // The garage keeps the car id enciphered at byte 24 of its slot. The cell holds 101 in its
    // lowest byte, and with colour 1 and rim 0 the price has to match the 26700 found for the
    // plain id.
    uint8_t cell[8] = {101, 0, 0, 0, 0, 0, 0, 0};
    qvXteaEncipherBlock(cell, kXteaValueKey, slot + 24);
    const GDatabaseGarageSlot garage{slot, 1, 0, -1};
    EXPECT_EQ(db->GetSlotCarValue(&garage), 26700.0f);
    EXPECT_EQ(db->GetSlotCarValue(nullptr), 0.0f);
}

// ---- banks, shops and packs ----

TEST_F(DatabaseTest, TheNextCarWrapsAroundTheTable) {
    LoadSample();
    EXPECT_EQ(db->GetNextCar(101, false, false), 102);
    EXPECT_EQ(db->GetNextCar(201, false, false), 101);  // 202 has no bank, 901 is traffic, 103 is off
    EXPECT_EQ(db->GetNextCar(101, true, false), 201);
    // A car that is not in the table starts the search at the beginning.
    EXPECT_EQ(db->GetNextCar(998, false, false), 101);
    // Traffic cars need both the third argument and a bank on disk, so the same step from 201 now
    // ends at 901.
    Write(DataRoot() + "Vehicules/Traffic/TR_Van.bnk", std::string("bank"));
    EXPECT_EQ(db->GetNextCar(201, false, true), 901);
    // This bank belongs to car 103. It is still passed over while the car is not enabled, so the
    // change after allCarsUnlocked is set comes from that flag and not from a missing file.
    Write(DataRoot() + "Vehicules/forge_proto.bnk", std::string("bank"));
    EXPECT_EQ(db->GetNextCar(901, false, true), 101);
    db->allCarsUnlocked = true;
    EXPECT_EQ(db->GetNextCar(901, false, true), 103);
    db->SetAllCarsUnlocked("OFF");
    EXPECT_FALSE(db->allCarsUnlocked);
    EXPECT_TRUE(db->VehicleBankExists(Car(101)));
    EXPECT_FALSE(db->VehicleBankExists(Car(202)));
}

TEST_F(DatabaseTest, ShopsOfferTheirSlotsAndRememberTheirCounts) {
    LoadSample();
    const uint8_t* showroom = db->GetRow(DB_CAR_SHOPS, 0);
    const bool expected[kDbShopSlots] = {true, true, true, false, false, false};
    for (int32_t slot = 0; slot < kDbShopSlots; ++slot) {
        EXPECT_EQ(db->IsShopCarAvailable(showroom, slot), expected[slot]) << slot;
    }
    EXPECT_FALSE(db->IsShopCarAvailable(showroom, 15));
    EXPECT_FALSE(db->IsShopCarAvailable(nullptr, 0));
    EXPECT_EQ(db->CountShopCars(showroom), 3);
    std::filesystem::remove(DataRoot() + "Vehicules/forge_royale.bnk");
    EXPECT_EQ(db->CountShopCars(showroom), 3);  // from the cache
    // A count is kept per shop and does not notice files that come or go. After a bank is added or
    // removed, the cache has to be cleared before the new number, here 2, is seen.
    db->ClearShopCountCache();
    EXPECT_EQ(db->CountShopCars(showroom), 2);
    EXPECT_EQ(db->CountShopCars(nullptr), 0);

    EXPECT_EQ(db->FindByNameHash(qvRenderHashName("Showroom")), showroom);
    EXPECT_EQ(db->FindByNameHash(qvRenderHashName("Nowhere")), nullptr);
    EXPECT_EQ(db->FindShopOfVehicle(Car(201)), showroom);
    EXPECT_EQ(db->FindShopOfVehicle(nullptr), nullptr);
}

TEST_F(DatabaseTest, CarPacksAndTheirVariants) {
    LoadSample();
    const uint8_t* pack = db->GetRow(DB_CAR_PACKS, 0);
    const uint8_t* showroom = db->GetRow(DB_CAR_SHOPS, 0);
    EXPECT_TRUE(db->IsPackUsable(pack));
    EXPECT_EQ(db->GetPackKind(pack), 1);  // variant 2: a traffic car with the pack "None"
    EXPECT_EQ(db->GetPackKind(nullptr), 0);
    EXPECT_EQ(db->CountShopPacks(showroom), 1);
    EXPECT_EQ(db->GetShopPack(showroom, 0), pack);
    EXPECT_EQ(db->CountShopPacks(db->GetRow(DB_CAR_SHOPS, 1)), 0);
    EXPECT_EQ(db->FindAfterMarketPack(9102), db->GetRow(DB_AFTER_MARKET_PACKS, 1));
    // All bits set stands for no pack. The search finds nothing, while GetPackName below answers
    // "Standard" for it as long as there is a car.
    EXPECT_EQ(db->FindAfterMarketPack(static_cast<uint64_t>(-1)), nullptr);

    int32_t kind = -1;
    EXPECT_EQ(db->GetCarPackVariant(Car(101), 9103, &kind), 3);
    EXPECT_EQ(kind, 1);
    // The kind is optional and may be null.
    EXPECT_EQ(db->GetCarPackVariant(Car(101), 0, nullptr), 0);
    EXPECT_EQ(db->GetCarPackVariant(Car(102), 0, nullptr), 3);
    EXPECT_EQ(db->GetCarPackVariant(Car(201), 9103, nullptr), 0);
    EXPECT_STREQ(db->GetPackName(Car(101), 9102), "Falcon Street");
    EXPECT_STREQ(db->GetPackName(Car(101), 9101), "Standard");  // the variant's name is "Z"
    EXPECT_STREQ(db->GetPackName(Car(101), static_cast<uint64_t>(-1)), "Standard");
    EXPECT_EQ(db->GetPackName(nullptr, 9102), nullptr);
    EXPECT_TRUE(db->IsCarInPack(901));
    EXPECT_FALSE(db->IsCarInPack(201));
    EXPECT_TRUE(db->IsPackCarOfShop(qvRenderHashName("Showroom"), 102));
    EXPECT_FALSE(db->IsPackCarOfShop(qvRenderHashName("Bikes"), 102));
}

// ---- bots and other tables ----

TEST_F(DatabaseTest, BotsAreDrawnByWeightAmongThoseNotInUse) {
    LoadSample();
    struct Case {
        float u;
        int32_t row;
    };
    // The two candidates meet somewhere above 0.25 and not above 0.5. The draw at 0.999 makes sure
    // that the top of the range still gives the last candidate.
    for (const Case& c : {Case{0.1f, 0}, Case{0.25f, 0}, Case{0.5f, 1}, Case{0.999f, 1}}) {
        g_player.random = c.u;
        EXPECT_EQ(db->PickBot(1), c.row) << c.u;
    }
    g_player.botsInUse = {1};
    g_player.random = 0.9f;
    EXPECT_EQ(db->PickBot(1), 0);  // one candidate, whatever u is
    EXPECT_EQ(db->PickBot(7), -1);
    // A negative row is taken as the first row, but a row past the end gives null.
    EXPECT_EQ(db->GetBot(-5), db->GetRow(DB_BOTS, 0));
    EXPECT_EQ(db->GetBot(3), nullptr);
    int32_t count = 0;
    EXPECT_EQ(db->GetBots(&count), db->GetRow(DB_BOTS, 0));
    EXPECT_EQ(count, 3);
    EXPECT_NE(db->GetPNJs(&count), nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(db->FindNamedValue("INTRO_DELAY"), 77);  // the first row has flags 0
    EXPECT_EQ(db->FindNamedValue("outro_delay"), 45);
    EXPECT_EQ(db->FindNamedValue("none"), 0);
}

TEST_F(DatabaseTest, MenuTextsGoToTheMoviesByGroup) {
    LoadSample();
    FakeMovie movie;
    // The number variables of a movie tell which groups of texts it wants; without "db_hud" this
    // one would not ask for the price text.
    movie.ints["db_hud"] = 1;
    g_general = &movie;
    EXPECT_EQ(db->PushMenuTexts(), 8);  // groups 1 and 2; "CONFIGPC" is not there
    EXPECT_EQ(movie.texts["msg_loading"], "Loading...");
    EXPECT_EQ(movie.texts["txt_price"], "Price: \xC2\xA7 credits");
    EXPECT_EQ(movie.texts.count("txt_map_title"), 0u);
    EXPECT_EQ(movie.texts["/:WhatLanguage"], "English");
    EXPECT_EQ(movie.texts["/:LoginTitle"], "Welcome to Marovane");
    EXPECT_EQ(movie.texts["/:LoginWelcome"], "Hello \xC2\xA7PLNA\xC2\xA7");  // no localiser: as it stands
    // Groups 1 and 2 together make 3, and the top bit marks the section sign in the price text.
    EXPECT_EQ(dbReadU32(db->GetRow(DB_MENUS, 2), 16), 0x80000003u);

    // Starts again from the full set, so the language and movie hooks stay in place while
    // setFormattedText is added.
    GDatabaseHooks hooks = PlayerHooks();
    hooks.setFormattedText = [](GDatabaseMovie&, const char*, const char*) { return true; };
    GServiceDatabase::SetHooks(hooks);
    FakeMovie map;
    map.ints["db_map"] = 1;
    // The count includes the formatted text even though the hook took it and SetText was not
    // called, which is why "txt_price" is missing from the map below.
    EXPECT_EQ(db->PushTextsToMovie(map, 0, DB_MENUS), 8);  // groups 1 and 8; the formatted one is taken
    EXPECT_EQ(map.texts.count("txt_price"), 0u);
    EXPECT_EQ(map.texts["txt_map_title"], "Island map");
    EXPECT_EQ(db->PushTextsToMovie(map, 0, DB_CARS), 0);  // not laid out as menu rows

    // The empty text makes the variable exist for HasVariable. The map also holds "txt_map_title",
    // but only the name with the "/:" prefix is marked.
    map.texts["/:msg_loading"] = "";
    db->MarkMenuVariables(map);
    EXPECT_EQ(map.marked, std::vector<std::string>({"/:msg_loading"}));
}

TEST_F(DatabaseTest, TheInformationSheetDecodesTheCarRow) {
    LoadSample();
    GDatabaseCarSheet sheet;
    EXPECT_FALSE(db->GetCarSheet(nullptr, sheet));
    EXPECT_EQ(sheet.vehicleId, 0);  // untouched
    ASSERT_TRUE(db->GetCarSheet(Car(101), sheet));
    EXPECT_EQ(sheet.vehicleId, 101);
    EXPECT_STREQ(sheet.groupText, "Car");
    EXPECT_FALSE(sheet.motorbike);
    EXPECT_EQ(sheet.basePrice, 25000.0f);
    EXPECT_EQ(sheet.power, 150);
    EXPECT_EQ(sheet.torque, 205);
    EXPECT_EQ(sheet.redLine, 7200);
    EXPECT_EQ(sheet.mass, 1300);
    EXPECT_EQ(sheet.topSpeed, 225);
    EXPECT_FLOAT_EQ(sheet.zeroTo100, 9.4f);
    EXPECT_FLOAT_EQ(sheet.quarterMile, 16.9f);
    EXPECT_FLOAT_EQ(sheet.brakingDistance, 118.0f);
    EXPECT_EQ(sheet.handling, 72.0f);
    EXPECT_EQ(sheet.displacement, 1998);
    EXPECT_EQ(sheet.length, 4400);
    EXPECT_EQ(sheet.width, 1800);
    EXPECT_EQ(sheet.height, 1350);
    EXPECT_EQ(sheet.wheelbase, 2600);
    EXPECT_TRUE(sheet.hasTyres);
    EXPECT_GT(sheet.frontTyre[0], 0);
    const int32_t bike = db->GetRecordAt(3)->vehicleId;
    // The sheet of the car is used again without clearing, so the call has to overwrite the
    // earlier values, such as the group text "Car".
    ASSERT_TRUE(db->GetCarSheet(Car(bike), sheet));
    EXPECT_TRUE(sheet.motorbike);
    EXPECT_STREQ(sheet.groupText, "Motorbike");
}
