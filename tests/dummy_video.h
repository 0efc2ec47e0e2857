// Test suites that decode onto SDL surfaces, on SDL's dummy video driver: no display needed.
#ifndef NTSCOPE_TESTS_DUMMY_VIDEO_H
#define NTSCOPE_TESTS_DUMMY_VIDEO_H

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

class DummyVideoSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
};

#endif
