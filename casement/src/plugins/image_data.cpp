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

// A GdkPixbuf loader that is closed on every path, as GdkPixbuf asks.
class Decoder {
 public:
  Decoder() : loader_(gdk_pixbuf_loader_new()) {}
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    if (!closed_) gdk_pixbuf_loader_close(loader_.get(), nullptr);
  }

  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) {
    g_autoptr(GError) error = nullptr;
    if (!bytes.empty() && !gdk_pixbuf_loader_write(loader_.get(), bytes.data(), bytes.size(), &error)) {
      return std::unexpected(decode_error_text(error));
    }
    return {};
  }

  ImageResult finish() {
    g_autoptr(GError) error = nullptr;
    closed_ = true;
    if (!gdk_pixbuf_loader_close(loader_.get(), &error)) return std::unexpected(decode_error_text(error));
    GdkPixbuf* frame = gdk_pixbuf_loader_get_pixbuf(loader_.get());
    if (!frame) return std::unexpected(decode_error_text(nullptr));
    return image_of(frame);
  }

 private:
  static ImageResult image_of(GdkPixbuf* frame) {
    GObjectPtr<GdkPixbuf> with_alpha(gdk_pixbuf_get_has_alpha(frame)
                                         ? GDK_PIXBUF(g_object_ref(frame))
                                         : gdk_pixbuf_add_alpha(frame, FALSE, 0, 0, 0));
    if (!with_alpha) return std::unexpected("not enough memory for the image");
    const int width = gdk_pixbuf_get_width(with_alpha.get());
    const int height = gdk_pixbuf_get_height(with_alpha.get());
    const int stride = gdk_pixbuf_get_rowstride(with_alpha.get());
    const std::uint8_t* pixels = gdk_pixbuf_read_pixels(with_alpha.get());
    const auto row = static_cast<std::size_t>(width) * 4;
    try {
      std::vector<std::uint8_t> rgba(row * static_cast<std::size_t>(height));
      for (int y = 0; y < height; ++y) {
        std::copy_n(pixels + static_cast<std::size_t>(y) * stride, row, rgba.begin() + y * row);
      }
      return std::make_shared<ImageResource>(width, height, std::move(rgba));
    } catch (const std::bad_alloc&) {
      return std::unexpected("not enough memory for the image");
    }
  }

  GObjectPtr<GdkPixbufLoader> loader_;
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

ImageResult image_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return std::unexpected("an image is at least one pixel wide and high");
  if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) return std::unexpected("the image is too large");
  // Both sides fit 31 bits, so the product cannot overflow.
  const std::uint64_t expected = width * height * 4;
  if (rgba.size() != expected) {
    return std::unexpected("the RGBA data holds " + std::to_string(rgba.size()) + " bytes, but a " +
                           std::to_string(width) + "x" + std::to_string(height) + " image needs " +
                           std::to_string(expected));
  }
  return std::make_shared<ImageResource>(static_cast<int>(width), static_cast<int>(height), std::move(rgba));
}

ImageResult decode_image(std::span<const std::uint8_t> encoded) {
  Decoder decoder;
  if (auto written = decoder.write(encoded); !written) return std::unexpected(written.error());
  return decoder.finish();
}

ImageResult read_image_file(const std::string& path) {
  // Not blocking in open, so that a named pipe is refused below instead of waited on.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(os_error_text(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(os_error_text(errno));
  // A device or a pipe could be read without end.
  if (!S_ISREG(status.st_mode)) return std::unexpected("`" + path + "` is not a regular file");
  Decoder decoder;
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

GObjectPtr<GdkPixbuf> pixbuf_of(const ImageResource& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                         image.height, image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace casement::detail
