// The sign-in operations against the real parts: the private gnome-keyring, the
// HTTPS stand-in for the platform, and real lock and marker files.
#include "velmora/signin_operations.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signin_fixtures.hpp"
#include "test_support.hpp"
#include "velmora/net/keyring_store.hpp"
#include "velmora/net/signed_out_marker.hpp"
#include "velmora/unix_time.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using velmora_test::PrivateBus;
using velmora_test::PrivateSecretService;
using velmora_test::RecordedRequest;
using velmora_test::reply;
using velmora_test::WithSigninApiServer;
using velmora_test::TempDir;

// The tests expect a refresh token of 15 bytes to be refused for a record, so this one has 19. The
// user differs from the one in kSession, which lets a test tell a replaced record from a kept one.
constexpr const char* kStoredUser = "user-1";
constexpr const char* kStoredToken = "stored-refresh-0123";
constexpr const char* kTicket = "ticket-0123456789";
// The path and the query both hold characters that have to be escaped when the address travels as
// a return path.
constexpr const char* kPanelUrl = "https://app.kivor.ir/app/x?y=1";

const char* const kRefreshPath = "/api/auth/refresh";
const char* const kLogoutPath = "/api/auth/logout";
const char* const kTicketPath = "/api/sso/ticket";
const char* const kSessionPath = "/api/sso/client-session";

json ok(const json& body) { return reply(200, body.dump()); }

std::vector<std::string> paths_of(const std::vector<RecordedRequest>& requests) {
  std::vector<std::string> paths;
  for (const auto& request : requests) {
    // The 5 skips "POST ", and the last space is the one before the protocol version. For "POST
    // /api/auth/logout HTTP/1.1" that space is at 21, so 16 characters are taken:
    // "/api/auth/logout". A method of another length would shift the cut.
    const auto& line = request.request_line;  // "POST /path HTTP/1.1"
    paths.push_back(line.substr(5, line.rfind(' ') - 5));
  }
  return paths;
}

// What a call wrote on standard error.
template <class Call>
std::string stderr_of(Call call) {
  // GoogleTest allows one capture of standard error at a time, so these calls must not be nested.
  testing::internal::CaptureStderr();
  call();
  return testing::internal::GetCapturedStderr();
}

// Each test has a sign-in directory of its own, but the keyring is shared by the process and the
// server by the suite. SetUp therefore clears what an earlier test left in those two.
class SigninOperationsTest : public WithSigninApiServer {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PrivateSecretService::get().ready()) << "the private gnome-keyring did not come up";
    WithSigninApiServer::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this check the
    // steps below would go on with a server that is not running.
    if (HasFatalFailure()) return;
    // The keyring keeps its record from one test to the next. Deleting must also succeed when
    // there is none, as for the first test.
    ASSERT_TRUE(delete_shared_record(context_).has_value());
    // Replies last until they are replaced, so those of the previous test are dropped here.
    server_->answer({});
  }

  // Static, so that the initializer of context_ can use it and a test can make a second context on
  // the same directory. The default settings are read at each call, which needs server_;
  // SetUpTestSuite makes it before any fixture object is constructed.
  static SigninContext context_for(const TempDir& dir,
                                   HttpClientSettings settings = server_->client_settings()) {
    SigninContext context = new_signin_context(dir.path());
    context.http_client = build_signin_http_client(std::move(settings));
    return context;
  }

  // Writes straight to the keyring, without a sign-in operation, and returns the record for later
  // comparison. The checks are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  SharedRecord store_record(const char* user_id = kStoredUser, const char* token = kStoredToken) const {
    const auto record = new_shared_record(user_id, token);
    EXPECT_TRUE(record.has_value());
    EXPECT_TRUE(write_shared_record(context_, encode_shared_record(*record)).has_value());
    return *record;
  }

  // The stored record; a keyring failure fails the test.
  std::optional<SharedRecord> stored() const {
    // The result has two layers: the outer one tells whether the keyring answered, the inner one
    // whether it holds a record. Both failures end as nullopt here, so the outer one is reported;
    // otherwise a broken keyring would pass for a deleted record.
    const auto read = read_shared_record(context_);
    if (!read) {
      ADD_FAILURE() << "the keyring failed: " << read.error();
      return std::nullopt;
    }
    return *read;
  }

  // A directory in which nobody has signed out yet reads as 0, which the tests use to show that
  // the marker was left alone.
  std::int64_t marker() const { return read_signed_out_at(signin_dir_.path()); }

  TempDir signin_dir_;
  // Must stay below signin_dir_: members are initialized in the order of declaration, and this one
  // uses the directory's path.
  SigninContext context_ = context_for(signin_dir_);
};

