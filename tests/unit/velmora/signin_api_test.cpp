// The sign-in API client against a local HTTPS stand-in for the platform
// (tests/fixtures/signin_api_server.py) with a throwaway certificate.
#include "velmora/net/signin_api.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signin_fixtures.hpp"
#include "test_support.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using velmora_test::RecordedRequest;
using velmora_test::reply;
using velmora_test::WithSigninApiServer;

// Turns an error into text, so that every outcome in these tests can be compared as a string and a
// failed check names the class it got.
std::string describe(ApiError error) {
  switch (error) {
    case ApiError::Refused:
      return "Refused";
    case ApiError::Unavailable:
      return "Unavailable";
    case ApiError::BadReply:
      return "BadReply";
  }
  return "?";
}

// Folds both halves of an outcome into one string: what show makes of the value on success, or the
// error's name otherwise. The error branch picks the one-argument overload above.
template <class T, class Show>
std::string describe(const std::expected<T, ApiError>& outcome, Show show) {
  return outcome ? show(*outcome) : describe(outcome.error());
}

// server_ is reached from static functions, so it is shared and not created for each test. Replies
// set by one test are not tied to that test's lifetime, which is why each test that depends on a
// reply calls answer first.
class SigninApiTest : public WithSigninApiServer {
 protected:
  // A client of the stand-in with the real settings, trusting its certificate.
  static HttpClientSettings settings() { return server_->client_settings(); }
  // The default argument is evaluated at each call, so a test that changes a copy of the settings
  // does not affect later clients.
  static std::shared_ptr<HttpClient> client(HttpClientSettings chosen = settings()) {
    return build_signin_http_client(std::move(chosen));
  }

  // Runs the two stages of a call one after the other. If post_json yields no reply, the text is
  // "Unavailable" whatever the cause; otherwise read_api_reply takes over the reply and decides
  // between the value and the error class. "BadReply" can therefore only come from the second
  // stage. dump writes compact JSON, so white space in the body does not show in the result.
  static std::string post_and_read(const HttpClient& http) {
    auto reply = http.post_json("/reply", "{}");
    if (!reply) return "Unavailable";
    return describe(read_api_reply(std::move(*reply)), [](const json& value) { return value.dump(); });
  }
};

struct StatusCase : velmora_test::NamedCase {
  int status;
  std::string body;
  std::string expected;
};

class ReplyStatusTest : public SigninApiTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(ReplyStatusTest, EachStatusHasItsClass) {
  server_->answer({{"/reply", reply(GetParam().status, GetParam().body)}});
  EXPECT_EQ(post_and_read(*client()), GetParam().expected);
}

// The status is judged before the body. From 200 to 299 the whole body must be one JSON value:
// white space around it is fine, but an empty body or a second value gives BadReply. 401 and 403
// give Refused even with a well-formed ticket in the body, and the other statuses here give
// Unavailable even with valid JSON.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ReplyStatusTest,
    testing::Values(StatusCase{"Ok", 200, R"({"a":1})", R"({"a":1})"},
                    StatusCase{"CreatedWithWhiteSpace", 201, " \n{\"a\":1}\r\n\t", R"({"a":1})"},
                    StatusCase{"TopOfTheRange", 299, "[]", "[]"},
                    StatusCase{"NoContent", 204, "", "BadReply"},
                    StatusCase{"NotJson", 200, "<html>", "BadReply"},
                    StatusCase{"JsonFollowedByMore", 200, R"({"a":1} {})", "BadReply"},
                    StatusCase{"UnauthorizedWithJson", 401, R"({"ticket":"0123456789abcdef"})", "Refused"},
                    StatusCase{"Forbidden", 403, "", "Refused"},
                    StatusCase{"NotFound", 404, R"({"a":1})", "Unavailable"},
                    StatusCase{"ServerError", 500, R"({"a":1})", "Unavailable"},
                    StatusCase{"RedirectWithoutTarget", 302, "", "Unavailable"}),
    velmora_test::CaseName());

struct SlowCase : velmora_test::NamedCase {
  int status;
  double head_delay;
  double body_delay;
  std::chrono::milliseconds head_timeout;
  std::chrono::milliseconds body_timeout;
  std::string expected;
};

class SlowReplyTest : public SigninApiTest, public testing::WithParamInterface<SlowCase> {};

// The time-outs are lowered so that the slow cases stay quick.
TEST_P(SlowReplyTest, TheHeadAndTheBodyHaveTheirOwnTimeOuts) {
  const SlowCase& slow = GetParam();
  server_->answer({{"/reply", reply(slow.status, R"({"a":1})", slow.head_delay, slow.body_delay)}});
  HttpClientSettings chosen = settings();
  chosen.head_timeout = slow.head_timeout;
  chosen.body_timeout = slow.body_timeout;
  EXPECT_EQ(post_and_read(*client(chosen)), slow.expected);
}

