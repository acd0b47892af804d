#include "plugins/resource_table.hpp"

namespace casement::detail {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  const ResourceId id = next_id_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

bool ResourceTable::close(ResourceId id) {
  std::shared_ptr<Resource> closed;  // released after the lock, in case its destructor is slow
  std::lock_guard lock(mutex_);
  auto found = resources_.find(id);
  if (found == resources_.end()) return false;
  closed = std::move(found->second);
  resources_.erase(found);
  return true;
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const {
  std::lock_guard lock(mutex_);
  auto found = resources_.find(id);
  return found == resources_.end() ? nullptr : found->second;
}

}  // namespace casement::detail