// ---- the start ------------------------------------------------------------

enum class Afterwards { Unchanged, Refreshed, Deleted, None };

// An aggregate whose base comes first, so each case in the table begins with its name and then
// gives the fields in this order.
struct StartCase : velmora_test::NamedCase {
  bool record_stored;
  json replies;         // by path
  std::string outcome;  // the reason, or "hand-off"
  // Deleted and None are checked alike; they differ only in whether a record was there before the
  // start.
  Afterwards record;
  std::vector<std::string> requests;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// beside the one the fixture already has.
class StartTest : public SigninOperationsTest, public testing::WithParamInterface<StartCase> {};

const json kRefreshed = ok({{"token", "new-access"}, {"refreshToken", "new-refresh-01234"}});
const json kTicketReply = ok({{"ticket", kTicket}});

TEST_P(StartTest, EachOutcomeLeavesTheRecordAsItShould) {
  const StartCase& c = GetParam();
  // The record has to be in the keyring before the start runs. The copy kept here is what the
  // Unchanged and Refreshed cases compare with.
  const std::optional<SharedRecord> before = c.record_stored ? std::optional(store_record()) : std::nullopt;
  server_->answer(c.replies);

  const auto hand_off = hand_off_shared_session(context_, kPanelUrl);
  EXPECT_EQ(hand_off ? "hand-off" : std::string(start_outcome_reason(hand_off.error())), c.outcome);
  // The whole list is compared, so an extra request, a repeated one or a changed order fails too.
  // After a refused refresh, for example, no ticket may be asked for.
  EXPECT_EQ(paths_of(server_->take_requests()), c.requests);

  const auto after = stored();
  switch (c.record) {
    case Afterwards::Unchanged:
      EXPECT_EQ(after, before);
      break;
    case Afterwards::Refreshed:
      ASSERT_TRUE(after.has_value());
      EXPECT_EQ(after->user_id, kStoredUser);
      EXPECT_EQ(after->refresh_token, "new-refresh-01234");
      // Not strictly greater, since both writes can fall within the same tick of the clock.
      EXPECT_GE(after->updated_at, before->updated_at);
      break;
    case Afterwards::Deleted:
    case Afterwards::None:
      EXPECT_EQ(after, std::nullopt);
      break;
  }
  // Checked for every case, so the paths that end in a failure have to give up the lock as well.
  EXPECT_FALSE(std::filesystem::exists(signin_dir_.path() / "device.lock")) << "the lock is released";
}

// A 401 or 403 from either step means that the session is refused, and the record goes. A 5xx
// status, a reply that is not JSON or one that lacks a usable field counts as offline and deletes
// nothing. The refreshed token is stored before the ticket step matters: when the ticket answers
// 503, the record already holds "new-refresh-01234". A refresh token of 15 bytes cannot be made
// into a record, which gives no-vault and leaves the old one in place.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, StartTest,
    testing::Values(StartCase{"HandOff",
                              true,
                              {{kRefreshPath, kRefreshed}, {kTicketPath, kTicketReply}},
                              "hand-off",
                              Afterwards::Refreshed,
                              {kRefreshPath, kTicketPath}},
                    StartCase{
                        "NoRecord", false, {{kRefreshPath, kRefreshed}}, "no-record", Afterwards::None, {}},
                    StartCase{"RefreshRefused",
                              true,
                              {{kRefreshPath, reply(401, "{}")}},
                              "refused",
                              Afterwards::Deleted,
                              {kRefreshPath}},
                    StartCase{"RefreshServerError",
                              true,
                              {{kRefreshPath, reply(500, "{}")}},
                              "offline",
                              Afterwards::Unchanged,
                              {kRefreshPath}},
                    StartCase{"RefreshNotJson",
                              true,
                              {{kRefreshPath, reply(200, "<html>")}},
                              "offline",
                              Afterwards::Unchanged,
                              {kRefreshPath}},
                    StartCase{"RefreshWithoutRefreshToken",
                              true,
                              {{kRefreshPath, ok({{"token", "new-access"}})}},
                              "offline",
                              Afterwards::Unchanged,
                              {kRefreshPath}},
                    StartCase{"RefreshedTokenTooShort",
                              true,
                              {{kRefreshPath, ok({{"token", "a"}, {"refreshToken", "fifteen-bytes.."}})}},
                              "no-vault",
                              Afterwards::Unchanged,
                              {kRefreshPath}},
                    StartCase{"TicketForbidden",
                              true,
                              {{kRefreshPath, kRefreshed}, {kTicketPath, reply(403, "")}},
                              "refused",
                              Afterwards::Deleted,
                              {kRefreshPath, kTicketPath}},
                    StartCase{"TicketUnavailable",
                              true,
                              {{kRefreshPath, kRefreshed}, {kTicketPath, reply(503, "")}},
                              "offline",
                              Afterwards::Refreshed,
                              {kRefreshPath, kTicketPath}},
                    StartCase{"TicketTooShort",
                              true,
                              {{kRefreshPath, kRefreshed}, {kTicketPath, ok({{"ticket", "short"}})}},
                              "offline",
                              Afterwards::Refreshed,
                              {kRefreshPath, kTicketPath}}),
    velmora_test::CaseName());

