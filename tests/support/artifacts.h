// Files a test keeps for CI to collect: build/artifacts/<name>.png.
#pragma once

#include <string>

#include "platform/ui/canvas.h"

namespace tbtest {

// build/artifacts/<name>.png, its folder made.
std::string ArtifactPath(const std::string& name);

// Writes frame as build/artifacts/<name>.png; the path written, empty on failure.
std::string KeepArtifact(const tb::ui::Surface& frame, const std::string& name);

}  // namespace tbtest
