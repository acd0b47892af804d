// Move-only ownership of one GObject reference.
#pragma once

#include <glib-object.h>

#include <utility>

namespace casement::detail {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  explicit GObjectPtr(T* adopted) : object_(adopted) {}  // takes over a reference
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    // Emptying the source before reset leaves the reference with one owner; reset then releases
    // the one held here.
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  ~GObjectPtr() { reset(); }

  // For a pointer the caller does not own: the added reference balances the destructor's unref.
  // Null gives an empty pointer.
  static GObjectPtr ref(T* borrowed) {
    if (borrowed) g_object_ref(borrowed);
    return GObjectPtr(borrowed);
  }
  void reset(T* adopted = nullptr) {
    // The old reference goes first, so `adopted` must bring its own.
    if (object_) g_object_unref(object_);
    object_ = adopted;
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace casement::detail
