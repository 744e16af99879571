// A headless game window for tests: the platform on the fast clock, the
// system record cleared, the class registered and the main window made.
#pragma once

#include <string>

#include "engine/system/sysmgr.h"

// Returns false (with a gtest failure) when the window cannot be made.
bool test_OpenGameWindow(const std::string& script = {});
// Starts the 25 ms game clock on the fast clock.
void test_StartClock();
// Closes the window and the platform.
void test_Close();
