// The list widget over a movie our writer made: the list clip's "nb_lines" set by the movie itself, its
// line clips "line1".."line5" with their labels and sub-clips, the variables the list writes on the
// clip and its lines, and the list clip's own "empty" and "anim_loop" labels.

#include <string>
#include <vector>

#include "../qvFlash/FlashTestHost.h"
#include "flash/FlashList.h"

namespace {

// A line: the highlight "sur" and the text "text" with their labels, and the line's own labels.
// The list: five lines, "nb_lines" set by its first frame, "empty" on frame 1 and "anim_loop" from
// frame 2 (a two-frame loop back to its label).
constexpr const char* kListMovie = R"(shape 1
fill solid 40 40 60 255
rect 1 0,0 100,10
end
sprite 2
place 1 1
label out
actions
stop
end
frame
label change
actions
stop
end
frame
end
sprite 3
label normal
actions
stop
end
frame
label selected
actions
stop
end
frame
end
sprite 4
place 1 2 name=sur
place 2 3 name=text
label normal
actions
stop
end
frame
label empty
actions
stop
end
frame
label selected
actions
stop
end
frame
end
sprite 5
place 1 4 name=line1 y=0
place 2 4 name=line2 y=12
place 3 4 name=line3 y=24
place 4 4 name=line4 y=36
place 5 4 name=line5 y=48
label empty
actions
push "nb_lines" 5
setvar
stop
end
frame
label anim_loop
frame
actions
gotolabel "anim_loop"
play
end
frame
end
place 1 5 name=array_list
frame
)";

// Frames of the labels above (from 1).
constexpr int kListEmptyFrame = 1;
constexpr int kListLoopFrame = 2;
constexpr int kLineNormalFrame = 1;
constexpr int kLineEmptyFrame = 2;
constexpr int kTextNormalFrame = 1;
constexpr int kTextSelectedFrame = 2;

class NamesList : public FlashList {
public:
    int32_t GetCount() override { return static_cast<int32_t>(names.size()); }
    void FillLine(int32_t item, int32_t line) override {
        SetLineState(line + 1, 0);
        SetLineText(line + 1, "name", names[item].c_str());
    }
    std::vector<std::string> names;
};

class FlashListMovie : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        movie = Load(std::string(kMovieHead) + kListMovie);
        ASSERT_NE(movie, nullptr);
        ASSERT_TRUE(list.Attach("/array_list", movie));
    }
    std::string Line(int line, const char* field) {
        return Var(movie, ("/array_list/line" + std::to_string(line) + field).c_str());
    }
    int LineFrame(int line, const char* clip = "") {
        return CurrentFrame(movie, ("/array_list/line" + std::to_string(line) + clip).c_str());
    }
    // The list clip plays its "anim_loop" frames.
    bool Looping() {
        const int frame = CurrentFrame(movie, "/array_list");
        return frame == kListLoopFrame || frame == kListLoopFrame + 1;
    }
    void SetNames(int count) {
        list.names.clear();
        for (int i = 0; i < count; ++i) {
            list.names.push_back("item" + std::to_string(i));
        }
    }

    qvFlashHandle movie = nullptr;
    NamesList list;
};

TEST_F(FlashListMovie, AShortListFillsItsLinesAndSendsTheRestToEmpty) {
    SetNames(3);
    list.ReadLayout();
    Frame(movie);  // the labels are reached at the movie's next frame
    EXPECT_EQ(list.nbLines, 5);  // the movie's own "nb_lines"
    EXPECT_EQ(Var(movie, "/array_list:total_lines"), "3");
    EXPECT_TRUE(Looping());
    for (int line = 1; line <= 3; ++line) {
        EXPECT_EQ(Line(line, ":name"), "item" + std::to_string(line - 1)) << line;
        EXPECT_EQ(Line(line, "/:IsValid"), "1") << line;
        EXPECT_EQ(LineFrame(line), kLineNormalFrame) << line;
    }
    for (int line = 4; line <= 5; ++line) {
        EXPECT_EQ(Line(line, "/:IsValid"), "0") << line;
        EXPECT_EQ(LineFrame(line), kLineEmptyFrame) << line;
        EXPECT_EQ(Line(line, ":name"), "<none>") << line;
    }
    // The list clip's own variables: the count, the first shown item, the selected item and line.
    EXPECT_EQ(Var(movie, "/array_list:cur_list_line"), "0");
    EXPECT_EQ(Var(movie, "/array_list:start_line"), "1");
    EXPECT_EQ(Var(movie, "/array_list:cur_line"), "1");
}

TEST_F(FlashListMovie, ScrollingAndTheLastWindowMoveTheSelectionHighlight) {
    SetNames(12);
    list.ReadLayout();
    EXPECT_EQ(LineFrame(1, "/text"), kTextNormalFrame);  // line 0 was already the current one
    list.ScrollBy(10);
    EXPECT_EQ(list.start, 7);
    EXPECT_EQ(Var(movie, "/array_list:cur_list_line"), "7");
    EXPECT_EQ(Line(1, ":name"), "item7");
    EXPECT_EQ(Line(5, ":name"), "item11");

    ASSERT_TRUE(list.OnCommand("scla", movie));
    Frame(movie);
    EXPECT_EQ(Var(movie, "/array_list:cur_line"), "5");
    EXPECT_EQ(Var(movie, "/array_list:start_line"), "12");
    EXPECT_EQ(LineFrame(5, "/text"), kTextSelectedFrame);
    EXPECT_EQ(LineFrame(1, "/text"), kTextNormalFrame);

    // The movie moves its own selection; "rlvr" reads it back and publishes the selected item.
    qvFlashSetVariableString(movie, "/array_list:cur_line", "2");
    ASSERT_TRUE(list.OnCommand("rlvr", movie));
    EXPECT_EQ(list.curLine, 1);
    EXPECT_EQ(Var(movie, "/array_list:start_line"), "9");
}

TEST_F(FlashListMovie, AnEmptyListShowsEmptyAndItemsRestartTheLoop) {
    list.ReadLayout();
    Frame(movie);
    EXPECT_EQ(CurrentFrame(movie, "/array_list"), kListEmptyFrame);
    EXPECT_EQ(Var(movie, "/array_list:total_lines"), "0");
    SetNames(2);
    list.Refresh();
    Frame(movie);
    EXPECT_TRUE(Looping());
    Frame(movie, 3);  // the loop keeps playing
    EXPECT_TRUE(Looping());
    EXPECT_EQ(Line(2, ":name"), "item1");
    EXPECT_EQ(LineFrame(3), kLineEmptyFrame);
}

}  // namespace
