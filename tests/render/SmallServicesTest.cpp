// The thin core services: "Service : Profile" and "Service : Movie" through their lifecycle, and the
// Flash service's lock helpers and callback holder.

#include <gtest/gtest.h>

#include "flash/GServiceFlash.h"
#include "flash/GServiceMovie.h"
#include "qvMovie/qvMovie.h"
#include "render/GSProfile.h"

namespace {

TEST(SmallServicesTest, TheProfileServiceClearsItsWordAndDoesNothingElse) {
    // The word is set non-zero before the service exists, so the 0 read after construction can
    // only come from the constructor.
    g_profileFrameWord = 0xDEADBEEF;
    GSProfile profile;
    EXPECT_EQ(g_profileFrameWord, 0u);
    EXPECT_STREQ(profile.GetName(), "Service : Profile");
    profile.disabled = true;
    EXPECT_TRUE(profile.Init(nullptr));
    EXPECT_FALSE(profile.disabled);
    // A non-zero value after Init means that a clear in Update, Draw or Term would show up as
    // something other than 5.
    g_profileFrameWord = 5;
    profile.Update(0.1f, 1.0f);
    profile.Draw();
    profile.Term();
    EXPECT_EQ(g_profileFrameWord, 5u);
}

TEST(SmallServicesTest, AMovieLibraryNeedingNoMemoryGetsANullBufferAndTermFreesNothing) {
    qvMovie& library = qvMovieGetLibrary();
    // The null buffer expected below follows only from a size of 0, so the test stops here if the
    // library asks for memory.
    ASSERT_EQ(library.GetMemorySize(), 0u);
    GServiceMovie movie;
    EXPECT_STREQ(movie.GetName(), "Service : Movie");
    EXPECT_TRUE(movie.Init(nullptr));
    EXPECT_EQ(movie.GetMemory(), nullptr);
    EXPECT_EQ(library.memory, nullptr);
    EXPECT_EQ(library.memorySize, 0u);
    EXPECT_TRUE(library.initialised);
    movie.Update(0.016f, 1.0f);
    movie.Term();
    EXPECT_FALSE(library.initialised);
    EXPECT_EQ(movie.GetMemory(), nullptr);
}

TEST(SmallServicesTest, TheFlashLockHelpersTakeAndReleaseTheRecordsMutex) {
    GServiceFlash flash;
    EXPECT_FALSE(flash.flashLock.IsLocked());
    flash.Lock();
    EXPECT_TRUE(flash.flashLock.IsLocked());
    flash.Lock();  // the holder may lock again
    // Every Lock needs its own Unlock: with two taken, the first release leaves the mutex held and
    // the second frees it.
    flash.Unlock();
    EXPECT_TRUE(flash.flashLock.IsLocked());
    flash.Unlock();
    EXPECT_FALSE(flash.flashLock.IsLocked());
}

}  // namespace
