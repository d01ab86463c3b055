#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>
#include <zlib.h>

#include "CommonPart/http/HttpClient.h"
#include "tests/common_http_hostile/HostileServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

namespace {

using qmtest::HostileReply;
using qmtest::HostileServer;
using qmtest::LogCapture;

HostileReply answerWith(const std::string& bytes)
{
    return HostileReply{bytes};
}

HostileServer::Answer always(int status, const std::string& body)
{
    return [=](const std::string&) { return answerWith(HostileServer::reply(status, "", body)); };
}

// `size` zero bytes, gzip-compressed: a few kilobytes on the wire per megabyte held.
std::string gzipOfZeros(size_t size)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    size_t left = size;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        const size_t chunk = std::min(left, zeros.size());
        left -= chunk;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(chunk);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

std::string base64(const std::string& text)
{
    static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < text.size(); i += 3) {
        unsigned value = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size())
            value |= static_cast<unsigned char>(text[i + 1]) << 8;
        if (i + 2 < text.size())
            value |= static_cast<unsigned char>(text[i + 2]);
        out += kDigits[(value >> 18) & 63];
        out += kDigits[(value >> 12) & 63];
        out += i + 1 < text.size() ? kDigits[(value >> 6) & 63] : '=';
        out += i + 2 < text.size() ? kDigits[value & 63] : '=';
    }
    return out;
}

class HostileHttpTest : public qmtest::MachineTest {
protected:
    std::unique_ptr<HttpClient> client = std::make_unique<HttpClient>();
};

// A server that accepts and never answers cannot hold a call: the stall bound ends it. The bound
// stays settable, and a time of 0 lets a slow upload wait for its late reply.
TEST_F(HostileHttpTest, SilentServerEndsAtTheStallBound)
{
    HostileServer silent([](const std::string&) { return HostileReply{"", 0, true}; });
    client->setLongOption(CURLOPT_LOW_SPEED_TIME, 1); // the default byte rate stays
    EXPECT_FALSE(client->get(silent.url("/wait"), 5000));
    EXPECT_EQ(client->lastResult(), CURLE_OPERATION_TIMEDOUT);

    HostileServer late([](const std::string&) { return HostileReply{HostileServer::reply(200, "", "done"), 2500}; });
    client->setLongOption(CURLOPT_LOW_SPEED_TIME, 0);
    client->setUrl(late.url("/upload"));
    EXPECT_TRUE(client->postFile("", "payload", 5000));
    EXPECT_EQ(client->responseBody(), "done");
}

// A small compressed reply that inflates past the cap ends as a write error with at most the cap
// held; the same reply downloaded into a file is written whole.
TEST_F(HostileHttpTest, BodyHeldInMemoryIsCappedButDownloadsAreNot)
{
    const size_t inflated = HttpClient::kMaxHeldBytes + (1u << 20);
    const std::string bomb = gzipOfZeros(inflated);
    ASSERT_LT(bomb.size(), inflated / 100);
    HostileServer server(
        [&](const std::string&) { return answerWith(HostileServer::reply(200, "Content-Encoding: gzip\r\n", bomb)); });
    LogCapture log;
    EXPECT_FALSE(client->get(server.url("/bomb"), 5000));
    EXPECT_EQ(client->lastResult(), CURLE_WRITE_ERROR);
    EXPECT_LE(client->responseBody().size(), HttpClient::kMaxHeldBytes);
    EXPECT_FALSE(log.texts(spdlog::level::err).empty());

    client->setDownloadFile("C:\\bomb.bin");
    EXPECT_TRUE(client->get(server.url("/bomb"), 5000));
    EXPECT_EQ(std::filesystem::file_size(machine.driveC() + "/bomb.bin"), inflated);
}

// The target of a download is replaced only by a complete 2xx reply; a cut reply, an error page
// or a file that cannot be written leave it as it was, and no temporary file stays behind.
TEST_F(HostileHttpTest, DownloadReplacesItsTargetOnlyWhenComplete)
{
    struct Case {
        const char* name;
        std::string reply;
        bool completed;
        std::string content;
    };
    const std::vector<Case> cases{
        {"cut", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly a part", false, "old content"},
        {"error page", HostileServer::reply(404, "", "<html>not found</html>"), true, "old content"},
        {"server error", HostileServer::reply(500, "", "oops"), true, "old content"},
        {"complete", HostileServer::reply(200, "", "new content"), true, "new content"},
    };
    const std::string folder = machine.driveC() + "/dl";
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder);
        qmtest::TestMachine::writeFile(folder + "/file.txt", "old content");
        HostileServer server([&](const std::string&) { return answerWith(c.reply); });
        client->setDownloadFile("C:\\dl\\file.txt");
        EXPECT_EQ(client->get(server.url("/file"), 5000), c.completed) << c.name;
        EXPECT_EQ(qmtest::TestMachine::readFile(folder + "/file.txt"), c.content) << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
            << c.name;
    }

    HostileServer server(always(200, "data"));
    LogCapture log;
    client->setDownloadFile("C:\\no such folder\\file.txt");
    EXPECT_FALSE(client->get(server.url("/file"), 5000));
    EXPECT_EQ(client->lastResult(), CURLE_WRITE_ERROR);
    ASSERT_EQ(log.texts(spdlog::level::err).size(), 1u);
    EXPECT_EQ(log.texts(spdlog::level::err)[0].rfind("Fopen failed, C:\\no such folder\\file.txt, errno: ", 0), 0u);
}

