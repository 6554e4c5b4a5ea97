/*
 * Serves read-only views of the externally linked resource table without copying its bytes; lookup
 * is a linear scan, so the first match wins.
 */
#include "resources/resources.h"

namespace tb::resources {

extern const EmbeddedResource kEmbeddedResources[];
extern const size_t kEmbeddedResourceCount;

std::span<const EmbeddedResource> AllResources() { return {kEmbeddedResources, kEmbeddedResourceCount}; }

std::span<const unsigned char> FindResource(ResourceType type, int id) {
  for (const auto& r : AllResources()) {
    if (r.type == type && r.id == id) return {r.data, r.size};
  }
  return {};
}

}  // namespace tb::resources
