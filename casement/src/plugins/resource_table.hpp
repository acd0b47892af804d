// Objects that pages hold by number (images, menus and their items), kept
// until a page closes them or the application ends.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace casement::detail {

struct Resource {
  virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

class ResourceTable {
 public:
  ResourceId add(std::shared_ptr<Resource> resource);
  // Null when the id is unknown or names a resource of another kind.
  template <class T>
  std::shared_ptr<T> get(ResourceId id) const {
    return std::dynamic_pointer_cast<T>(find(id));
  }
  // The same, with a text that tells the page why not; `what` names T there ("an image").
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> find_as(ResourceId id, std::string_view what) const {
    auto found = find(id);
    if (!found) return std::unexpected(unknown_id_text(id));
    auto typed = std::dynamic_pointer_cast<T>(std::move(found));
    if (!typed) return std::unexpected("resource " + std::to_string(id) + " is not " + std::string(what));
    return typed;
  }
  static std::string unknown_id_text(ResourceId id) { return "unknown resource id " + std::to_string(id); }
  // False when the id is unknown.
  bool close(ResourceId id);

 private:
  std::shared_ptr<Resource> find(ResourceId id) const;

  mutable std::mutex mutex_;
  std::unordered_map<ResourceId, std::shared_ptr<Resource>> resources_;
  ResourceId next_id_ = 1;
};

}  // namespace casement::detail
