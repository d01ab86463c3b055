// Every bad answer of the three requests ends the hydration with one failure and its line: the
// opener gets an error at once, the file stays dehydrated and no job is left behind.
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/DownloadPro.h"
#include "Corvane/src/network/TransferLimits.h"
#include "platform/shelllog/ShellEventLog.h"
#include "tests/corvane_hydration/HydrationFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace hydrationtest {
namespace {

using qm::localcloud::Fault;
using qmtest::LogCapture;

// Builds a fault of the given kind. Status defaults to 200 and the body to empty, so a Status
// fault given only a body still succeeds at the HTTP level and the engine goes on to read the body
// itself.
Fault faultOf(Fault::Kind kind, int status = 200, const std::string& body = {})
{
    Fault fault;
    fault.kind = kind;
    fault.status = status;
    fault.body = body;
    return fault;
}

// A JsonCode fault with a code and message, on top of faultOf's defaults of status 200 and an
// empty body. It stands for a service reply that names an error, such as code 1 "no such file" or
// the two traffic-limit codes below.
Fault codeFault(long long code, const std::string& message)
{
    Fault fault = faultOf(Fault::Kind::JsonCode);
    fault.code = code;
    fault.message = message;
    return fault;
}

// Returns true at the first text that holds any fragment as a substring. Empty texts or empty
// fragments give false. The same check both demands one of a case's lines and forbids the
// platform's, the cancel's and the secret lines.
bool anyContains(const std::vector<std::string>& texts, const std::vector<std::string>& fragments)
{
    for (const std::string& text : texts)
        for (const std::string& fragment : fragments)
            if (text.find(fragment) != std::string::npos)
                return true;
    return false;
}

// Keeps the shell events whose "event" field is "MessageBox", in the order readShellEvents returns
// them. An event without the field reads as "" and is skipped.
std::vector<nlohmann::json> messageBoxes()
{
    std::vector<nlohmann::json> boxes;
    for (const nlohmann::json& event : standin::readShellEvents())
        if (event.value("event", "") == "MessageBox")
            boxes.push_back(event);
    return boxes;
}

// Each bad reply gets its own file and its own open, so a placeholder or job left by one case
// cannot decide the outcome of the next.
class BadInputTest : public HydrationTest {
protected:
    // A label for SCOPED_TRACE, a setup that installs the fault once the new file's id is known,
    // and the expected error lines, of which any one is enough.
    struct Case {
        std::string what;
        std::function<void(std::int64_t fileId)> arrange;
        std::vector<std::string> lines; // one of them is logged at error level
    };

    // Fault on the first request, the one that should answer with the download address.
    void setAddressFault(const Fault& fault) { cloud->setFault("GET", qm::localcloud::kDownloadPath, fault); }
    // Fault on the request for the body itself, reached after the address and the redirect.
    void setLocationFault(const Fault& fault) { cloud->setFault("GET", qm::localcloud::kDownloadLocationPath, fault); }

