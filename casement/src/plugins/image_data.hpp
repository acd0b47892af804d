// Images that pages hold as resources: 8-bit RGBA pixels, row by row, with no padding.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <expected>
#include <functional>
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
  std::uint64_t held_bytes() const override { return rgba.size(); }
  const int width;
  const int height;
  const std::vector<std::uint8_t> rgba;
};

// A row of RGBA pixels must fit GdkPixbuf's int row stride.
inline constexpr std::uint64_t MAX_IMAGE_SIDE = INT32_MAX / 4;
// No image has more pixels (8192 x 8192): a few bytes of a page could otherwise
// ask for gigabytes of pixels.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 64ull << 20;

// Room in the page's budget for `bytes` of pixels, asked before they are allocated.
using PixelRoom = std::function<std::expected<Claim, std::string>(std::uint64_t bytes)>;

// An image with the room that was set aside for it.
struct MadeImage {
  Claim claim;
  std::shared_ptr<ImageResource> image;
};
using ImageResult = std::expected<MadeImage, std::string>;

// Pixels as they are; `rgba` must hold width * height * 4 bytes.
[[nodiscard]] ImageResult image_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width,
                                          std::uint64_t height, const PixelRoom& room);
// An encoded image (PNG, JPEG, SVG, ICO and the other formats GdkPixbuf reads); the first
// frame of an animation. Its size is checked before its pixels are decoded.
[[nodiscard]] ImageResult decode_image(std::span<const std::uint8_t> encoded, const PixelRoom& room);
// The file read, then decoded. Blocks: for the blocking pool.
[[nodiscard]] ImageResult read_image_file(const std::string& path, const PixelRoom& room);

// The pixels as JSON text, an array of numbers: how bytes travel back to pages.
[[nodiscard]] std::string rgba_as_json(const ImageResource& image);
// The image as it is when it fits within side x side pixels, else a copy scaled down to fit.
[[nodiscard]] std::shared_ptr<ImageResource> fitted_within(const std::shared_ptr<ImageResource>& image, int side);
// A pixbuf of the image's pixels, for widgets.
[[nodiscard]] GObjectPtr<GdkPixbuf> pixbuf_of(const ImageResource& image);

}  // namespace casement::detail
