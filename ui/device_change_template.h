// Hands discovery's hidden device-notification window (discovery/device_change_window.h) its
// dialog template from the library's resources. Done when the library loads; a test program that
// links the window without that start-up calls it in its set-up.
#pragma once

void InstallDeviceChangeWindowTemplate();
