// The variables menu: value edits and their limits, steps, texts, the item buffer's limits, moving the
// selection, and drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "DebugFixture.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

// Drives the variables menu as a host would: register items, select one, run page commands by
// label, then read the variables, the menu fields or the recorded text. Open must come before
// AddTo, because a menu that was only reset refuses items. SelectFirst then picks the item the
// commands act on. The menu stores copies, so a test that wants an item's current step looks in
// library.menu.items and not at the object it registered. The later tests add callback items,
// which rebuild the menu or run an action, and the page table that opens menus by name.
class MenuTest : public DebugFixture {
protected:
    void Open() {
        // Reset leaves the count at -1, which means closed; setting it to 0 opens the menu for
        // registration.
        qvDebugMenu::Reset(handle);
        library.menu.count = 0;
    }
    // Runs a page command by its label, as a menu host would.
    void Command(const char* label) {
        // The command table ends with an entry whose label is null.
        for (const qvDebugPageCommand* c = g_qvDebugVariablesPage.commands; c->label; ++c) {
            if (strcmp(c->label, label) == 0) {
                c->handler(handle);
                return;
            }
        }
        // FAIL returns from the function, which is why Command has to return void.
        FAIL() << "no command " << label;
    }
    // The value after one command on an item registered alone over it and selected.
    template <typename Item, typename T>
    T Edited(T start, T min, T max, T step, uint32_t flags, const char* command) {
        // The item in the menu keeps a pointer to this local, so no command may run on it after
        // the return. The next case begins with Open.
        T value = start;
        Open();
        EXPECT_TRUE(Item("v", &value, min, max, step, flags).AddTo(library.menu));
        qvDebugMenu::SelectFirst(library.menu);
        Command(command);
        return value;
    }
};

// One item alone in the menu, selected, and one command on it.
TEST_F(MenuTest, NumberItemsMoveByTheirStepWithinTheirLimits) {
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t min, max, step, start;
        const char* command;
        int32_t expected;
    };
    // Equal limits mean no limits: 9 + 3 gives 12, and SET TO MIN or MAX leaves the value alone. A
    // multiplicative step keeps the direction of the command for negative values too: down turns 7
    // into 3 by integer division but -3 into -6, and up turns -6 into -3. A step of 0 leaves 7
    // untouched instead of dividing. Sums past the integer range stop at INT_MAX or INT_MIN.
    const Case cases[] = {
        {"add", 0, 0, 10, 3, 5, "INCREASE VALUE", 8},
        {"clamped at max", 0, 0, 10, 3, 9, "INCREASE VALUE", 10},
        {"clamped at min", 0, 0, 10, 3, 1, "DECREASE VALUE", 0},
        {"min = max never clamps", 0, 4, 4, 3, 9, "INCREASE VALUE", 12},
        {"to min", 0, -2, 10, 1, 5, "SET TO MIN", -2},
        {"to max", 0, -2, 10, 1, 5, "SET TO MAX", 10},
        {"to min with min = max", 0, 4, 4, 1, 5, "SET TO MIN", 5},
        {"to max with min = max", 0, 4, 4, 1, 5, "SET TO MAX", 5},
        {"multiplicative down", kDebugItemMultiplicative, 0, 0, 2, 7, "DECREASE VALUE", 3},
        {"multiplicative down negative", kDebugItemMultiplicative, 0, 0, 2, -3, "DECREASE VALUE", -6},
        {"multiplicative up", kDebugItemMultiplicative, 0, 0, 2, 3, "INCREASE VALUE", 6},
        {"multiplicative up negative", kDebugItemMultiplicative, 0, 0, 2, -6, "INCREASE VALUE", -3},
        {"zero step cannot divide", kDebugItemMultiplicative, 0, 0, 0, 7, "DECREASE VALUE", 7},
        {"saturates", 0, 0, 0, 10, INT_MAX - 1, "INCREASE VALUE", INT_MAX},
        {"saturates below", 0, 0, 0, 10, INT_MIN + 1, "DECREASE VALUE", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The template argument picks the item kind; the value type follows from the arguments.
        EXPECT_EQ(Edited<qvDebugMenuIntItem>(c.start, c.min, c.max, c.step, c.flags, c.command), c.expected);
    }
}

