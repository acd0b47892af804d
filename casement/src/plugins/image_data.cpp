#include "plugins/image_data.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <new>
#include <system_error>

namespace casement::detail {

namespace {

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

std::string decode_error_text(const GError* error) {
  return std::string("cannot decode the image: ") + (error ? error->message : "no image in the data");
}

std::string too_large_text(std::uint64_t width, std::uint64_t height) {
  return "the image is too large: " + std::to_string(width) + "x" + std::to_string(height) + " pixels, at most " +
         std::to_string(MAX_IMAGE_PIXELS);
}

// The room for an image of that size, or why there is none.
std::expected<Claim, std::string> room_for(std::uint64_t width, std::uint64_t height, const PixelRoom& room) {
  if (width * height > MAX_IMAGE_PIXELS) return std::unexpected(too_large_text(width, height));
  return room(width * height * 4);
}

// A GdkPixbuf loader that is closed on every path, as GdkPixbuf asks. The size
// is checked as soon as the loader knows it, before it allocates the pixels.
class Decoder {
 public:
  explicit Decoder(const PixelRoom& room) : loader_(gdk_pixbuf_loader_new()), room_(room) {
    g_signal_connect(loader_.get(), "size-prepared", G_CALLBACK(on_size_prepared), this);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    if (!closed_) gdk_pixbuf_loader_close(loader_.get(), nullptr);
  }

  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) {
    g_autoptr(GError) error = nullptr;
    const bool written = bytes.empty() || gdk_pixbuf_loader_write(loader_.get(), bytes.data(), bytes.size(), &error);
    if (!claim_) return std::unexpected(claim_.error());
    if (!written) return std::unexpected(decode_error_text(error));
    return {};
  }

  ImageResult finish() {
    g_autoptr(GError) error = nullptr;
    closed_ = true;
    const bool closed = gdk_pixbuf_loader_close(loader_.get(), &error);
    if (!claim_) return std::unexpected(claim_.error());
    if (!closed) return std::unexpected(decode_error_text(error));
    GdkPixbuf* frame = gdk_pixbuf_loader_get_pixbuf(loader_.get());
    if (!frame) return std::unexpected(decode_error_text(nullptr));
    const auto width = static_cast<std::uint64_t>(gdk_pixbuf_get_width(frame));
    const auto height = static_cast<std::uint64_t>(gdk_pixbuf_get_height(frame));
    // A loader that never told the size: its pixels are bounded by its data, but not the page's budget.
    if (!sized_) claim_ = room_for(width, height, room_);
    if (!claim_) return std::unexpected(claim_.error());
    if (width * height * 4 > claim_->bytes()) return std::unexpected(too_large_text(width, height));
    auto image = image_of(frame);
    if (!image) return std::unexpected(image.error());
    return MadeImage{std::move(*claim_), std::move(*image)};
  }

 private:
  static void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto& decoder = *static_cast<Decoder*>(data);
    decoder.sized_ = true;
    decoder.claim_ = Claim();  // the room of an earlier size goes back first
    try {
      decoder.claim_ = room_for(static_cast<std::uint64_t>(std::max(width, 0)),
                                static_cast<std::uint64_t>(std::max(height, 0)), decoder.room_);
    } catch (const std::exception&) {  // nothing may unwind through the loader
      decoder.claim_ = std::unexpected("not enough memory for the image");
    }
    // A size of nothing makes the loaders give up before they allocate.
    if (!decoder.claim_) gdk_pixbuf_loader_set_size(loader, 0, 0);
  }

