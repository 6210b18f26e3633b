// A console on a fresh headless platform, for tests that drive it through real window messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "platform/testing/testing.h"

class ConsoleTest : public ::testing::Test {
  protected:
    // A fresh platform on a 640 x 480 screen, the console record at its initial values and an
    // empty exit-routine table. The console is not opened.
    void SetUp() override;
    // Closes the console window, if open, without ending the test program.
    void TearDown() override;

    // Opens the console on a fresh platform with the given screen size and text-store size, then
    // clears the call log so that a test sees only its own calls.
    void open(uint16_t size = 16384, int16_t screen_width = 640, int16_t screen_height = 480);
    // The console window's client rows, trailing blanks removed.
    std::vector<std::string> rows() const;

    // Set before open() by tests of per-message paint order and state: the platform then sends
    // a paint for every paint request the queue finds instead of merging them until a frame.
    bool paint_each = false;
};

// The text store's contents, each separator shown as '|'.
std::string stored();
// Appends `input` to the text store as one text_append call.
void append(const std::string& input);
