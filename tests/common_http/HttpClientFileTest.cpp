/*
 * Checks the client's file-based transfers against the test server: multipart uploads read from
 * disk, downloads written to a file, ranged downloads and uploads, and the failures when a file
 * cannot be opened. The client is given Windows paths while the test writes and reads the same
 * files through linuxPath and TestMachine, so each test prepares its files first and compares
 * bytes afterwards. Several tests also show that the download file and the range are forgotten
 * once a transfer ends.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "tests/common_http/HttpTestFixture.h"
#include "tests/support/LogCapture.h"

using qmtest::HttpClientTest;
using qm::localcloud::HttpReply;
using qm::localcloud::HttpRequest;
using qmtest::TestMachine;

namespace {

// Byte i is i % 251, so the bytes run 0 to 250 and start over at byte 251; NUL bytes are included,
// so the data is not ordinary text.
std::string patternBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// Serves a body and honours "Range: bytes=a-b".
HttpReply serveWithRange(const std::string& content, const HttpRequest& request)
{
    // Without a "bytes=" prefix the whole body goes out with status 200.
    std::string range = request.header("Range");
    if (range.rfind("bytes=", 0) != 0)
        return HttpReply::text(200, content);
    size_t dash = range.find('-');
    // For "bytes=1000-1999" dash is 10, so first is stoul of substr(6, 4) = 1000 and last is 1999;
    // the reply holds content[1000..1999], 1000 bytes, with Content-Range "bytes
    // 1000-1999/300000".
    size_t first = std::stoul(range.substr(6, dash - 6));
    size_t last = std::stoul(range.substr(dash + 1));
    HttpReply reply = HttpReply::text(206, content.substr(first, last - first + 1));
    reply.headers.push_back({"Content-Range", "bytes " + range.substr(6) + "/" + std::to_string(content.size())});
    return reply;
}

} // namespace

TEST_F(HttpClientTest, MultipartUploadCarriesFieldsAndTheFile)
{
    std::string content = patternBytes(5000);
    // The folder name has a space, and the client gets the Windows path rather than the one the
    // test writes through.
    TestMachine::writeFile(linuxPath("C:\\up load\\data.bin"), content);
    server->on("POST", "/upload", [](const HttpRequest&) { return HttpReply::text(200, "stored"); });
    client->setUrl(server->url("/upload"));
    client->addFormField("kind", "doc");
    // The third argument is the file name sent in the part, not the name on disk.
    client->addFormFile("file", "C:\\up load\\data.bin", "report.bin", "application/octet-stream");
    ASSERT_TRUE(client->postMultipart(30000)) << client->errorMessage();
    EXPECT_EQ(client->responseBody(), "stored");

    HttpRequest request = server->requests().at(0);
    EXPECT_EQ(request.method, "POST");
    // No Expect header, so the body is sent without waiting for a 100-continue.
    EXPECT_FALSE(request.hasHeader("Expect"));
    auto parts = qm::localcloud::parseMultipart(request);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "kind");
    EXPECT_EQ(parts[0].data, "doc");
    EXPECT_FALSE(parts[0].hasFileName);
    EXPECT_EQ(parts[1].name, "file");
    EXPECT_EQ(parts[1].fileName, "report.bin");
    EXPECT_EQ(parts[1].contentType, "application/octet-stream");
    EXPECT_EQ(parts[1].data, content);
}

TEST_F(HttpClientTest, MultipartWithAMissingFileFails)
{
    server->on("POST", "/upload", [](const HttpRequest&) { return HttpReply::text(200, "stored"); });
    client->setUrl(server->url("/upload"));
    client->addFormFile("file", "C:\\absent.bin", "absent.bin", "");
    // A missing file fails the whole post with a result other than CURLE_OK.
    EXPECT_FALSE(client->postMultipart(30000));
    EXPECT_NE(client->lastResult(), CURLE_OK);
}

TEST_F(HttpClientTest, DownloadGoesToTheFileNotToMemory)
{
    std::string content = patternBytes(300000);
    server->on("GET", "/file", [content](const HttpRequest& request) { return serveWithRange(content, request); });
    // Writing an empty file first gives C:\down a folder to download into; a missing folder fails,
    // as the next test shows.
    TestMachine::writeFile(linuxPath("C:\\down\\keep.txt"), "");

    client->setDownloadFile("C:\\down\\whole.bin");
    ASSERT_TRUE(client->get(server->url("/file"), 30000)) << client->errorMessage();
    // With a download file set, the body goes only to disk and responseBody stays empty.
    EXPECT_EQ(client->responseBody(), "");
    EXPECT_EQ(TestMachine::readFile(linuxPath("C:\\down\\whole.bin")), content);

    // A range request into a file; the download path was forgotten after the first transfer.
    client->setDownloadFile("C:\\down\\part.bin");
    client->addHeader("Range", "bytes=1000-1999");
    // An empty URL reuses the one from the previous call.
    ASSERT_TRUE(client->get("", 30000)) << client->errorMessage();
    EXPECT_EQ(client->responseCode(), 206);
    EXPECT_EQ(client->responseHeader("Content-Range"), "bytes 1000-1999/300000");
    EXPECT_EQ(TestMachine::readFile(linuxPath("C:\\down\\part.bin")), content.substr(1000, 1000));

    // Both the download file and the Range header are gone now, so this get reads all 300000 bytes
    // into memory.
    ASSERT_TRUE(client->get("", 30000));
    EXPECT_EQ(client->responseBody().size(), content.size());
}

TEST_F(HttpClientTest, FilesThatCannotBeOpenedFailWithTheirLogLine)
{
    // An empty method registers the handler for every method.
    server->on({}, "/any", [](const HttpRequest&) { return HttpReply::text(200, "body"); });
    client->setUrl(server->url("/any"));
    qmtest::LogCapture log;

    client->setDownloadFile("C:\\no folder\\out.bin");
    EXPECT_FALSE(client->get("", 30000));
    EXPECT_EQ(client->lastResult(), CURLE_WRITE_ERROR);

    EXPECT_FALSE(client->postFile("C:\\missing.bin", "", 30000));
    EXPECT_FALSE(client->putFile("C:\\missing.bin", 30000));

    // Each file that cannot be opened logs one error line with its Windows path and errno's text,
    // in call order.
    EXPECT_EQ(log.texts(spdlog::level::err),
              (std::vector<std::string>{
                  "Fopen failed, C:\\no folder\\out.bin, errno: No such file or directory",
                  "Fopen failed, C:\\missing.bin, errno: No such file or directory",
                  "Fopen failed, C:\\missing.bin, errno: No such file or directory",
              }));
    // Only the download's GET reached the server; it fails while writing the reply, not while
    // sending.
    EXPECT_EQ(server->requestCount("/any"), 1u); // the uploads never started
}

TEST_F(HttpClientTest, RangedFileUploadSendsOnlyTheRangeAndReportsTheWholeFile)
{
    std::string content = patternBytes(1000);
    TestMachine::writeFile(linuxPath("C:\\src\\f.bin"), content);
    server->on({}, "/put", [](const HttpRequest&) { return HttpReply::text(200, "ok"); });
    client->setUrl(server->url("/put"));

    double uploadTotal = 0;
    double uploadedMax = 0;
    struct Seen {
        double* total;
        double* uploaded;
    } seen{&uploadTotal, &uploadedMax};
    // The callback's last two arguments are the upload total and the bytes uploaded; keeping the
    // maximum of each ignores calls made before the figures are known.
    client->setProgressCallback(
        [](void* data, double, double, double total, double uploaded) {
            auto* state = static_cast<Seen*>(data);
            *state->total = std::max(*state->total, total);
            *state->uploaded = std::max(*state->uploaded, uploaded);
            // Returning 0 lets the transfer go on; the progress hook test shows a nonzero return
            // aborts it.
            return 0;
        },
        &seen);

    client->setRangeStart(100);
    client->setRangeLength(50);
    ASSERT_TRUE(client->postFile("C:\\src\\f.bin", "", 30000)) << client->errorMessage();
    // The total is the whole file, 1000, and the uploaded count reaches start plus length, 100 +
    // 50 = 150, while only 50 bytes go out.
    EXPECT_EQ(uploadTotal, 1000.0);
    EXPECT_EQ(uploadedMax, 150.0);

    // An empty path sends the string body instead of a file.
    ASSERT_TRUE(client->postFile("", "string body", 30000)) << client->errorMessage();
    // The range was cleared by the previous transfer, so this PUT sends all 1000 bytes.
    ASSERT_TRUE(client->putFile("C:\\src\\f.bin", 30000)) << client->errorMessage();
    // Without a path the stored body is sent; it is empty once a transfer has finished.
    ASSERT_TRUE(client->putFile("", 30000)) << client->errorMessage();

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Length"), "50");
    EXPECT_EQ(requests[0].body, content.substr(100, 50));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "string body");
    EXPECT_EQ(requests[2].method, "PUT");
    EXPECT_EQ(requests[2].version, "HTTP/1.0");
    EXPECT_EQ(requests[2].body, content);
    EXPECT_EQ(requests[3].method, "PUT");
    EXPECT_EQ(requests[3].header("Content-Length"), "0");
    for (const HttpRequest& request : requests)
        EXPECT_FALSE(request.hasHeader("Expect")) << request.method;
}