TEST_F(SigninOperationsTest, TheHandOffCarriesTheTicketAndTheReturnPath) {
  store_record();
  // The slash and the plus show that the ticket is escaped: they must arrive as %2F and %2B, since
  // a bare plus in a query is commonly read as a space.
  server_->answer({{kRefreshPath, kRefreshed}, {kTicketPath, ok({{"ticket", "ticket/0123456789+"}})}});

  // An expected equals a plain value only when it holds one, so a failed start fails here too. Of
  // the panel address only the path and query go into next; its origin is dropped.
  EXPECT_EQ(hand_off_shared_session(context_, kPanelUrl),
            std::string(kivor::PLATFORM_ORIGIN) +
                "/api/sso/session?ticket=ticket%2F0123456789%2B&next=%2Fapp%2Fx%3Fy%3D1");
  const auto requests = server_->take_requests();
  // ASSERT, because the lines below index into the list.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"refreshToken":"stored-refresh-0123"})");
  // The ticket is asked for with the access token that the refresh has just returned; the record
  // holds only the refresh token.
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer new-access");
}

TEST_F(SigninOperationsTest, TheStartNotesTheMarkerLogsAndFallsBackToThePanel) {
  velmora_test::write_file(signin_dir_.path() / "signed-out-at", "12345\n");
  // This variable belongs to the whole process, so a value from an earlier start is cleared first.
  // The 12345 found at the end can then only come from the file.
  LAST_SIGNED_OUT_AT = 0;
  std::string address;
  // The address is passed out through the captured reference, because stderr_of returns only the
  // log.
  EXPECT_EQ(stderr_of([&] { address = start_shared_session(context_, kPanelUrl); }),
            "[kivor-signin] start: own sign-in (no-record)\n");
  // Without a record the start is no error for the caller: it gets the panel address back
  // unchanged.
  EXPECT_EQ(address, kPanelUrl);
  EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 12345);
}

TEST_F(SigninOperationsTest, TheStartLogsTheHandOff) {
  store_record();
  server_->answer({{kRefreshPath, kRefreshed}, {kTicketPath, kTicketReply}});
  std::string address;
  EXPECT_EQ(stderr_of([&] { address = start_shared_session(context_, kPanelUrl); }),
            "[kivor-signin] start: shared session \u2192 ticket hand-off\n");
  // Only the beginning is compared here; the escaped ticket and return path have a test of their
  // own.
  EXPECT_TRUE(address.starts_with(std::string(kivor::PLATFORM_ORIGIN) + "/api/sso/session?ticket="))
      << address;
}

// ---- mint and adopt -------------------------------------------------------

enum class Operation { Mint, Adopt };

struct CreateCase : velmora_test::NamedCase {
  Operation operation;
  // An access token for Mint, a ticket for Adopt.
  std::string credential;
  json replies;
  std::string code;  // empty: success
  std::vector<std::string> requests;
};

class CreateRecordTest : public SigninOperationsTest, public testing::WithParamInterface<CreateCase> {};

// Another user and another token than store_record writes, so a success shows that the old record
// was replaced.
const json kSession =
    ok({{"user", {{"id", "user-2"}}}, {"token", "t"}, {"refreshToken", "session-refresh-01"}});