// The same delay of 1.0 gives Unavailable before the head, where post_json fails, but BadReply
// before the body, where read_api_reply fails. A body delay of 0.6 is longer than the 300ms head
// limit and still succeeds, so that limit must stop counting once the head is in. With status 500
// the class comes from the status, however slow the body is.
INSTANTIATE_TEST_SUITE_P(Delays, SlowReplyTest,
                         testing::Values(SlowCase{"SlowHead", 200, 1.0, 0, 300ms, 5s, "Unavailable"},
                                         SlowCase{"SlowBody", 200, 0, 1.0, 5s, 300ms, "BadReply"},
                                         SlowCase{"BodyPastTheHeadTimeOut", 200, 0, 0.6, 300ms, 5s,
                                                  R"({"a":1})"},
                                         SlowCase{"ErrorWithASlowBody", 500, 0, 5.0, 5s, 5s, "Unavailable"}),
                         velmora_test::CaseName());

// A local port that nothing listens on.
int closed_port() {
  // The zeroed address asks for port 0, so bind lets the kernel pick a free port and getsockname
  // reads back which one. The socket never listens and is closed before the return, so a
  // connection to that port is turned down. The port is stored in network byte order, hence ntohs.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(listener);
  return ntohs(address.sin_port);
}

TEST_F(SigninApiTest, NoServerIsUnavailable) {
  HttpClientSettings chosen = settings();
  chosen.origin = "https://127.0.0.1:" + std::to_string(closed_port());
  EXPECT_EQ(post_and_read(*client(chosen)), "Unavailable");
}

TEST_F(SigninApiTest, ACertificateTheSystemDoesNotTrustIsUnavailable) {
  server_->answer({{"/reply", reply(200, "{}")}});
  HttpClientSettings chosen = settings();
  chosen.ca_file.clear();
  EXPECT_EQ(post_and_read(*client(chosen)), "Unavailable");
  // Unavailable alone could also mean a failed reply. No recorded request shows that the client
  // gave up while connecting, before it sent a path, header or body.
  EXPECT_TRUE(server_->take_requests().empty());
}

TEST_F(SigninApiTest, FollowsARedirectOnTheSameOrigin) {
  // 307 obliges a client to repeat the same method and body, whereas after 301 or 302 many clients
  // turn a POST into a GET. The second recorded request is checked for both.
  server_->answer({{"/api/sso/ticket", {{"status", 307}, {"headers", {{"Location", "/moved"}}}}},
                   {"/moved", reply(200, R"({"ticket":"0123456789abcdef"})")}});
  EXPECT_EQ(request_sso_ticket(*client(), "access"), "0123456789abcdef");
  const auto requests = server_->take_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].request_line, "POST /moved HTTP/1.1");
  EXPECT_EQ(requests[1].body, R"({"panel":"bexa-desktop"})");
}

// send returns nothing because only the outgoing request matters here. An authorization of none
// means that the header must be absent, not empty.
struct WireCase : velmora_test::NamedCase {
  std::function<void(const HttpClient&)> send;
  std::string path;
  std::string body;
  std::optional<std::string> authorization;
};

class RequestWireTest : public SigninApiTest, public testing::WithParamInterface<WireCase> {};

TEST_P(RequestWireTest, SendsExactlyTheRequest) {
  server_->answer({});
  GetParam().send(*client());
  const auto requests = server_->take_requests();
  // Exactly one request: a call that gets no useful answer must not be repeated. The assertion
  // also guards the index below.
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& request = requests[0];

  EXPECT_EQ(request.request_line, "POST " + GetParam().path + " HTTP/1.1");
  EXPECT_EQ(request.body, GetParam().body);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), "KivorDesktop-Signin/0.1.0");
  EXPECT_EQ(request.header("Accept"), "*/*");
  EXPECT_EQ(request.header("Content-Length"), std::to_string(GetParam().body.size()));
  EXPECT_EQ(request.header("Authorization"), GetParam().authorization);
  // The individual checks above would not notice an extra header, so the full set of names is
  // compared too. Sorting makes the order on the wire irrelevant.
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  std::vector<std::string> expected = {"Accept", "Content-Length", "Content-Type", "Host", "User-Agent"};
  // The expected list is written in sorted order and has to stay so: position 1 puts Authorization
  // between Accept and Content-Length.
  if (GetParam().authorization) expected.insert(expected.begin() + 1, "Authorization");
  std::ranges::sort(names);
  EXPECT_EQ(names, expected) << "no other header goes out";
}