  // 8-bit RGBA rows with no padding, whether the frame has an alpha channel or not.
  static std::expected<std::shared_ptr<ImageResource>, std::string> image_of(GdkPixbuf* frame) {
    const int width = gdk_pixbuf_get_width(frame);
    const int height = gdk_pixbuf_get_height(frame);
    const int stride = gdk_pixbuf_get_rowstride(frame);
    const int channels = gdk_pixbuf_get_n_channels(frame);
    const std::uint8_t* pixels = gdk_pixbuf_read_pixels(frame);
    const auto row = static_cast<std::size_t>(width) * 4;
    try {
      std::vector<std::uint8_t> rgba(row * static_cast<std::size_t>(height));
      for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = pixels + static_cast<std::size_t>(y) * stride;
        std::uint8_t* to = rgba.data() + static_cast<std::size_t>(y) * row;
        for (int x = 0; x < width; ++x, from += channels, to += 4) {
          std::copy_n(from, 3, to);
          to[3] = channels == 4 ? from[3] : 255;
        }
      }
      return std::make_shared<ImageResource>(width, height, std::move(rgba));
    } catch (const std::bad_alloc&) {
      return std::unexpected("not enough memory for the image");
    }
  }

  GObjectPtr<GdkPixbufLoader> loader_;
  const PixelRoom& room_;
  std::expected<Claim, std::string> claim_{Claim()};
  bool sized_ = false;
  bool closed_ = false;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ImageResult image_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height,
                            const PixelRoom& room) {
  if (width == 0 || height == 0) return std::unexpected("an image is at least one pixel wide and high");
  if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) return std::unexpected("the image is too large");
  // Both sides fit 31 bits, so the product cannot overflow.
  if (width * height > MAX_IMAGE_PIXELS) return std::unexpected(too_large_text(width, height));
  const std::uint64_t expected = width * height * 4;
  if (rgba.size() != expected) {
    return std::unexpected("the RGBA data holds " + std::to_string(rgba.size()) + " bytes, but a " +
                           std::to_string(width) + "x" + std::to_string(height) + " image needs " +
                           std::to_string(expected));
  }
  auto claim = room(expected);
  if (!claim) return std::unexpected(claim.error());
  return MadeImage{std::move(*claim),
                   std::make_shared<ImageResource>(static_cast<int>(width), static_cast<int>(height), std::move(rgba))};
}

ImageResult decode_image(std::span<const std::uint8_t> encoded, const PixelRoom& room) {
  Decoder decoder(room);
  if (auto written = decoder.write(encoded); !written) return std::unexpected(written.error());
  return decoder.finish();
}

ImageResult read_image_file(const std::string& path, const PixelRoom& room) {
  // Not blocking in open, so that a named pipe is refused below instead of waited on.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(os_error_text(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(os_error_text(errno));
  // A device or a pipe could be read without end.
  if (!S_ISREG(status.st_mode)) return std::unexpected("`" + path + "` is not a regular file");
  Decoder decoder(room);
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(os_error_text(errno));
    if (got == 0) break;
    if (auto written = decoder.write({buffer, static_cast<std::size_t>(got)}); !written) {
      return std::unexpected(written.error());
    }
  }
  return decoder.finish();
}

std::string rgba_as_json(const ImageResource& image) {
  std::string json;
  json.reserve(image.rgba.size() * 4 + 2);
  json += '[';
  char digits[4];
  for (std::size_t i = 0; i < image.rgba.size(); ++i) {
    if (i > 0) json += ',';
    const auto end = std::to_chars(digits, digits + sizeof digits, image.rgba[i]).ptr;
    json.append(digits, end);
  }
  json += ']';
  return json;
}

std::shared_ptr<ImageResource> fitted_within(const std::shared_ptr<ImageResource>& image, int side) {
  const int longest = std::max(image->width, image->height);
  if (longest <= side) return image;
  const int width = std::max(1, static_cast<int>(std::int64_t{image->width} * side / longest));
  const int height = std::max(1, static_cast<int>(std::int64_t{image->height} * side / longest));
  auto pixels = pixbuf_of(*image);
  GObjectPtr<GdkPixbuf> scaled(pixels ? gdk_pixbuf_scale_simple(pixels.get(), width, height, GDK_INTERP_BILINEAR)
                                      : nullptr);
  if (!scaled) return nullptr;
  const std::uint8_t* rows = gdk_pixbuf_read_pixels(scaled.get());
  const int stride = gdk_pixbuf_get_rowstride(scaled.get());
  const auto row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> rgba(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) std::copy_n(rows + static_cast<std::size_t>(y) * stride, row, rgba.begin() + y * row);
  return std::make_shared<ImageResource>(width, height, std::move(rgba));
}

GObjectPtr<GdkPixbuf> pixbuf_of(const ImageResource& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                         image.height, image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace casement::detail
