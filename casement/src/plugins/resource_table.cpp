/*
 * Keeps the objects that pages hold by number and counts their bytes against a budget for each
 * window's current document. Room is first set aside with a Claim; adding the resource moves those
 * bytes from the claim to the table entry, and closing it gives them back. One mutex guards the
 * maps and the id counter, and resources are released after it is unlocked. A page is current only
 * after page_changed has announced its document, so that call must come before any claim.
 */
#include "plugins/resource_table.hpp"

#include <utility>

namespace casement::detail {

namespace {
constexpr const char* PAGE_GONE_TEXT = "the page that asked has gone";
}  // namespace

// The moved-from claim is left without a table, so its destructor returns nothing and the bytes
// are not given back twice.
Claim::Claim(Claim&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), page_(other.page_), bytes_(std::exchange(other.bytes_, 0)) {}

Claim& Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    give_back();
    table_ = std::exchange(other.table_, nullptr);
    page_ = other.page_;
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

Claim::~Claim() { give_back(); }

void Claim::give_back() {
  // This takes the table's mutex, which is not recursive, so a claim that still has its table must
  // not be dropped while that lock is held.
  if (table_) table_->give_back(page_, bytes_);
  table_ = nullptr;
  bytes_ = 0;
}

template <class Gone>
std::unordered_map<ResourceId, ResourceTable::Held> ResourceTable::take_out(Gone gone) {
  std::unordered_map<ResourceId, Held> taken;
  for (auto it = resources_.begin(); it != resources_.end();) {
    if (gone(it->second.page)) {
      // The iterator steps on before its old element is extracted, as extraction invalidates
      // iterators to that element.
      taken.insert(resources_.extract(it++));
    } else {
      ++it;
    }
  }
  return taken;
}

void ResourceTable::page_changed(PageId current) {
  std::unordered_map<ResourceId, Held> gone;  // released after the lock, in case a destructor is slow
  std::lock_guard lock(mutex_);
  current_documents_[current.window] = current.document;
  // Claims of earlier documents may still be out; give_back ignores them from now on, so they
  // cannot pull the new count below zero.
  budget_used_[current.window] = 0;
  gone = take_out([&](PageId page) { return page.window == current.window && page.document != current.document; });
}

void ResourceTable::window_closed(std::uint64_t window) {
  std::unordered_map<ResourceId, Held> gone;
  std::lock_guard lock(mutex_);
  current_documents_.erase(window);
  budget_used_.erase(window);
  gone = take_out([&](PageId page) { return page.window == window; });
}

bool ResourceTable::is_current(PageId page) const {
  auto found = current_documents_.find(page.window);
  return found != current_documents_.end() && found->second == page.document;
}

std::expected<Claim, std::string> ResourceTable::claim(PageId page, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  if (!is_current(page)) return std::unexpected(PAGE_GONE_TEXT);
  std::uint64_t& used = budget_used_[page.window];
  // Comparing with the room left avoids overflow in used + bytes. With 200 MiB of the 256 MiB
  // used, 56 MiB still fits and one byte more is refused.
  if (bytes > PAGE_RESOURCE_BUDGET - used) {
    return std::unexpected("the page's resources would take more than " + std::to_string(PAGE_RESOURCE_BUDGET) +
                           " bytes");
  }
  used += bytes;
  return Claim(this, page, bytes);
}

void ResourceTable::give_back(PageId page, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  if (is_current(page)) budget_used_[page.window] -= bytes;
}

ResourceId ResourceTable::register_held(Held held) {
  const ResourceId id = next_id_++;
  resources_.emplace(id, std::move(held));
  return id;
}

std::expected<ResourceId, std::string> ResourceTable::add(Claim claim, std::shared_ptr<Resource> resource) {
  // The size is read once and stored with the entry, so close subtracts the amount that was
  // counted even if held_bytes changes later.
  const std::uint64_t bytes = resource->held_bytes();
  std::lock_guard lock(mutex_);
  // On a refusal the claim keeps its table. As a parameter it is destroyed after the lock is
  // released, so its destructor can lock again to return the bytes.
  if (claim.table_ != this || !is_current(claim.page_)) return std::unexpected(PAGE_GONE_TEXT);
  // With 100 bytes claimed and 60 held, 40 go back below and 60 stay counted until the resource is
  // closed.
  if (bytes > claim.bytes_) return std::unexpected("the resource holds more than was set aside for it");
  // What the claim set aside beyond the resource's own bytes goes back to the page.
  budget_used_[claim.page_.window] -= claim.bytes_ - bytes;
  const PageId page = claim.page_;
  claim.table_ = nullptr;  // the bytes now belong to the resource
  return register_held({page, std::move(resource), bytes});
}

ResourceId ResourceTable::add(PageId page, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // The number is used up without an entry, so a later lookup finds nothing under it.
  if (!is_current(page)) return next_id_++;
  return register_held({page, std::move(resource), 0});
}

bool ResourceTable::close(PageId page, ResourceId id) {
  std::shared_ptr<Resource> closed;  // released after the lock, in case its destructor is slow
  std::lock_guard lock(mutex_);
  auto found = resources_.find(id);
  if (found == resources_.end() || found->second.page != page) return false;
  closed = std::move(found->second.resource);
  if (is_current(page)) budget_used_[page.window] -= found->second.bytes;
  resources_.erase(found);
  return true;
}

std::shared_ptr<Resource> ResourceTable::find(PageId page, ResourceId id) const {
  std::lock_guard lock(mutex_);
  auto found = resources_.find(id);
  // The shared pointer keeps the resource alive for the caller even if the page closes it
  // meanwhile.
  return found == resources_.end() || found->second.page != page ? nullptr : found->second.resource;
}

std::uint64_t ResourceTable::page_bytes(PageId page) const {
  std::lock_guard lock(mutex_);
  if (!is_current(page)) return 0;
  auto found = budget_used_.find(page.window);
  return found == budget_used_.end() ? 0 : found->second;
}

}  // namespace casement::detail
