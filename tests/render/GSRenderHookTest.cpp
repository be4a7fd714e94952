// The render service's hook lists: appended at the tail, unlinked, called in order until one answers
// false, each with its list's context.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/GSRender.h"

namespace {

std::string g_calls;

class NamedHook : public qvRenderHook {
public:
    NamedHook(char hookName, bool hookAnswer) : name(hookName), answer(hookAnswer) {}
    bool Call(int32_t context) override {
        g_calls += name;
        g_calls += std::to_string(context);
        return answer;
    }
    char name;
    bool answer;
};

TEST(GSRenderHookTest, HooksAreCalledInListOrderUntilOneAnswersFalse) {
    struct Case {
        const char* name;
        std::vector<bool> answers;  // hooks a, b, c... in the order they are added
        const char* calls;
        bool result;
    };
    const Case cases[] = {
        {"an empty list", {}, "", true},
        {"all go on", {true, true, true}, "a3b3c3", true},
        {"the second stops the walk", {true, false, true}, "a3b3", false},
        {"the last answers false", {true, false}, "a3b3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NamedHook> hooks;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            hooks.emplace_back(static_cast<char>('a' + i), c.answers[i]);
        }
        qvRenderHookList list{kHookContextDetailLevel, nullptr};
        for (NamedHook& hook : hooks) {
            GSRender::AddHook(list, &hook);
        }
        g_calls.clear();
        EXPECT_EQ(GSRender::CallHooks(list), c.result);
        EXPECT_EQ(g_calls, c.calls);
    }
}

TEST(GSRenderHookTest, RemovedHooksAreNoLongerCalledAndAHookIsListedOnce) {
    NamedHook a('a', true), b('b', true), c('c', true);
    qvRenderHookList list{kHookContextVideoMode, nullptr};
    for (NamedHook* hook : {&a, &b, &c, &a}) {
        GSRender::AddHook(list, hook);
    }
    GSRender::RemoveHook(list, &b);
    GSRender::RemoveHook(list, &b);  // not listed any more: nothing happens
    g_calls.clear();
    EXPECT_TRUE(GSRender::CallHooks(list));
    EXPECT_EQ(g_calls, "a0c0");
    GSRender::RemoveHook(list, &a);
    GSRender::RemoveHook(list, &c);
    EXPECT_EQ(list.head, nullptr);
    GSRender::AddHook(list, &b);  // a hook that left a list can join it again
    g_calls.clear();
    EXPECT_TRUE(GSRender::CallHooks(list));
    EXPECT_EQ(g_calls, "b0");
}

}  // namespace