// Built from the two replies above, so it must stay below them: objects at namespace scope are
// initialized in the order in which they are defined in a file.
const json kMintReplies = {{kTicketPath, kTicketReply}, {kSessionPath, kSession}};

// The ticket reply is always a good one, so that a mint gets as far as the session step under
// test. An adopt already has its ticket and leaves that reply unused.
json with_session(const json& session) { return {{kTicketPath, kTicketReply}, {kSessionPath, session}}; }

TEST_P(CreateRecordTest, StoresTheSessionOrFailsWithItsCode) {
  const CreateCase& c = GetParam();
  // A record is there from the beginning, so a failing case can show that it keeps the old one.
  const SharedRecord before = store_record();
  server_->answer(c.replies);

  std::expected<void, SigninError> outcome;
  const std::string log = stderr_of([&] {
    outcome = c.operation == Operation::Mint ? mint_shared_record(context_, c.credential)
                                             : adopt_shared_record(context_, c.credential);
  });

  const std::string name = c.operation == Operation::Mint ? "mint" : "adopt";
  // Success is turned into the empty string, which is how the table marks it.
  EXPECT_EQ(outcome ? "" : signin_error_code(outcome.error()), c.code);
  // The complete text is compared, so exactly one line may be written, such as "[kivor-signin]
  // mint: bad-token".
  EXPECT_EQ(log,
            "[kivor-signin] " + name + ": " + (c.code.empty() ? "shared record written" : c.code) + "\n");
  // For an empty or blank credential the list is empty: it is turned down before anything is sent.
  EXPECT_EQ(paths_of(server_->take_requests()), c.requests);
  const auto after = stored();
  if (c.code.empty()) {
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->user_id, "user-2");
    EXPECT_EQ(after->refresh_token, "session-refresh-01");
  } else {
    EXPECT_EQ(after, before);
  }
}

// A mint asks for a ticket and trades it for a session; an adopt does only the second step. A 401
// or 403 is refused, a 5xx status unavailable, and a missing or empty field bad-reply, as is a
// ticket of 15 characters. The user id of 65 characters gets past the reading of the reply but not
// into a record, hence no-vault rather than bad-reply. Blank includes Unicode spaces such as
// U+2003, not just the ASCII ones.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CreateRecordTest,
    testing::Values(
        CreateCase{"Mint", Operation::Mint, "access", kMintReplies, "", {kTicketPath, kSessionPath}},
        CreateCase{"MintEmptyToken", Operation::Mint, "", kMintReplies, "bad-token", {}},
        CreateCase{"MintBlankToken", Operation::Mint, " \t\r\n\u2003", kMintReplies, "bad-token", {}},
        CreateCase{"MintTicketUnavailable",
                   Operation::Mint,
                   "access",
                   {{kTicketPath, reply(503, "")}},
                   "unavailable",
                   {kTicketPath}},
        CreateCase{"MintTicketTooShort",
                   Operation::Mint,
                   "access",
                   {{kTicketPath, ok({{"ticket", "0123456789abcde"}})}},
                   "bad-reply",
                   {kTicketPath}},
        CreateCase{"MintTicketMissing",
                   Operation::Mint,
                   "access",
                   {{kTicketPath, ok({{"other", 1}})}},
                   "bad-reply",
                   {kTicketPath}},
        CreateCase{"MintTicketForbidden",
                   Operation::Mint,
                   "access",
                   {{kTicketPath, reply(403, "")}},
                   "refused",
                   {kTicketPath}},
        CreateCase{"MintSessionUnavailable",
                   Operation::Mint,
                   "access",
                   with_session(reply(503, "")),
                   "unavailable",
                   {kTicketPath, kSessionPath}},
        CreateCase{"MintSessionRefused",
                   Operation::Mint,
                   "access",
                   with_session(reply(401, "")),
                   "refused",
                   {kTicketPath, kSessionPath}},
        CreateCase{"MintSessionWithoutRefreshToken",
                   Operation::Mint,
                   "access",
                   with_session(ok({{"user", {{"id", "user-2"}}}, {"token", "t"}})),
                   "bad-reply",
                   {kTicketPath, kSessionPath}},
        CreateCase{"MintSessionUserIdTooLong",
                   Operation::Mint,
                   "access",
                   with_session(ok({{"user", {{"id", std::string(65, 'u')}}},
                                    {"token", "t"},
                                    {"refreshToken", "session-refresh-01"}})),
                   "no-vault",
                   {kTicketPath, kSessionPath}},
        CreateCase{"Adopt", Operation::Adopt, kTicket, kMintReplies, "", {kSessionPath}},
        CreateCase{"AdoptBlankTicket", Operation::Adopt, "  ", kMintReplies, "bad-ticket", {}},
        CreateCase{"AdoptSessionRefused",
                   Operation::Adopt,
                   kTicket,
                   with_session(reply(403, "")),
                   "refused",
                   {kSessionPath}},
        CreateCase{"AdoptSessionUnavailable",
                   Operation::Adopt,
                   kTicket,
                   with_session(reply(500, "")),
                   "unavailable",
                   {kSessionPath}},
        CreateCase{"AdoptSessionWithoutUserId",
                   Operation::Adopt,
                   kTicket,
                   with_session(
                       ok({{"user", {{"id", ""}}}, {"token", "t"}, {"refreshToken", "session-refresh-01"}})),
                   "bad-reply",
                   {kSessionPath}}),
    velmora_test::CaseName());

