// One page call as the framework hands it to the application's command handler.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "casement/handle.hpp"
#include "casement/window.hpp"

namespace casement {

// The page passed a byte buffer (an ArrayBuffer or a typed array) instead of arguments.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<nlohmann::json, RawBytes>;

// A JSON value resolves the page's promise; an error text rejects it with that text.
using CommandAnswer = std::expected<nlohmann::json, std::string>;

namespace detail {
struct PendingAnswer;
}

// The one-shot answer channel of a call. Copies share the channel; only the
// first answer goes through, later ones are dropped. May be used from any thread.
class Responder {
 public:
  explicit Responder(std::shared_ptr<detail::PendingAnswer> pending);
  void respond(CommandAnswer answer) const;
  // An answer that is JSON text already (saves a parse and a dump).
  void respond_json_text(std::string json_text) const;
  bool answered() const;

 private:
  std::shared_ptr<detail::PendingAnswer> pending_;
};

struct CommandCall {
  std::string command;
  Payload payload;
  Window window;  // the calling webview's window
  AppHandle app;
  Responder responder;
};

// Returns whether it handled the call; an unhandled call is rejected with
// "Command <name> not found".
using CommandHandler = std::function<bool(CommandCall)>;

}  // namespace casement