TEST_F(MenuTest, FloatItemsMoveByTheirStepWithinTheirLimits) {
    struct Case {
        const char* name;
        uint32_t flags;
        float min, max, step, start;
        const char* command;
        float expected;
    };
    // The same rules as for integers, but division keeps the fraction: 3 / 2 is 1.5, and -3 going
    // up is -1.5. Limits apply after multiplying as well, so 3 * 2 = 6 is held to 5. SET TO MAX
    // also pulls in a value that starts outside its limits, from 9 to 2.
    const Case cases[] = {
        {"add", 0, 0, 10, 0.5f, 5, "INCREASE VALUE", 5.5f},
        {"clamped at max", 0, 0, 10, 3, 9, "INCREASE VALUE", 10},
        {"clamped at min", 0, 0, 10, 3, 1, "DECREASE VALUE", 0},
        {"min = max never clamps", 0, 1, 1, 3, 9, "INCREASE VALUE", 12},
        {"min = max below", 0, 1, 1, 3, -9, "DECREASE VALUE", -12},
        {"to min with min = max", 0, 1, 1, 3, 9, "SET TO MIN", 9},
        {"to max with min = max", 0, 1, 1, 3, 9, "SET TO MAX", 9},
        {"to max", 0, 1, 2, 3, 9, "SET TO MAX", 2},
        {"multiplicative down", kDebugItemMultiplicative, 0, 0, 2, 3, "DECREASE VALUE", 1.5f},
        {"multiplicative down negative", kDebugItemMultiplicative, 0, 0, 2, -3, "DECREASE VALUE", -6},
        {"multiplicative up", kDebugItemMultiplicative, 0, 0, 2, 3, "INCREASE VALUE", 6},
        {"multiplicative up negative", kDebugItemMultiplicative, 0, 0, 2, -3, "INCREASE VALUE", -1.5f},
        {"multiplicative clamped", kDebugItemMultiplicative, 0, 5, 2, 3, "INCREASE VALUE", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(Edited<qvDebugMenuFloatItem>(c.start, c.min, c.max, c.step, c.flags, c.command), c.expected);
    }
}

TEST_F(MenuTest, StepCommandsDoubleAndHalveTheStep) {
    float f = 0;
    int32_t n = 0;
    Open();
    qvDebugMenuFloatItem("f", &f, 0, 0, 0.5f).AddTo(library.menu);
    qvDebugMenuIntItem("n", &n, 0, 0, -3).AddTo(library.menu);
    qvDebugMenu::SelectFirst(library.menu);
    // The registered items were temporaries, so the changed step shows only in the menu's copies.
    // The casts rely on the registration order, float first.
    auto* floatItem = static_cast<qvDebugMenuFloatItem*>(library.menu.items[0]);
    auto* intItem = static_cast<qvDebugMenuIntItem*>(library.menu.items[1]);
    Command("INCREASE STEP");
    EXPECT_FLOAT_EQ(floatItem->step, 1.0f);
    Command("DECREASE STEP");
    Command("DECREASE STEP");
    // The step has gone 0.5, 1, 0.5, 0.25.
    EXPECT_FLOAT_EQ(floatItem->step, 0.25f);
    Command("NEXT VARIABLE");
    Command("DECREASE STEP");
    // Shifting -3 right rounds down to -2, where a division would give -1. Two doublings then lead
    // to -4 and -8.
    EXPECT_EQ(intItem->step, -2);  // arithmetic shift
    Command("INCREASE STEP");
    Command("INCREASE STEP");
    EXPECT_EQ(intItem->step, -8);
}

TEST_F(MenuTest, ResetGoesBackToTheValueAtRegistration) {
    int32_t n = 4;
    float f = 0.5f;
    Open();
    qvDebugMenuIntItem("n", &n, 0, 10, 1).AddTo(library.menu);
    qvDebugMenuFloatItem("f", &f, 0, 10, 1).AddTo(library.menu);
    qvDebugMenu::SelectFirst(library.menu);
    // Written straight to the variables, not through the menu, so RESET VALUE must rely on what
    // the items stored when they were registered.
    n = 9;
    f = 7.0f;
    Command("RESET VALUE");
    Command("NEXT VARIABLE");
    Command("RESET VALUE");
    EXPECT_EQ(n, 4);
    EXPECT_EQ(f, 0.5f);
}

TEST_F(MenuTest, BooleanItems) {
    bool flag = true;
    Open();
    qvDebugMenuBoolItem("flag", &flag).AddTo(library.menu);
    qvDebugMenu::SelectFirst(library.menu);
    // From here each command starts from the opposite value, so one that did nothing would be
    // noticed.
    Command("DECREASE VALUE");
    EXPECT_FALSE(flag);
    Command("INCREASE VALUE");
    EXPECT_TRUE(flag);
    Command("SET TO MIN");
    EXPECT_FALSE(flag);
    Command("RESET VALUE");
    EXPECT_TRUE(flag);
}

TEST_F(MenuTest, ItemTexts) {
    bool on = true;
    bool off = false;
    float f = 1.5f;
    int32_t n = -7;
    struct Case {
        std::function<int(char*, int32_t)> format;
        const char* text;
    };
    // Floats print six decimals, and an item without a variable prints nothing. The last case
    // allows 5 bytes, enough for "long" and its terminator.
    const Case cases[] = {
        {[&](char* b, int32_t s) { return qvDebugMenuBoolItem("on", &on).Format(b, s, 0, handle); }, "on : TRUE"},
        {[&](char* b, int32_t s) { return qvDebugMenuBoolItem("off", &off).Format(b, s, 0, handle); }, "off : FALSE"},
        {[&](char* b, int32_t s) { return qvDebugMenuFloatItem("f", &f, 0, 0, 1).Format(b, s, 0, handle); },
         "f : 1.500000"},
        {[&](char* b, int32_t s) { return qvDebugMenuIntItem("n", &n, 0, 0, 1).Format(b, s, 0, handle); }, "n : -7"},
        {[&](char* b, int32_t s) { return qvDebugMenuIntItem("none", nullptr, 0, 0, 1).Format(b, s, 0, handle); }, ""},
        {[&](char* b, int32_t s) { return qvDebugMenuIntItem("long label", &n, 0, 0, 1).Format(b, 5, 0, handle); },
         "long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts empty, so an item that writes nothing still compares as an empty string.
        char buffer[64] = "";
        const int answer = c.format(buffer, sizeof buffer - 1);
        EXPECT_STREQ(buffer, c.text);
        // The answer is the length of the full text, even when it was cut: "long label : -7" has
        // 15 characters, though only 4 fit.
        EXPECT_EQ(answer, strcmp(c.text, "long") == 0 ? 15 : static_cast<int>(strlen(c.text)));
    }
}

TEST_F(MenuTest, ValueOperationsWithoutAVariableDoNothing) {
    Open();
    qvDebugMenuFloatItem("f", nullptr, 0, 1, 1).AddTo(library.menu);
    qvDebugMenu::SelectFirst(library.menu);
    // Each command that touches the value must check for the null pointer first; reaching the end
    // without a crash is the main point.
    for (const char* command : {"DECREASE VALUE", "INCREASE VALUE", "SET TO MIN", "SET TO MAX", "RESET VALUE"}) {
        Command(command);
    }
    EXPECT_EQ(library.menu.items[0]->value, nullptr);
}

// Only its address matters, as the test that uses it fills the menu without drawing it.
int AnyCallback(qvDebugHandle) { return 0; }

// Each kind counts its own bytes against the buffer: 64 items of 32 bytes fill the default buffer of
// 2048 exactly, and smaller kinds stop at the item count of 2048 / 32.
TEST_F(MenuTest, TheBufferRefusesItemsPastItsBytesOrItsItemCount) {
    struct Case {
        const char* name;
        std::function<bool(qvDebugMenu&)> add;
        int32_t bytesEach;
    };
    float f = 0;
    int32_t i = 0;
    bool b = false;
    // The last column is what one item adds to menu.used. 64 booleans take 1280 bytes and 64
    // callbacks 1024, so these kinds stop at the item count with bytes to spare.
    const Case cases[] = {
        {"float items", [&f](qvDebugMenu& m) { return qvDebugMenuFloatItem("f", &f, 0, 1, 1).AddTo(m); }, 32},
        {"integer items", [&i](qvDebugMenu& m) { return qvDebugMenuIntItem("i", &i, 0, 1, 1).AddTo(m); }, 32},
        {"bool items", [&b](qvDebugMenu& m) { return qvDebugMenuBoolItem("b", &b).AddTo(m); }, 20},
        {"callback items", [](qvDebugMenu& m) { return qvDebugMenuCallbackItem("c", &AnyCallback).AddTo(m); }, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopening also has to set the used bytes back to 0, or the second kind would find the
        // buffer full.
        Open();
        for (int32_t n = 0; n < 64; ++n) {
            ASSERT_TRUE(c.add(library.menu)) << n;
        }
        EXPECT_EQ(library.menu.used, 64 * c.bytesEach);
        // Begins after the 64 good items, so the single error counted is the refusal of the 65th.
        ScopedLogCapture capture(library);
        EXPECT_FALSE(c.add(library.menu)) << "the 65th";
        EXPECT_EQ(library.menu.count, 64);
        EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 1);
        // Each label starts with the same letter as its case name, so this catches a refused item
        // that overwrote the last slot.
        EXPECT_EQ(library.menu.items[63]->label[0], c.name[0]) << "the last copy is whole";
    }
}

TEST_F(MenuTest, AClosedMenuOrOneWithoutBufferRefusesItems) {
    float f = 0;
    // Reset without the count set to 0, so the menu stays closed although it has a buffer.
    qvDebugMenu::Reset(handle);
    ScopedLogCapture capture(library);
    EXPECT_FALSE(qvDebugMenuFloatItem("f", &f, 0, 1, 1).AddTo(library.menu));
    EXPECT_TRUE(capture.channel.Contains("registration is closed"));
    qvDebugMenu bare(&library);
    // Opened by hand, so the refusal can only come from the missing buffer.
    bare.count = 0;
    EXPECT_FALSE(qvDebugMenuFloatItem("f", &f, 0, 1, 1).AddTo(bare));
}

TEST_F(MenuTest, TheMenuKeepsACopyOfTheItem) {
    int32_t n = 1;
    Open();
    qvDebugMenuIntItem item("n", &n, 0, 10, 2);
    item.AddTo(library.menu);
    item.step = 5;
    item.label = "changed";
    qvDebugMenu::SelectFirst(library.menu);
    Command("INCREASE VALUE");
    // 1 + 2: the step of 2 at registration counts, not the later 5, which would give 6.
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(library.menu.items[0]->label, "n");
}

// Adds menus with chosen items hidden. All items share one variable, since these tests look only
// at the selection.
class MenuMoveTest : public MenuTest {
protected:
    // Items 0..n-1; those listed hidden.
    void Build(int32_t n, std::vector<int32_t> hidden) {
        Open();
        for (int32_t i = 0; i < n; ++i) {
            const bool isHidden = std::find(hidden.begin(), hidden.end(), i) != hidden.end();
            qvDebugMenuIntItem("v", &value, 0, 0, 1, isHidden ? kDebugItemHidden : 0).AddTo(library.menu);
        }
    }
    int32_t value = 0;
};

TEST_F(MenuMoveTest, MovesSkipHiddenItemsAndStopAtTheEnds) {
    struct Case {
        const char* name;
        int32_t items;
        std::vector<int32_t> hidden;
        int32_t selected;  // before; -2: SelectFirst
        const char* command;
        int32_t expected;
    };
    // A move that finds no visible item leaves the selection where it was. Ten steps from 5 in a
    // menu of 12 stop at 11. LAST does not consider item 0: with items 1 and 2 hidden and 2
    // selected, it stays on 2 even though item 0 is visible.
    const Case cases[] = {
        {"first selectable", 5, {0, 1}, -2, "FIRST", 2},
        {"none selectable", 3, {0, 1, 2}, -2, "FIRST", -1},
        {"next skips hidden", 5, {2}, 1, "NEXT VARIABLE", 3},
        {"next on the last stays", 5, {}, 4, "NEXT VARIABLE", 4},
        {"next with only hidden after stays", 5, {3, 4}, 2, "NEXT VARIABLE", 2},
        {"prev skips hidden", 5, {2}, 3, "PREV VARIABLE", 1},
        {"prev on the first selectable stays", 5, {0}, 1, "PREV VARIABLE", 1},
        {"prev on item 0 stays", 5, {}, 0, "PREV VARIABLE", 0},
        {"next 10", 30, {}, 3, "NEXT 10", 13},
        {"next 10 near the end", 12, {}, 5, "NEXT 10", 11},
        {"prev 10", 30, {}, 13, "PREV 10", 3},
        {"last", 5, {4}, 0, "LAST", 3},
        {"last never selects item 0", 3, {1, 2}, 0, "LAST", 0},
        {"last from item 2 with only item 0 left", 3, {1, 2}, 2, "LAST", 2},
        {"nothing selected: no move", 5, {}, -1, "NEXT VARIABLE", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.items, c.hidden);
        if (c.selected == -2) {
            library.menu.selected = -1;
        } else {
            // Set directly, which can also place the selection on a hidden item or on none.
            library.menu.selected = c.selected;
        }
        Command(c.command);
        EXPECT_EQ(library.menu.selected, c.expected);
    }
}

TEST_F(MenuTest, DrawPrintsEveryShownItemWithTheSelectedOneInPurple) {
    float f = 0.5f;
    int32_t n = 3;
    bool b = true;
    Open();
    qvDebugMenuFloatItem("speed", &f, 0, 1, 0.1f).AddTo(library.menu);
    qvDebugMenuIntItem("secret", &n, 0, 5, 1, kDebugItemHidden).AddTo(library.menu);
    qvDebugMenuIntItem("count", &n, 0, 5, 1).AddTo(library.menu);
    qvDebugMenuBoolItem("flag", &b).AddTo(library.menu);
    qvDebugMenu::SelectFirst(library.menu);
    // Skips the hidden item and selects "count", the second line drawn.
    Command("NEXT VARIABLE");
    library.lineHeight = 12;
    library.menu.x = 50;
    // Any colour other than white and purple would do; the last check expects the draw to put it
    // back.
    qvDebugSetColourIndex(library, QV_DEBUG_CYAN);
    g_qvDebugVariablesPage.draw(handle);
    ASSERT_EQ(Texts(), (std::vector<std::string>{"speed : 0.500000", "count : 3", "flag : TRUE"}));
    const uint32_t white = qvDebugGetColour(QV_DEBUG_WHITE);
    const uint32_t purple = qvDebugGetColour(QV_DEBUG_PURPLE);
    EXPECT_EQ(g_drawn[0].colour, white);
    EXPECT_EQ(g_drawn[1].colour, purple);
    EXPECT_EQ(g_drawn[2].colour, white);
    EXPECT_EQ(g_drawn[0].x, 50);
    EXPECT_EQ(g_drawn[0].y, 40);  // y -1: the text origin
    // The hidden item leaves no gap: the third printed line sits at 40 + 2 * 12 = 64.
    EXPECT_EQ(g_drawn[2].y, 64);
    EXPECT_EQ(library.colourIndex, QV_DEBUG_CYAN);
}

TEST_F(MenuTest, AClosedMenuDrawsTheFailureLineAndAnUnselectedOneNothing) {
    int32_t n = 0;
    Open();
    qvDebugMenuIntItem("n", &n, 0, 0, 1).AddTo(library.menu);
    // An item is registered but SelectFirst was not called, so nothing is selected and nothing is
    // drawn.
    g_qvDebugVariablesPage.draw(handle);
    EXPECT_TRUE(g_drawn.empty());
    library.menu.selected = 0;
    // A closed menu with a selection gets the failure line, where an open one without a selection
    // stays silent.
    library.menu.count = -1;
    g_qvDebugVariablesPage.draw(handle);
    EXPECT_EQ(Texts(), std::vector<std::string>{"REGISTER VARIABLES FAILED !"});
}

// A hidden callback item rebuilding the menu at every draw, as subsystems keep their entries current.
int g_rebuilds;
// Global because the plain functions Rebuild and BuildTwo both register it.
float g_tuned = 2.0f;

// Runs from inside the draw of the very menu it empties and refills. It must add itself again, or
// it would not be there for the next draw. SelectFirst then passes over the hidden entry and lands
// on "tuned".
int Rebuild(qvDebugHandle handle) {
    ++g_rebuilds;
    qvDebugMenu& menu = **handle;
    qvDebugMenu::Reset(handle);
    menu.count = 0;
    qvDebugMenuCallbackItem("rebuild", &Rebuild, kDebugItemHidden).AddTo(menu);
    qvDebugMenuFloatItem("tuned", &g_tuned, 0, 10, 1).AddTo(menu);
    qvDebugMenu::SelectFirst(menu);
    return 0;
}

TEST_F(MenuTest, AHiddenCallbackItemRunsAtEveryDrawAndPrintsNoLine) {
    g_rebuilds = 0;
    // Called once by hand to put the callback into the menu; the counter then restarts so that it
    // matches the frame number.
    Rebuild(handle);
    g_rebuilds = 0;
    for (int frame = 1; frame <= 3; ++frame) {
        g_drawn.clear();
        g_qvDebugVariablesPage.draw(handle);
        EXPECT_EQ(g_rebuilds, frame);
        EXPECT_EQ(Texts(), std::vector<std::string>{"tuned : 2.000000"});
    }
    // Still two items after three rebuilds, so they replace the old entries and do not pile up.
    EXPECT_EQ(library.menu.count, 2);
}

// An action item prints its label and runs only when a value key is pressed on it.
int g_actions;
// Counts its calls, so the test can tell printing the item from running it.
int CountAction(qvDebugHandle) { return ++g_actions; }

TEST_F(MenuTest, AnActionItemRunsOnTheValueKeysAndPrintsItsLabel) {
    g_actions = 0;
    Open();
    qvDebugMenuCallbackItem("Save it", &CountAction, kDebugItemAction).AddTo(library.menu);
    qvDebugMenu::SelectFirst(library.menu);
    g_qvDebugVariablesPage.draw(handle);
    // Drawing must not run an action item, unlike the hidden callback item above.
    EXPECT_EQ(g_actions, 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Save it"});
    qvDebugMenu::IncreaseValue(handle);
    qvDebugMenu::DecreaseValue(handle);
    // Both directions run the same callback, once each.
    EXPECT_EQ(g_actions, 2);
}

// Opening a page of the table rebuilds the menu from its build function.
void BuildTwo(qvDebugHandle handle) {
    // Only adds items. Emptying and opening the menu, and selecting an item afterwards, is left to
    // qvDebugOpenMenuPage.
    qvDebugMenuFloatItem("a", &g_tuned, 0, 10, 1).AddTo(**handle);
    qvDebugMenuFloatItem("b", &g_tuned, 0, 10, 1).AddTo(**handle);
}

TEST_F(MenuTest, PagesOfTheTableAreFoundByParentAndNameAndOpenedAfresh) {
    qvDebugPageTable table;
    ASSERT_TRUE(qvDebugAddMenuPage(table, {"Two", "Tools", &BuildTwo}));
    EXPECT_FALSE(qvDebugAddMenuPage(table, {nullptr, "Tools", &BuildTwo}));
    // The name exists, but under another parent; both have to match.
    EXPECT_EQ(qvDebugFindMenuPage(table, "Other", "Two"), nullptr);
    const qvDebugMenuPage* page = qvDebugFindMenuPage(table, "Tools", "Two");
    ASSERT_NE(page, nullptr);
    // Opening twice must still give 2 items, not 4, with the first one selected.
    for (int open = 0; open < 2; ++open) {
        ASSERT_TRUE(qvDebugOpenMenuPage(handle, *page));
        EXPECT_EQ(library.menu.count, 2);
        EXPECT_EQ(library.menu.selected, 0);
    }
    // Starts from the current count of 1, as the refused page took no slot. Repeated names are
    // accepted until the table is full.
    for (int i = table.count; i < kDebugMenuPageMax; ++i) {
        ASSERT_TRUE(qvDebugAddMenuPage(table, {"More", "Tools", &BuildTwo}));
    }
    EXPECT_FALSE(qvDebugAddMenuPage(table, {"OneTooMany", "Tools", &BuildTwo}));
}

TEST_F(MenuTest, TheVariablesPageListsItsThirteenCommandsWithTheirKeys) {
    const char* expected[][2] = {
        {"DECREASE VALUE", "LEFT"}, {"INCREASE VALUE", "RIGHT"}, {"PREV VARIABLE", "UP"},
        {"NEXT VARIABLE", "DOWN"},  {"SET TO MIN", "INS"},        {"SET TO MAX", "SUP"},
        {"DECREASE STEP", "PAD_MINUS"}, {"INCREASE STEP", "PAD_PLUS"}, {"RESET VALUE", "ENTER"},
        {"PREV 10", "PAGE_UP"},     {"NEXT 10", "PAGE_DOWN"},     {"FIRST", "HOME"},
        {"LAST", "END"},
    };
    const qvDebugPageCommand* c = g_qvDebugVariablesPage.commands;
    for (const auto& row : expected) {
        // Stops at a table that ends early, before its null label is compared as a string.
        ASSERT_NE(c->label, nullptr);
        EXPECT_STREQ(c->label, row[0]);
        EXPECT_STREQ(c->key, row[1]);
        ++c;
    }
    // Command searches until it meets this null label, so the closing entry must stay in place.
    EXPECT_EQ(c->label, nullptr);
    EXPECT_EQ(c->handler, nullptr);
    // Reset leaves the menu closed, so items have to be registered after the page's enter function
    // has run.
    EXPECT_EQ(g_qvDebugVariablesPage.enter, &qvDebugMenu::Reset);
}

}  // namespace