// Bodies are compared byte for byte, so key order and escaping count: "everywhere" stands before
// "refreshToken". A quote in the ticket is escaped inside the JSON body, while quotes and a space
// in the access token go into the Authorization header unchanged.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestWireTest,
    testing::Values(
        WireCase{"TokenRefresh",
                 [](const HttpClient& c) { (void)request_token_refresh(c, "rt-0123456789/abc="); },
                 "/api/auth/refresh", R"({"refreshToken":"rt-0123456789/abc="})", std::nullopt},
        WireCase{"LogoutEverywhere",
                 [](const HttpClient& c) { request_logout_everywhere(c, "rt-0123456789/abc="); },
                 "/api/auth/logout", R"({"everywhere":true,"refreshToken":"rt-0123456789/abc="})",
                 std::nullopt},
        WireCase{"SsoTicket",
                 [](const HttpClient& c) { (void)request_sso_ticket(c, "access.token~\"x\" y"); },
                 "/api/sso/ticket", R"({"panel":"bexa-desktop"})", "Bearer access.token~\"x\" y"},
        WireCase{"ClientSession",
                 [](const HttpClient& c) { (void)request_client_session(c, "ticket \"0123456789\""); },
                 "/api/sso/client-session", R"({"ticket":"ticket \"0123456789\""})", std::nullopt}),
    velmora_test::CaseName());

enum class Request { TokenRefresh, SsoTicket, ClientSession };

// Makes the chosen call with inputs the client accepts, so that the outcome depends on the reply
// alone. The fields are joined in a fixed order with a bar between them, so swapped tokens show
// up: "a1|r1" is not "r1|a1".
std::string outcome_of(Request request, const HttpClient& http) {
  switch (request) {
    case Request::TokenRefresh:
      return describe(request_token_refresh(http, "rt-0123456789abcdef"), [](const RefreshedTokens& tokens) {
        return tokens.access_token + "|" + tokens.refresh_token;
      });
    case Request::SsoTicket:
      return describe(request_sso_ticket(http, "access"), [](const std::string& ticket) { return ticket; });
    case Request::ClientSession:
      return describe(request_client_session(http, "0123456789abcdef"), [](const ClientSession& session) {
        return session.user_id + "|" + session.token + "|" + session.refresh_token;
      });
  }
  return "?";
}

// The key under which the prepared reply is stored. It must equal the path the client posts to, as
// listed in the RequestWireTest cases, or the call would not meet its reply.
const char* path_of(Request request) {
  switch (request) {
    case Request::TokenRefresh:
      return "/api/auth/refresh";
    case Request::SsoTicket:
      return "/api/sso/ticket";
    case Request::ClientSession:
      return "/api/sso/client-session";
  }
  return "";
}

struct ReplyFieldCase : velmora_test::NamedCase {
  Request request;
  int status;
  std::string body;
  std::string expected;
};

class ReplyFieldTest : public SigninApiTest, public testing::WithParamInterface<ReplyFieldCase> {};

// One reply is prepared, for the path of the call under test only, and the result is compared as
// text.
TEST_P(ReplyFieldTest, ReadsTheFieldsItNeeds) {
  server_->answer({{path_of(GetParam().request), reply(GetParam().status, GetParam().body)}});
  EXPECT_EQ(outcome_of(GetParam().request, *client()), GetParam().expected);
}

