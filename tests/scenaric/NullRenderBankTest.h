// A test of one scenaric bank over the null render library: the bank list emptied before and after,
// the bank unloaded before the library stops.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "nullrender/NullRenderLibrary.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"

class NullRenderBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetSCBankList().Clear();
        render.emplace();
        ASSERT_TRUE(render->ready);
    }
    void TearDown() override {
        bank.Unload();
        GetSCBankList().Clear();
        render.reset();
    }
    std::optional<NullRenderLibrary> render;
    SCBank bank;
};
