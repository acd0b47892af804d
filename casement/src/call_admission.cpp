#include "call_admission.hpp"

#include "call_payload.hpp"
#include "casement/url.hpp"
#include "ipc_transport.hpp"

namespace casement::detail {

namespace {

// Pages that vary their calls cannot make the memory grow without end: it starts over.
constexpr std::size_t MAX_JUDGEMENTS = 1024;

// The calling frame's origin as WebKit computed it (its Origin header), for the permission table.
CallerOrigin caller_origin(Url origin) {
  if (origin.scheme() == "casement" || origin.scheme() == IPC_SCHEME) return CallerOrigin::local();
  return CallerOrigin::remote(std::move(origin));
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

// Each text with its length first, so that no two calls share a key.
std::string key_of(const CallOrigins& call) {
  std::string key;
  key.reserve(call.command.size() + call.label.size() + call.origin_header.size() + call.top_address.size() + 16);
  for (std::string_view part : {call.command, call.label, call.origin_header, call.top_address}) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
  }
  return key;
}

}  // namespace

CallAdmission::CallAdmission(std::shared_ptr<const PermissionTable> permissions)
    : permissions_(std::move(permissions)) {}

std::optional<std::string> CallAdmission::refusal(const CallOrigins& call) {
  std::string key = key_of(call);
  if (auto found = judged_.find(key); found != judged_.end()) return found->second;
  if (judged_.size() >= MAX_JUDGEMENTS) judged_.clear();
  return judged_.emplace(std::move(key), judge(call)).first->second;
}

// Frames never call: a call counts only when it comes from the view's current top document.
// (A same-origin frame that calls its parent's invoke runs in the parent and is judged as it.)
std::optional<std::string> CallAdmission::judge(const CallOrigins& call) const {
  auto caller = Url::parse(call.origin_header);
  auto top = Url::parse(call.top_address);
  if (!caller || !top || !same_origin(*top, *caller)) return "the call does not come from the window's top document";
  if (!is_utf8_text(call.command)) return "the command name is not UTF-8 text";
  if (!permissions_) return "Command " + std::string(call.command) + " not allowed by ACL";
  auto admitted = permissions_->admit(call.command, call.label, call.label, caller_origin(*std::move(caller)));
  if (!admitted) return admitted.error();
  return std::nullopt;
}

}  // namespace casement::detail
