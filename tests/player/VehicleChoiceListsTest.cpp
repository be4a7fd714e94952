// The vehicle-choice group of the form controls fills its lists from the sample vehicle table and the
// player's garage, and refills a list when the choice it follows changes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PlayerTestSupport.h"
#include "flash/FlashControls.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerCreationDefaults.h"

namespace {

class VehicleChoiceLists : public player_test::SampleDatabaseTest {
protected:
    void SetUp() override {
        SampleDatabaseTest::SetUp();
        // The creation defaults are global, so they are cleared first. House and garage must be
        // filled in before NewGame, which builds the player's garage from them. The end mark
        // closes the car list, so copying these two entries is enough.
        GetPlayerCreationDefaults() = PlayerCreationDefaults{};
        snprintf(GetPlayerCreationDefaults().defaultHouse, kDefaultHouseNameSize, "%s", player_test::kStartHouse);
        const int32_t cars[] = {101, kDefaultGarageEnd};
        memcpy(GetPlayerCreationDefaults().defaultGarage, cars, sizeof cars);
        ASSERT_TRUE(GetPlayerDataService().Init(nullptr));
        GetPlayerDataService().playerObject->NewGame(true);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the player data goes before the database that it
        // was started on.
        GetPlayerDataService().Term();
        GetPlayerCreationDefaults() = PlayerCreationDefaults{};
        SampleDatabaseTest::TearDown();
    }
    // Joins the texts of a list by selecting its entries one after another, so a list with one
    // brand gives "Forge;". This moves the selection and leaves it on the last entry.
    static std::string Texts(FlashControlChoice& choice) {
        std::string texts;
        for (int32_t i = 0; i < choice.listCount; ++i) {
            choice.SetValue(i, false);
            texts += std::string(choice.GetText()) + ";";
        }
        return texts;
    }
};

TEST_F(VehicleChoiceLists, ListsComeFromTheVehicleTableAndTheGarage) {
    FlashControlVehicleGroup group;
    FlashForm form;
    AddToForm(form, &group);
    FlashControlVehicleChoice* c = group.choices;
    EXPECT_GE(c[kVehicleBrand].listCount, 2);  // every brand with an enabled car
    EXPECT_LE(c[kVehicleBrand].listCount, kVehicleListSize);
    EXPECT_EQ(Texts(c[kVehicleGarageBrand]), "Forge;");  // the garage holds car 101 only
    EXPECT_EQ(Texts(c[kVehicleModel]), "Falcon;");
    const std::string classes = Texts(c[kVehicleClassFilter]);
    EXPECT_NE(classes.find("Car;"), std::string::npos) << classes;
    EXPECT_EQ(Texts(c[kVehicleScale]), classes);
    // The class models follow the class filter.
    c[kVehicleClassFilter].SetValue(0, false);
    // Texts left the filter on its last class, so the first one is selected again and its
    // dependents are told, which refills the class models before they are read.
    c[kVehicleClassFilter].NotifyDependents();
    const std::string firstClassModels = Texts(c[kVehicleClassModel]);
    EXPECT_FALSE(firstClassModels.empty());
    ClearForm(form);
}

TEST_F(VehicleChoiceLists, AnEmptyGarageLeavesItsListsEmpty) {
    // The garage is emptied before the group joins the form, because that is when the lists are
    // filled.
    GetPlayerDataService().playerObject->GetGarage()->Reset(true);
    FlashControlVehicleGroup group;
    FlashForm form;
    AddToForm(form, &group);
    EXPECT_EQ(group.choices[kVehicleGarageBrand].listCount, 0);
    EXPECT_EQ(group.choices[kVehicleModel].listCount, 0);
    // With nothing to select, the control shows the default caption from the menu texts, or an
    // empty text if the table has none. The brand list comes from the vehicle table, so it stays
    // filled.
    const char* none = GetDatabaseService().GetTableString(DB_MENUS, kFlashControlDefaultCaption);
    EXPECT_STREQ(group.choices[kVehicleModel].GetText(), none ? none : "");
    EXPECT_GT(group.choices[kVehicleBrand].listCount, 0);
    ClearForm(form);
}

}  // namespace