    // Adds bad<index>.bin with 20000 pattern bytes, installs the case's fault and opens it. The
    // open must fail with E_FAIL, the file must stay dehydrated and the job count must fall to
    // zero within 5000 ms. Among the errors there must be one expected line, no platform refusal
    // and no ref or signature text, and no cancel callback may run.
    void expectFailure(const Case& c, size_t index)
    {
        SCOPED_TRACE(c.what);
        // The index keeps each case's file distinct within one test.
        const std::string name = "bad" + std::to_string(index) + ".bin";
        const std::string path = addFile(name, patternBytes(20000));
        // Clearing comes before arrange, so only this case's fault is active. Reversing the two
        // lines would erase the fault the case just set.
        cloud->clearFaults();
        c.arrange(fileIdOf(name));
        LogCapture log;
        EXPECT_EQ(open(path), E_FAIL);
        EXPECT_TRUE(CloudFiles::isDehydrated(path));
        // A job still counted after the failure would mean the download stayed queued behind a
        // failed open.
        EXPECT_TRUE(processEventsUntil([] { return DownloadPro::getInstance()->jobCount() == 0; }, 5000));
        const std::vector<std::string> errors = log.texts(spdlog::level::err);
        // On failure the message shows the first error logged, or "no error line".
        EXPECT_TRUE(anyContains(errors, c.lines)) << (errors.empty() ? "no error line" : errors.front());
        // A second failure of the same request would be refused by the platform.
        EXPECT_FALSE(anyContains(errors, {"CF API execute failed"}));
        // The failure came from the provider, not from the platform's time-out (which cancels).
        EXPECT_FALSE(log.contains(spdlog::level::info, "CallBack.OnCancelFetchData."));
        // The reference and the signature never reach the log.
        EXPECT_FALSE(anyContains(errors, {"ref=", "auth-key"}));
    }
};

TEST_F(BadInputTest, BadAddressRepliesFailOnce)
{
    // One second of stall bound lets the Hang cases fail well inside expectFailure's 5000 ms wait
    // for the job count.
    qm::setStallBoundSeconds(1);
    // Transport failures (hang, HTTP 500, drop) log "request download failed.", while a 200 reply
    // that is not JSON or carries code 1 logs "download url is empty.". The http case turns the
    // redirector's "https" prefix (5 characters) into "http".
    const std::vector<Case> cases{
        {"stalled", [&](std::int64_t) { setAddressFault(faultOf(Fault::Kind::Hang)); }, {"request download failed."}},
        {"not JSON", [&](std::int64_t) { setAddressFault(faultOf(Fault::Kind::Status, 200, "<html>busy</html>")); },
         {"download url is empty."}},
        {"code 1", [&](std::int64_t) { setAddressFault(codeFault(1, "no such file")); }, {"download url is empty."}},
        {"HTTP 500", [&](std::int64_t) { setAddressFault(faultOf(Fault::Kind::Status, 500, "{}")); },
         {"request download failed."}},
        {"dropped", [&](std::int64_t) { setAddressFault(faultOf(Fault::Kind::Drop)); }, {"request download failed."}},
        {"empty url", [&](std::int64_t) { answerAddress(""); }, {"download url is empty."}},
        {"http url", [&](std::int64_t) { answerAddress(redirector->url("/r").replace(0, 5, "http")); },
         {"download url refused: not https."}},
        {"file url", [&](std::int64_t) { answerAddress("file:///etc/passwd"); }, {"download url refused: not https."}},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        expectFailure(cases[i], i);
    // None of these failures shows a message box, unlike the traffic-limit codes further down.
    EXPECT_TRUE(messageBoxes().empty());
}

// A login the service refuses is named in the line and shown to the user, as the engine's other
// requests show it.
TEST_F(BadInputTest, ARefusedLoginOfTheAddressRequestIsShown)
{
    // The slot runs on the emitting thread through Qt::DirectConnection, which need not be the
    // test thread, so shown is guarded.
    std::mutex mutex;
    std::vector<QString> shown;
    qm::SignalStation* station = qm::SignalStation::getInstance();
    const QMetaObject::Connection connection = QObject::connect(
        station, &qm::SignalStation::signalsLoginRefused, station,
        [&](const QString& reason) {
            const std::lock_guard<std::mutex> lock(mutex);
            shown.push_back(reason);
        },
        Qt::DirectConnection);
    // The 401 reply's JSON message is joined with the status in the logged line, and the same text
    // without the prefix is the signalled reason.
    const Case refused{"HTTP 401",
                       [&](std::int64_t) {
                           setAddressFault(faultOf(Fault::Kind::Status, 401, R"({"code":401,"message":"token expired"})"));
                       },
                       {"request download failed. HTTP 401: token expired"}};
    expectFailure(refused, 0);
    // Disconnecting before the check means no later emission can change shown while it is
    // compared.
    QObject::disconnect(connection);
    const std::lock_guard<std::mutex> lock(mutex);
    // Exactly one signal with exactly this reason: the status and the service's message, without
    // the log prefix.
    EXPECT_EQ(shown, std::vector<QString>{QStringLiteral("HTTP 401: token expired")});
}

TEST_F(BadInputTest, BadLocationsFailOnce)
{
    qm::setStallBoundSeconds(1);
    // Every malformed Location, whether missing, not https, or a ref that is absent, misplaced or
    // undecodable, ends in this one line.
    const std::string paramError = "Download location param is error.";
    // The inner lambda copies query because it is stored in cases and called after refQuery has
    // returned.
    auto refQuery = [&](const std::string& query) {
        return [this, query](std::int64_t id) { redirectTo(locationWithQuery(id, query)); };
    };
    const std::vector<Case> cases{
        {"no Location", [&](std::int64_t) { redirectTo(""); }, {paramError}},
        {"http Location",
         [&](std::int64_t id) { redirectTo("http" + locationWithQuery(id, "&ref=" + validRef(id)).substr(5)); },
         {paramError}},
        {"no ref", refQuery(""), {paramError}},
        {"ref only as xref", [&](std::int64_t id) { redirectTo(locationWithQuery(id, "&xref=" + validRef(id))); },
         {paramError}},
        {"ref not Base64", refQuery("&ref=*not*base64*"), {paramError}},
        {"ref under 16 bytes", refQuery("&ref=AAAAAAAAAAAAAA"), {paramError}},
        {"ref of the IV alone", refQuery("&ref=AAAAAAAAAAAAAAAAAAAAAA"), {paramError}},
        {"ciphertext not whole blocks", refQuery("&ref=AAAAAAAAAAAAAAAAAAAAAAAAAAAA"), {paramError}},
        {"bad padding", refQuery("&ref=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), {paramError}},
        {"redirect stalled", [&](std::int64_t) {
             // The redirect request hangs, and the one-second stall bound ends it.
             cloud->setFault("GET", qm::localcloud::kDownloadRedirectPath, faultOf(Fault::Kind::Hang));
         },
         {"Request download location failed."}},
        {"redirect refused", [&](std::int64_t) {
             // A 404 on the redirect logs the same line as the hang.
             cloud->setFault("GET", qm::localcloud::kDownloadRedirectPath, faultOf(Fault::Kind::Status, 404, "gone"));
         },
         {"Request download location failed."}},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        expectFailure(cases[i], i);
}

TEST_F(BadInputTest, BadFileBodiesFailOnce)
{
    qm::setStallBoundSeconds(1);
    // Either line satisfies the transport-level cases below.
    const std::vector<std::string> bodyErrors{"Download failed:", "Download error in readyRead:"};
    Fault truncated = faultOf(Fault::Kind::Truncate);
    // Only the first 5000 of the 20000 bytes are sent before the body ends.
    truncated.keepBytes = 5000;
    // Three whole blocks and part of the last: everything but the file's end has arrived.
    Fault stalledInTheBody = faultOf(Fault::Kind::Stall);
    stalledInTheBody.keepBytes = 19000;
    // The placeholders are 20000 bytes long: a body of another length, either way, is no copy of
    // the file, even when the first 20000 bytes are whole blocks of it.
    const std::vector<Case> cases{
        {"HTTP 500", [&](std::int64_t) { setLocationFault(faultOf(Fault::Kind::Status, 500, "oops")); }, bodyErrors},
        {"stalled", [&](std::int64_t) { setLocationFault(faultOf(Fault::Kind::Hang)); }, bodyErrors},
        {"truncated", [&](std::int64_t) { setLocationFault(truncated); }, bodyErrors},
        {"dropped", [&](std::int64_t) { setLocationFault(faultOf(Fault::Kind::Drop)); }, bodyErrors},
        {"stalled in the body", [&](std::int64_t) { setLocationFault(stalledInTheBody); }, bodyErrors},
        {"longer body", [&](std::int64_t) { setLocationFault(faultOf(Fault::Kind::Status, 200, patternBytes(20480))); },
         {"Download failed: the body is longer than the file's 20000 bytes"}},
        {"much longer body",
         [&](std::int64_t) { setLocationFault(faultOf(Fault::Kind::Status, 200, patternBytes(60000))); },
         {"Download failed: the body is longer than the file's 20000 bytes"}},
        {"shorter body", [&](std::int64_t) { setLocationFault(faultOf(Fault::Kind::Status, 200, patternBytes(16384))); },
         {"Download failed: received 16384 of 20000 bytes"}},
    };
    // Each case uses its own index, so the files bad0.bin to bad7.bin are distinct.
    for (size_t i = 0; i < cases.size(); ++i)
        expectFailure(cases[i], i);
}

TEST_F(BadInputTest, AServerFileLongerThanItsPlaceholderIsNotCutToFit)
{
    // The placeholder ends on a block boundary, so the first two blocks of the body fill it.
    const auto item = cloud->tree().add(user, "/grown.bin", 0, patternBytes(20000));
    ASSERT_TRUE(item.has_value());
    // The placeholder claims 8192 bytes while the service holds 20000. The expected line names
    // 8192, so the placeholder's size is the bound the body is held to.
    const std::string path = addPlaceholder("grown.bin", item->id, 8192);
    LogCapture log;
    EXPECT_EQ(open(path), E_FAIL);
    EXPECT_TRUE(CloudFiles::isDehydrated(path));
    EXPECT_TRUE(log.contains(spdlog::level::err, "Download failed: the body is longer than the file's 8192 bytes"));
}

TEST_F(BadInputTest, TrafficLimitCodesShowTheirBoxFromTheCallbackThread)
{
    // Both codes are checked in one loop, so the message box count grows by one per code.
    const std::vector<long long> codes{5072, 5073};
    for (size_t i = 0; i < codes.size(); ++i) {
        // The code is part of the message, so each box's text identifies its own case.
        const std::string message = "本月同步下载流量已用完 " + std::to_string(codes[i]);
        // The lambda captures i and message by reference. This holds because expectFailure calls
        // it before the loop body ends.
        expectFailure({std::to_string(codes[i]), [&](std::int64_t) { setAddressFault(codeFault(codes[i], message)); },
                       {"download failed.download response:\n"}},
                      i);
        const std::vector<nlohmann::json> boxes = messageBoxes();
        // After the i-th code exactly i + 1 boxes exist, so each failure shows one box. The ASSERT
        // stops the loop when the count is off.
        ASSERT_EQ(boxes.size(), i + 1);
        EXPECT_EQ(boxes.back().value("caption", ""), "同步下载流量超限提示");
        EXPECT_EQ(boxes.back().value("text", ""), message);
    }
}

} // namespace
} // namespace hydrationtest