// A header that would split the request line is refused: nothing is sent, and the refusal holds
// for that one transfer only.
TEST_F(HostileHttpTest, HeadersThatBreakTheLineAreRefused)
{
    struct Case {
        std::string name;
        std::string value;
    };
    const std::vector<Case> cases{
        {"X-Token", "abc\r\nX-Injected: 1"}, {"X-Token", "abc\nX-Injected: 1"}, {"X-Token", "abc\r"},
        {"X-Token", std::string("abc\0def", 7)}, {"X-Bad\r\nX-Injected", "1"}, {"X-Bad: 1\r\nX", "1"},
    };
    HostileServer server(always(200, "ok"));
    client->setUrl(server.url("/headers"));
    for (const auto& c : cases) {
        LogCapture log;
        client->addHeader(c.name, c.value);
        EXPECT_FALSE(client->post("body", 5000)) << c.value;
        EXPECT_EQ(client->lastResult(), CURLE_BAD_FUNCTION_ARGUMENT);
        EXPECT_EQ(client->responseCode(), 0);
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(log.texts(spdlog::level::err).size(), 1u);
    }
    client->addHeader("X-Token", "abc");
    EXPECT_TRUE(client->post("body", 5000));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("\r\nX-Token: abc\r\n"), std::string::npos);
}

// Caller headers never reach another host through a redirect: such a redirect ends the transfer.
// A redirect on the same server, or one without caller headers, is followed.
TEST_F(HostileHttpTest, RedirectsToAnotherHostDoNotCarryTheHeaders)
{
    HostileServer other(always(200, "other"));
    std::mutex targetMutex;
    std::string target;
    HostileServer first([&](const std::string& request) {
        if (request.rfind("GET /final", 0) == 0)
            return answerWith(HostileServer::reply(200, "", "final"));
        std::lock_guard<std::mutex> lock(targetMutex);
        return answerWith(HostileServer::reply(302, "Location: " + target + "\r\n", ""));
    });
    struct Case {
        std::string location;
        bool withHeader;
        bool followed;
        std::string body;
    };
    const std::vector<Case> cases{
        {other.url("/x"), true, false, ""},
        {"http://localhost" + first.url("/final").substr(first.url("").rfind(':')), true, false, ""},
        {other.url("/x"), false, true, "other"},
        {first.url("/final"), true, true, "final"},
        {"/final", true, true, "final"},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard<std::mutex> lock(targetMutex);
            target = c.location;
        }
        const size_t otherBefore = other.requests().size();
        const size_t firstBefore = first.requests().size();
        if (c.withHeader)
            client->addHeader("auth-key", "s3cret");
        EXPECT_EQ(client->get(first.url("/start"), 5000), c.followed) << c.location;
        EXPECT_EQ(client->responseBody(), c.body) << c.location;
        const auto reached = other.requests();
        for (size_t i = otherBefore; i < reached.size(); ++i)
            EXPECT_EQ(reached[i].find("s3cret"), std::string::npos) << c.location;
        if (c.body == "final" && c.withHeader) {
            ASSERT_EQ(first.requests().size(), firstBefore + 2);
            EXPECT_NE(first.requests().back().find("auth-key: s3cret"), std::string::npos);
        }
    }
}

// User name and password reach the server exactly as given: libcurl does not decode them, so
// nothing may be escaped on the way.
TEST_F(HostileHttpTest, CredentialsAreSentAsGiven)
{
    HostileServer server(always(200, "ok"));
    client->setCredentials("us%40er", "p:ss%20w'rd");
    ASSERT_TRUE(client->get(server.url("/auth"), 5000));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("Authorization: Basic " + base64("us%40er:p:ss%20w'rd") + "\r\n"),
              std::string::npos)
        << server.requests()[0];
}

// An upload whose file cannot be read ends as a failure instead of sending a short body.
TEST_F(HostileHttpTest, UploadWhoseFileCannotBeReadFails)
{
    HostileServer server(always(200, "ok"));
    std::filesystem::create_directories(machine.driveC() + "/folder");
    client->setUrl(server.url("/upload"));
    EXPECT_FALSE(client->postFile("C:\\folder", "", 5000));
    EXPECT_EQ(client->lastResult(), CURLE_ABORTED_BY_CALLBACK);
}

} // namespace
