// Images that pages hold as resources: 8-bit RGBA pixels, row by row, with no padding.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"
#include "plugins/resource_table.hpp"

namespace casement::detail {

struct ImageResource : Resource {
  ImageResource(int width_, int height_, std::vector<std::uint8_t> rgba_)
      : width(width_), height(height_), rgba(std::move(rgba_)) {}
  const int width;
  const int height;
  const std::vector<std::uint8_t> rgba;
};

// A row of RGBA pixels must fit GdkPixbuf's int row stride.
inline constexpr std::uint64_t MAX_IMAGE_SIDE = INT32_MAX / 4;

using ImageResult = std::expected<std::shared_ptr<ImageResource>, std::string>;

// Pixels as they are; `rgba` must hold width * height * 4 bytes.
[[nodiscard]] ImageResult image_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width,
                                          std::uint64_t height);
// An encoded image (PNG, JPEG, ICO and the other formats GdkPixbuf reads); the first frame of an animation.
[[nodiscard]] ImageResult decode_image(std::span<const std::uint8_t> encoded);
// The file read, then decoded. Blocks: for the blocking pool.
[[nodiscard]] ImageResult read_image_file(const std::string& path);

// The pixels as JSON text, an array of numbers: how bytes travel back to pages.
[[nodiscard]] std::string rgba_as_json(const ImageResource& image);
// A pixbuf of the image's pixels, for widgets.
[[nodiscard]] GObjectPtr<GdkPixbuf> pixbuf_of(const ImageResource& image);

}  // namespace casement::detail
