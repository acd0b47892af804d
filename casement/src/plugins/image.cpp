// The image plugin: images that pages hold as resources, made from RGBA pixels,
// from encoded bytes or from a file, and read back.
#include "app_state.hpp"
#include "plugins/image_data.hpp"
#include "plugins/plugins.hpp"

namespace casement::detail {

namespace {

CommandAnswer added(const PageResources& page, ImageResult made) {
  if (!made) return std::unexpected(made.error());
  auto rid = page.add(std::move(made->claim), std::move(made->image));
  if (!rid) return std::unexpected(rid.error());
  return *rid;
}

PixelRoom room_of(const PageResources& page) {
  return [page](std::uint64_t bytes) { return page.claim(bytes); };
}

// Decoding may take long: it runs on the blocking pool and answers from there. The job
// holds the application, and with it the table that the page's resources live in.
template <class Work>
void answer_from_blocking_pool(CommandCall& call, Work work) {
  auto app = HandleAccess::state(call.app).shared_from_this();
  app->runtime.spawn_blocking([app, page = page_resources(call), responder = call.responder, work = std::move(work)] {
    responder.respond(added(page, work(room_of(page))));
  });
}

CommandAnswer new_image(CommandCall& call) {
  auto rgba = byte_array_argument(call, "rgba");
  if (!rgba) return std::unexpected(rgba.error());
  auto width = whole_number_argument(call, "width", MAX_IMAGE_SIDE);
  if (!width) return std::unexpected(width.error());
  auto height = whole_number_argument(call, "height", MAX_IMAGE_SIDE);
  if (!height) return std::unexpected(height.error());
  const PageResources page = page_resources(call);
  return added(page, image_from_rgba(std::move(*rgba), *width, *height, room_of(page)));
}

// The bytes come as the whole payload (a typed array or ArrayBuffer) or as {bytes: [numbers]}.
void from_bytes(CommandCall& call) {
  std::vector<std::uint8_t> bytes;
  if (auto* raw = std::get_if<RawBytes>(&call.payload)) {
    bytes = std::move(raw->bytes);
  } else if (auto listed = byte_array_argument(call, "bytes")) {
    bytes = std::move(*listed);
  } else {
    return call.responder.respond(std::unexpected(listed.error()));
  }
  answer_from_blocking_pool(call,
                            [bytes = std::move(bytes)](const PixelRoom& room) { return decode_image(bytes, room); });
}

void from_path(CommandCall& call) {
  auto path = text_argument(call, "path");
  if (!path) return call.responder.respond(std::unexpected(path.error()));
  answer_from_blocking_pool(call,
                            [path = std::move(*path)](const PixelRoom& room) { return read_image_file(path, room); });
}

std::expected<std::shared_ptr<ImageResource>, std::string> image_argument(const CommandCall& call) {
  auto rid = resource_id_argument(call, "rid");
  if (!rid) return std::unexpected(rid.error());
  return page_resources(call).find_as<ImageResource>(*rid, "an image");
}

CommandAnswer size(const CommandCall& call) {
  auto image = image_argument(call);
  if (!image) return std::unexpected(image.error());
  return nlohmann::json{{"width", (*image)->width}, {"height", (*image)->height}};
}

void rgba(CommandCall& call) {
  auto image = image_argument(call);
  if (!image) return call.responder.respond(std::unexpected(image.error()));
  call.responder.respond_json_text(rgba_as_json(**image));
}

}  // namespace

void run_image_command(std::string_view command, CommandCall& call) {
  if (command == "from_bytes") return from_bytes(call);
  if (command == "from_path") return from_path(call);
  if (command == "rgba") return rgba(call);
  CommandAnswer answer = std::unexpected("Command " + call.command + " not found");
  if (command == "new") answer = new_image(call);
  if (command == "size") answer = size(call);
  call.responder.respond(std::move(answer));
}

}  // namespace casement::detail
