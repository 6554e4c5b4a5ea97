// The library's resources: the pictures drawn at build time and the dialog templates, each kind
// numbered on its own (a picture and a dialog may share a number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ui/dialog.h"

namespace tb::resources {

enum class ResourceType { Png, Icon };

struct EmbeddedResource {
  ResourceType type;
  int id;
  const unsigned char* data;
  size_t size;
};

// The bytes of resource (type, id); empty when there is none.
std::span<const unsigned char> FindResource(ResourceType type, int id);
// Every embedded resource, in the generator's order.
std::span<const EmbeddedResource> AllResources();

// The dialog template with the given number; null when there is none.
const tb::ui::DialogTemplate* FindDialogTemplate(int id);

}  // namespace tb::resources
