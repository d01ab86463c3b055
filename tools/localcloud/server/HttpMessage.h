// Requests as the server received them and the replies its handlers give.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qm::localcloud {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // target up to '?'
    std::string query;   // after '?', without it
    std::string version; // "HTTP/1.1"
    HeaderList headers;  // in the order received, names as sent
    std::string body;    // raw (form and multipart bodies undecoded)

    bool hasHeader(const std::string& name) const;
    // The first header of that name (ASCII case ignored), or empty text.
    std::string header(const std::string& name) const;
    // The raw value of a query parameter (whole names only), or empty text.
    std::string queryParam(const std::string& name) const;
    // The same with %XX sequences decoded ('+' stays '+').
    std::string decodedQueryParam(const std::string& name) const;
};

struct HttpReply {
    int status = 200;
    HeaderList headers;
    std::string body;

    // Fault hooks.
    // Never answer; the connection stays open until the client leaves or the server stops.
    bool hang = false;
    // Declare this Content-Length instead of the body's size and close the connection after
    // sending the body, so a larger value truncates the reply.
    long long declaredLength = -1;
    // Close the connection without answering.
    bool drop = false;
    // After the body, send nothing more and keep the connection open until the client leaves
    // (with a larger declared length: a reply that stops in the middle of its body).
    bool stallAfterBody = false;
    // Send the body at this rate (bytes per second) instead of at once; 0 for at once.
    size_t bytesPerSecond = 0;
    // Send only once no hold fault is set for the request's endpoint any more.
    bool held = false;

    static HttpReply text(int status, std::string body);
    static HttpReply redirect(const std::string& location, int status = 302);
};

// One part of a multipart/form-data body.
struct MultipartPart {
    std::string name;
    std::string fileName; // empty when the part carries no file name
    bool hasFileName = false;
    std::string contentType;
    std::string data;
};

// The parts of a multipart/form-data request; empty when the body is not one.
std::vector<MultipartPart> parseMultipart(const HttpRequest& request);

// Splits a request head ("GET /x HTTP/1.1\r\nName: value\r\n...\r\n\r\n"); false when malformed.
bool parseRequestHead(const std::string& head, HttpRequest& request);

// The reply's status line and headers, with Content-Length (declared or real) and
// Connection: close when asked.
std::string formatReplyHead(const HttpReply& reply, bool closeAfter);

bool equalsIgnoreCase(const std::string& a, const std::string& b);

} // namespace qm::localcloud
