// Test hooks of the window layer: the headless backend's screen and clock, synthetic input, and
// snapshots of what a window shows (on either backend).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/canvas.h"
#include "platform/ui/ui_types.h"

namespace tb::ui::headless {

// The screen size the headless backend reports (1280 by 1024 until set).
void SetScreenSize(Size size);

// Replaces the layer's clock with one that moves only when told; timers run on it.
void UseManualClock(int64_t startMs = 0);
void AdvanceClock(int64_t ms);
void UseRealClock();

// Synthetic input, queued for the window's thread like real input: client coordinates of the
// given window; capture and modal pages apply as they do to real input.
bool MouseDown(WindowHandle window, Point point);
bool MouseMove(WindowHandle window, Point point);
bool MouseUp(WindowHandle window, Point point);
bool Click(WindowHandle window, Point point);
bool KeyDown(WindowHandle window, intptr_t virtualKey);
// Every character of text typed in turn (one WM_CHAR each).
bool TypeText(WindowHandle window, std::string_view text);
// text inserted in one go, as from the clipboard.
bool Paste(WindowHandle window, std::string_view text);

// What the screen shows of the window (owner thread only): the offscreen image headless, the
// X server's pixels on X11.
bool Snapshot(WindowHandle window, Surface& out);
bool SnapshotToPng(WindowHandle window, const std::string& path);

}  // namespace tb::ui::headless