// Each needed field must be present, under its exact name and as a string; unknown fields are
// ignored. A ticket needs at least 16 bytes, so 15 give BadReply. The numeric ticket has 20
// digits, so it fails for its type and not for its length. The user id must also not be empty.
// Refused statuses win over the body, as the 401 with both tokens shows.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyFieldTest,
    testing::Values(
        ReplyFieldCase{"RefreshGivesBothTokens", Request::TokenRefresh, 200,
                       R"({"token":"a1","refreshToken":"r1","extra":[1]})", "a1|r1"},
        ReplyFieldCase{"RefreshWithoutToken", Request::TokenRefresh, 200, R"({"refreshToken":"r1"})",
                       "BadReply"},
        ReplyFieldCase{"RefreshTokenNull", Request::TokenRefresh, 200,
                       R"({"token":"a1","refreshToken":null})", "BadReply"},
        ReplyFieldCase{"RefreshRefused", Request::TokenRefresh, 401, R"({"token":"a1","refreshToken":"r1"})",
                       "Refused"},
        ReplyFieldCase{"TicketOf16Bytes", Request::SsoTicket, 200, R"({"ticket":"0123456789abcdef"})",
                       "0123456789abcdef"},
        ReplyFieldCase{"TicketOf15Bytes", Request::SsoTicket, 200, R"({"ticket":"0123456789abcde"})",
                       "BadReply"},
        ReplyFieldCase{"TicketAsNumber", Request::SsoTicket, 200, R"({"ticket":12345678901234567890})",
                       "BadReply"},
        ReplyFieldCase{"TicketInAnArray", Request::SsoTicket, 200, R"(["0123456789abcdef"])", "BadReply"},
        ReplyFieldCase{"TicketKeyMatchesExactly", Request::SsoTicket, 200, R"({"Ticket":"0123456789abcdef"})",
                       "BadReply"},
        ReplyFieldCase{"SessionGivesAllThree", Request::ClientSession, 201,
                       R"({"user":{"id":"u1","name":"x"},"token":"t1","refreshToken":"r1"})", "u1|t1|r1"},
        ReplyFieldCase{"SessionUserIdAsNumber", Request::ClientSession, 200,
                       R"({"user":{"id":1},"token":"t1","refreshToken":"r1"})", "BadReply"},
        ReplyFieldCase{"SessionUserIdEmpty", Request::ClientSession, 200,
                       R"({"user":{"id":""},"token":"t1","refreshToken":"r1"})", "BadReply"},
        ReplyFieldCase{"SessionUserNotAnObject", Request::ClientSession, 200,
                       R"({"user":"u1","token":"t1","refreshToken":"r1"})", "BadReply"},
        ReplyFieldCase{"SessionWithoutToken", Request::ClientSession, 200,
                       R"({"user":{"id":"u1"},"refreshToken":"r1"})", "BadReply"},
        ReplyFieldCase{"SessionRefreshTokenAsNumber", Request::ClientSession, 200,
                       R"({"user":{"id":"u1"},"token":"t1","refreshToken":5})", "BadReply"},
        ReplyFieldCase{"SessionForbidden", Request::ClientSession, 403, "", "Refused"}),
    velmora_test::CaseName());

struct UnsentCase : velmora_test::NamedCase {
  std::function<std::string(const HttpClient&)> send;
};

class UnsentRequestTest : public SigninApiTest, public testing::WithParamInterface<UnsentCase> {};

TEST_P(UnsentRequestTest, FailsBeforeAnythingIsSent) {
  // Good replies are ready for both paths, so a request that did get out would come back as a
  // ticket or "sent" and not as "Unavailable".
  server_->answer({{"/api/sso/ticket", reply(200, R"({"ticket":"0123456789abcdef"})")},
                   {"/api/auth/refresh", reply(200, R"({"token":"a1","refreshToken":"r1"})")}});
  EXPECT_EQ(GetParam().send(*client()), "Unavailable");
  EXPECT_TRUE(server_->take_requests().empty());
}

// Takes a view with its own length, so an access token with a NUL inside arrives whole; that case
// builds its string with an explicit length of 4 for the same reason.
std::string ticket_for(const HttpClient& http, std::string_view access_token) {
  return describe(request_sso_ticket(http, access_token), [](const std::string& ticket) { return ticket; });
}

// A line feed in the access token could otherwise end the Authorization line and start a header of
// its own, such as X-Injected. Carriage return, NUL and delete are turned down as well.
INSTANTIATE_TEST_SUITE_P(
    Inputs, UnsentRequestTest,
    testing::Values(UnsentCase{"AccessTokenWithLineFeed",
                               [](const HttpClient& c) { return ticket_for(c, "abc\nX-Injected: 1"); }},
                    UnsentCase{"AccessTokenWithCarriageReturn",
                               [](const HttpClient& c) { return ticket_for(c, "abc\rdef"); }},
                    UnsentCase{"AccessTokenWithNul",
                               [](const HttpClient& c) { return ticket_for(c, std::string("ab\0c", 4)); }},
                    UnsentCase{"AccessTokenWithDelete",
                               [](const HttpClient& c) { return ticket_for(c, "abc\x7f"); }},
                    UnsentCase{"RefreshTokenThatIsNotUtf8",
                               [](const HttpClient& c) {
                                 // The byte 0xff never occurs in UTF-8, so this token cannot be
                                 // put into a JSON body as it is. The call has to report an error
                                 // instead of sending an altered token or throwing.
                                 return describe(request_token_refresh(c, "rt\xff"),
                                                 [](const auto&) { return "sent"; });
                               }}),
    velmora_test::CaseName());

// The counterpart to the control characters above: a tab is legal inside a header value, so the
// request goes out and the token must arrive unaltered.
TEST_F(SigninApiTest, ATabInTheAccessTokenIsSentAsIs) {
  server_->answer({{"/api/sso/ticket", reply(200, R"({"ticket":"0123456789abcdef"})")}});
  EXPECT_EQ(ticket_for(*client(), "abc\tdef"), "0123456789abcdef");
  const auto requests = server_->take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer abc\tdef");
}

}  // namespace
}  // namespace velmora