// Blanks decide only whether a credential is refused; they are not trimmed from one that has other
// characters.
TEST_F(SigninOperationsTest, MintSendsTheTokenWithItsBlanksAndAdoptTheTicketAsGiven) {
  server_->answer(kMintReplies);
  ASSERT_TRUE(mint_shared_record(context_, " access ").has_value());
  ASSERT_TRUE(adopt_shared_record(context_, " ticket-0123456789 ").has_value());
  const auto requests = server_->take_requests();
  // Two requests from the mint, ticket and session, and one from the adopt.
  ASSERT_EQ(requests.size(), 3u);
  // Two spaces follow "Bearer": one separates it from the token, the other is the token's own.
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer  access ");
  EXPECT_EQ(requests[1].body, json({{"ticket", kTicket}}).dump());
  EXPECT_EQ(requests[2].body, R"({"ticket":" ticket-0123456789 "})");
}

// ---- sign out everywhere --------------------------------------------------

TEST_F(SigninOperationsTest, SignOutTellsThePlatformDeletesTheRecordAndAdvancesTheMarker) {
  store_record();
  server_->answer({{kLogoutPath, reply(200, "{}")}});
  // Taken before the call, in the marker's unit of milliseconds, so a marker set from the clock
  // during the call cannot be smaller.
  const std::int64_t before = now_unix_ms();

  std::expected<bool, SigninError> outcome;
  EXPECT_EQ(stderr_of([&] { outcome = forget_shared_record(context_); }),
            "[kivor-signin] forget: record removed\n");
  // The value tells whether there was a record to remove; having none is still a success, with
  // false.
  EXPECT_EQ(outcome, true);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_GE(marker(), before);
  const auto requests = server_->take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "POST /api/auth/logout HTTP/1.1");
  // Compared as text, so the order of the keys and the lack of spaces count as well.
  EXPECT_EQ(requests[0].body, R"({"everywhere":true,"refreshToken":"stored-refresh-0123"})");
}

TEST_F(SigninOperationsTest, SignOutWithoutARecordSendsNothingAndStillAdvancesTheMarker) {
  velmora_test::write_file(signin_dir_.path() / "signed-out-at", "5\n");
  std::expected<bool, SigninError> outcome;
  EXPECT_EQ(stderr_of([&] { outcome = forget_shared_record(context_); }),
            "[kivor-signin] forget: no record\n");
  EXPECT_EQ(outcome, false);
  EXPECT_TRUE(server_->take_requests().empty());
  // The marker starts at 5, far below any current time in milliseconds, so only a sign-out that
  // wrote it can raise it.
  EXPECT_GT(marker(), 5);
}

TEST_F(SigninOperationsTest, SignOutWhileThePlatformIsUnreachableStillSignsOutHere) {
  store_record();
  HttpClientSettings nowhere = server_->client_settings();
  // Port 1 on the loopback address normally has no listener, so the connection is refused at once
  // instead of running into a timeout.
  nowhere.origin = "https://127.0.0.1:1";
  // Uses the same directory and keyring as context_, so stored() and marker() see what this
  // context does.
  const SigninContext offline = context_for(signin_dir_, nowhere);

  EXPECT_EQ(sign_out_everywhere(offline), true);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_GT(marker(), 0);
}

