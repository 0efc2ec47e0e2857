// The interlaced display on SDL's dummy video driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "video/display.h"

namespace {

// No field pixel in these tests can equal this color where it matters: the tags plus a row number
// stay at 0x300257 or below. Its top byte is zero, so it survives the mask in window_pixel and can
// be compared directly.
constexpr Uint32 untouched = 0x00ABCDEF;

class Display : public ::testing::Test {
protected:
    // SDL is started again for each test, so every window begins entirely in the untouched color
    // and whatever differs later was drawn by the test itself.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        screen = SDL_SetVideoMode(800, 600, 32, 0);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        field = SDL_CreateRGBSurface(0, 800, 600, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
        ASSERT_NE(field, nullptr) << SDL_GetError();
        SDL_FillRect(screen, nullptr, untouched);
    }
    void TearDown() override {
        // Only the field is freed here. The surface from SDL_SetVideoMode belongs to SDL, which
        // releases it in SDL_Quit, so freeing it as well would be wrong.
        SDL_FreeSurface(field);
        SDL_Quit();
    }

    // Every field row r holds tag + r, so that each window row tells where it came from.
    void fill_field(Uint32 tag) {
        for (int r = 0; r < 600; ++r) {
            SDL_Rect row = {0, static_cast<Sint16>(r), 800, 1};
            SDL_FillRect(field, &row, tag + static_cast<Uint32>(r));
        }
    }
    Uint32 window_pixel(int row, int column) {
        SDL_LockSurface(screen);
        // The pitch is in bytes and may include padding, so it is divided by 4 to step in 32-bit
        // pixels. The mask below drops the unused top byte, whose content the format does not
        // define.
        const Uint32 p = static_cast<Uint32 *>(screen->pixels)[row * screen->pitch / 4 + column];
        SDL_UnlockSurface(screen);
        return p & 0x00FFFFFF;
    }

    SDL_Surface *screen = nullptr, *field = nullptr;
};

TEST_F(Display, ParityZeroThenOneWeavesTwoFields) {
    fill_field(0x100000);
    drawScreen(screen, field, 0);
    fill_field(0x200000);
    drawScreen(screen, field, 1);
    // Field row i belongs at window row 2i for parity 0 and 2i + 1 for parity 1. The last index,
    // 253, checks window rows 506 and 507, the final pair shown.
    for (int i : {0, 1, 100, 253}) {
        EXPECT_EQ(window_pixel(2 * i, 5), 0x100000u + i) << "even row " << 2 * i;
        EXPECT_EQ(window_pixel(2 * i + 1, 795), 0x200000u + i) << "odd row " << 2 * i + 1;
    }
}

TEST_F(Display, TwoFieldsOfOneParityLeaveTheOtherRowsAlone) {
    fill_field(0x100000);
    drawScreen(screen, field, 0);
    fill_field(0x300000);
    drawScreen(screen, field, 0);
    EXPECT_EQ(window_pixel(0, 0), 0x300000u);
    EXPECT_EQ(window_pixel(506, 400), 0x300000u + 253);
    for (int row : {1, 3, 255, 507})
        EXPECT_EQ(window_pixel(row, 400), untouched) << row;
}

TEST_F(Display, RowsFrom508AndFieldRowsFrom254AreNeverShown) {
    fill_field(0x100000);
    drawScreen(screen, field, 0);
    drawScreen(screen, field, 1);
    for (int row = 0; row < 600; ++row) {
        const Uint32 p = window_pixel(row, 400);
        if (row >= 508) {
            EXPECT_EQ(p, untouched) << row;
        } else {
            // The bound also catches a row that was skipped: untouched is 0xABCDEF, far above
            // 0x1000FE, so such a row fails here too.
            EXPECT_LT(p, 0x100000u + 254) << "window row " << row << " shows a field row past 253";
        }
    }
}

// Off-screen pictures are woven in memory: the same pixels as drawScreen, every row of both
// parities, the rows past 507 untouched.
TEST_F(Display, WeavingInMemoryGivesDrawScreensPixels) {
    SDL_Surface *by_blit = create_frame_surface(), *in_memory = create_frame_surface();
    ASSERT_TRUE(by_blit && in_memory) << SDL_GetError();
    SDL_FillRect(by_blit, nullptr, untouched);
    SDL_FillRect(in_memory, nullptr, untouched);
    // A fixed seed repeats the same pictures on every run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    // The two frames are kept from one pass to the next. This order starts with the odd rows,
    // repeats parity 0 and returns to 1, so stale rows of the other parity are compared as well.
    for (int parity : {1, 0, 0, 1}) {
        SDL_LockSurface(field);
        Uint32 *pixels = static_cast<Uint32 *>(field->pixels);
        for (int k = 0; k < field->h * field->pitch / 4; ++k)
            pixels[k] = random() & 0x00FFFFFF;
        SDL_UnlockSurface(field);
        drawScreen(by_blit, field, parity);
        weave_field(in_memory, field, parity);
        // The whole surface is compared, padding and bottom rows included. ASSERT stops at the
        // first difference, since later passes would only carry it along.
        ASSERT_EQ(std::memcmp(by_blit->pixels, in_memory->pixels,
                              static_cast<size_t>(by_blit->h) * by_blit->pitch),
                  0)
            << "parity " << parity;
    }
    SDL_FreeSurface(by_blit);
    SDL_FreeSurface(in_memory);
}

} // namespace
