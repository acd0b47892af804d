// Whether a page call may go on: it must come from the view's top document, name its command
// in UTF-8, and be admitted by the permission table. The table never changes while the program
// runs and a window's top document only when it navigates, so each judgement is remembered.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "casement/acl.hpp"

namespace casement::detail {

// One call as the transport sees it: the raw texts, before anything is parsed.
struct CallOrigins {
  std::string_view command;        // percent-decoded, every byte kept
  std::string_view label;          // of the calling window (and its webview)
  std::string_view origin_header;  // the request's Origin
  std::string_view top_address;    // the address of the view's current top document
};

// Lets the remembered judgements be looked up by the texts of a call, without copying them
// (a JudgedCall is compared and hashed as the CallOrigins it holds).
struct CallOriginsHash {
  using is_transparent = void;
  std::size_t operator()(const CallOrigins& call) const;
};

struct CallOriginsEqual {
  using is_transparent = void;
  bool operator()(const CallOrigins& a, const CallOrigins& b) const;
};

// The owned copy of a call's texts that a judgement is remembered under.
struct JudgedCall {
  std::string command, label, origin_header, top_address;

  explicit JudgedCall(const CallOrigins& call);
  operator CallOrigins() const { return {command, label, origin_header, top_address}; }
};

class CallAdmission {
 public:
  explicit CallAdmission(std::shared_ptr<const PermissionTable> permissions);

  // The refusal text of a call that goes no further; nothing for one that may go on.
  // GUI thread only.
  std::optional<std::string> refusal(const CallOrigins& call);

 private:
  std::optional<std::string> judge(const CallOrigins& call) const;

  std::shared_ptr<const PermissionTable> permissions_;
  std::unordered_map<JudgedCall, std::optional<std::string>, CallOriginsHash, CallOriginsEqual> judged_;
};

}  // namespace casement::detail