TEST_F(SigninOperationsTest, AMarkerAheadOfTheClockStillGrows) {
  // About eleven and a half days ahead of the clock.
  const std::int64_t ahead = now_unix_ms() + 1'000'000'000;
  velmora_test::write_file(signin_dir_.path() / "signed-out-at", std::to_string(ahead) + "\n");
  EXPECT_EQ(sign_out_everywhere(context_), false);
  // The marker must grow with every sign-out, even if the clock is behind it. Taking the current
  // time would move it back by 1,000,000,000, so it goes up by one instead.
  EXPECT_EQ(marker(), ahead + 1);
}

// ---- another program holds the device lock ---------------------------------

TEST_F(SigninOperationsTest, EveryOperationIsBusyWhileAnotherProcessHoldsTheLock) {
  // The holder is device_lock_test's helper mode.
  auto command =
      velmora_test::helper_command("hold-lock", {{"VELMORA_TEST_LOCK_DIR", signin_dir_.path().string()}});
  // The output pipe brings the holder's "held", and the input pipe is used to tell it to finish.
  command.pipe_stdin = command.capture_output = true;
  velmora_test::ChildProcess holder(command);
  // Waiting for this line makes sure that the lock is held before the first operation tries it.
  ASSERT_EQ(holder.read_line(), "held");

  const SharedRecord before = store_record();
  // With these replies the start, the mint and the adopt could all succeed, so the lock is what
  // stops them.
  server_->answer({{kRefreshPath, kRefreshed}, {kTicketPath, kTicketReply}, {kSessionPath, kSession}});
  SigninContext impatient = context_;
  // Each of the four operations waits this long for the lock before it gives up, so the test takes
  // about 400 ms.
  impatient.lock_wait = 100ms;

  EXPECT_EQ(hand_off_shared_session(impatient, kPanelUrl), std::unexpected(StartOutcome::Busy));
  EXPECT_EQ(mint_shared_record(impatient, "access"), std::unexpected(SigninError::busy()));
  EXPECT_EQ(adopt_shared_record(impatient, kTicket), std::unexpected(SigninError::busy()));
  EXPECT_EQ(forget_shared_record(impatient), std::unexpected(SigninError::busy()));
  // Busy has to mean that nothing was done: no request sent, the record as it was and the marker
  // still unset.
  EXPECT_TRUE(server_->take_requests().empty());
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(marker(), 0);

  // Must come before wait(), since the holder keeps the lock until its input ends.
  holder.close_stdin();
  EXPECT_EQ(holder.wait(), 0);
}

// ---- no Secret Service ----------------------------------------------------

constexpr const char* kDirVariable = "VELMORA_TEST_SIGNIN_DIR";

// Registered when the program starts, but the body runs only in a child started with this mode. A
// process of its own is needed because this one already uses the private keyring's bus. The
// results go to standard output, where the parent test compares them.
const velmora_test::HelperMode kOperationsWithoutKeyring("operations-without-keyring", [] {
  const SigninContext context = new_signin_context(std::getenv(kDirVariable));
  const auto hand_off = hand_off_shared_session(context, kPanelUrl);
  std::cout << "start: " << (hand_off ? "hand-off" : start_outcome_reason(hand_off.error())) << "\n";
  const auto signed_out = sign_out_everywhere(context);
  std::cout << "sign-out: " << (signed_out ? "ok" : signin_error_code(signed_out.error())) << "\n";
  std::cout << "marker: " << read_signed_out_at(context.signin_dir) << "\n";
  return 0;
});

TEST(SigninWithoutKeyringTest, TheStartAndTheSignOutReportNoVault) {
  // Nothing on this bus offers the Secret Service, and nothing is started on demand. It has to
  // outlive the child below.
  PrivateBus empty_bus;
  ASSERT_FALSE(empty_bus.address().empty());
  TempDir dir;
  const auto result = velmora_test::run_to_end(velmora_test::helper_command(
      "operations-without-keyring",
      {{"DBUS_SESSION_BUS_ADDRESS", empty_bus.address()}, {kDirVariable, dir.path().string()}}));
  // The output holds the child's standard error too, so a stray message would fail the comparison.
  // The marker stays 0: a sign-out that cannot reach the keyring must not announce itself as done.
  EXPECT_EQ(result.output, "start: no-vault\nsign-out: no-vault\nmarker: 0\n");
}

}  // namespace
}  // namespace velmora
