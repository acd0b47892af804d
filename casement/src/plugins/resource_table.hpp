// Objects that pages hold by number (images, menus and their items). Each
// belongs to the page that made it, the document a window shows: other pages
// cannot name it, and it goes when the page closes it, when the window shows
// another document, or when the window closes.
#pragma once

#include <compare>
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
  // What it holds in memory, counted against its page's budget.
  virtual std::uint64_t held_bytes() const { return 0; }
};

using ResourceId = std::uint32_t;

// One document of one window.
struct PageId {
  std::uint64_t window = 0;    // the window's serial number, never reused
  std::uint64_t document = 0;  // counts the documents the window has shown
  friend auto operator<=>(const PageId&, const PageId&) = default;
};

// What the resources of one page may hold in all.
inline constexpr std::uint64_t PAGE_RESOURCE_BUDGET = 256ull << 20;

class ResourceTable;

// Room set aside in a page's budget for a resource still being made; given
// back when dropped unless the resource is added with it.
class Claim {
 public:
  Claim() = default;
  Claim(Claim&& other) noexcept;
  Claim& operator=(Claim&& other) noexcept;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim();

  std::uint64_t bytes() const { return bytes_; }

 private:
  friend class ResourceTable;
  Claim(ResourceTable* table, PageId page, std::uint64_t bytes) : table_(table), page_(page), bytes_(bytes) {}
  void give_back();

  ResourceTable* table_ = nullptr;
  PageId page_;
  std::uint64_t bytes_ = 0;
};

class ResourceTable {
 public:
  // The window shows the document `current` now: the resources of its earlier documents go.
  void page_changed(PageId current);
  // The window has closed: all its resources go.
  void window_closed(std::uint64_t window);

  // Room for `bytes` more in the page's budget; refused when the page would hold too much or
  // has gone.
  [[nodiscard]] std::expected<Claim, std::string> claim(PageId page, std::uint64_t bytes);
  // Registers a resource made with `claim` (which must cover its held bytes) for the claim's page.
  [[nodiscard]] std::expected<ResourceId, std::string> add(Claim claim, std::shared_ptr<Resource> resource);
  // Registers a resource that holds nothing counted; a page that has gone gets a number that names nothing.
  ResourceId add(PageId page, std::shared_ptr<Resource> resource);

  // Null when the page holds no such resource, or one of another kind.
  template <class T>
  std::shared_ptr<T> get(PageId page, ResourceId id) const {
    return std::dynamic_pointer_cast<T>(find(page, id));
  }
  // The same, with a text that tells the page why not; `what` names T there ("an image").
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> find_as(PageId page, ResourceId id, std::string_view what) const {
    auto found = find(page, id);
    if (!found) return std::unexpected(unknown_id_text(id));
    auto typed = std::dynamic_pointer_cast<T>(std::move(found));
    if (!typed) return std::unexpected("resource " + std::to_string(id) + " is not " + std::string(what));
    return typed;
  }
  // Another page's resource is as unknown as a closed one.
  static std::string unknown_id_text(ResourceId id) { return "unknown resource id " + std::to_string(id); }
  // False when the page holds no such resource.
  bool close(PageId page, ResourceId id);

  // What the page holds and has claimed, in bytes.
  std::uint64_t page_bytes(PageId page) const;

 private:
  friend class Claim;
  struct Held {
    PageId page;
    std::shared_ptr<Resource> resource;
    std::uint64_t bytes = 0;
  };

  std::shared_ptr<Resource> find(PageId page, ResourceId id) const;
  bool is_current(PageId page) const;  // with the lock held
  void give_back(PageId page, std::uint64_t bytes);
  ResourceId register_held(Held held);  // with the lock held
  // Takes out the resources for which `gone` holds; they are released by the caller, after the lock.
  template <class Gone>
  std::unordered_map<ResourceId, Held> take_out(Gone gone);

  mutable std::mutex mutex_;
  std::unordered_map<ResourceId, Held> resources_;
  std::unordered_map<std::uint64_t, std::uint64_t> current_documents_;  // by window
  std::unordered_map<std::uint64_t, std::uint64_t> budget_used_;        // by window, of its current document
  ResourceId next_id_ = 1;
};

// The resources of one page, as a plugin command sees them.
class PageResources {
 public:
  PageResources(ResourceTable& table, PageId page) : table_(table), page_(page) {}

  [[nodiscard]] std::expected<Claim, std::string> claim(std::uint64_t bytes) const {
    return table_.claim(page_, bytes);
  }
  [[nodiscard]] std::expected<ResourceId, std::string> add(Claim claim, std::shared_ptr<Resource> resource) const {
    return table_.add(std::move(claim), std::move(resource));
  }
  ResourceId add(std::shared_ptr<Resource> resource) const { return table_.add(page_, std::move(resource)); }
  template <class T>
  std::shared_ptr<T> get(ResourceId id) const {
    return table_.get<T>(page_, id);
  }
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> find_as(ResourceId id, std::string_view what) const {
    return table_.find_as<T>(page_, id, what);
  }
  bool close(ResourceId id) const { return table_.close(page_, id); }
  PageId page() const { return page_; }

 private:
  ResourceTable& table_;
  PageId page_;
};

}  // namespace casement::detail
