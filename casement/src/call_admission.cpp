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

}  // namespace

std::size_t CallOriginsHash::operator()(const CallOrigins& call) const {
  std::size_t hash = 0;
  for (std::string_view part : {call.command, call.label, call.origin_header, call.top_address}) {
    hash = hash * 31 + std::hash<std::string_view>{}(part);
  }
  return hash;
}

bool CallOriginsEqual::operator()(const CallOrigins& a, const CallOrigins& b) const {
  return a.command == b.command && a.label == b.label && a.origin_header == b.origin_header &&
         a.top_address == b.top_address;
}

JudgedCall::JudgedCall(const CallOrigins& call)
    : command(call.command), label(call.label), origin_header(call.origin_header), top_address(call.top_address) {}

CallAdmission::CallAdmission(std::shared_ptr<const PermissionTable> permissions)
    : permissions_(std::move(permissions)) {}

std::optional<std::string> CallAdmission::refusal(const CallOrigins& call) {
  if (auto found = judged_.find(call); found != judged_.end()) return found->second;
  if (judged_.size() >= MAX_JUDGEMENTS) judged_.clear();
  return judged_.emplace(JudgedCall(call), judge(call)).first->second;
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
