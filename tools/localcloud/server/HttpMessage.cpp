/*
 * Parses and formats the HTTP/1.1 text the server exchanges. parseRequestHead splits a received
 * head into an HttpRequest, whose accessors look up headers and query parameters. parseMultipart
 * splits a multipart/form-data body into parts through headerParam and parsePart. formatReplyHead
 * writes the status line and headers for an HttpReply, using its declared length when set. Every
 * header-name comparison goes through equalsIgnoreCase, which ignores ASCII case.
 */
#include "tools/localcloud/server/HttpMessage.h"

#include <cctype>
#include <sstream>

namespace qm::localcloud {
namespace {

// Strips spaces, tabs, CR and LF at both ends; empty or all-whitespace text gives empty text.
std::string trimmed(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Phrases for the statuses the server uses; any other code gets the word "Status" in its status
// line.
const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The value of a parameter ("name=value" or name="value") in a header value.
std::string headerParam(const std::string& value, const std::string& name, bool* found = nullptr)
{
    std::string key = name + "=";
    size_t at = 0;
    while ((at = value.find(key, at)) != std::string::npos) {
        // A match counts only at the start or after ';' or a space, so looking up "name" skips the
        // "name=" inside "filename=".
        bool wholeName = at == 0 || value[at - 1] == ';' || value[at - 1] == ' ';
        at += key.size();
        if (!wholeName)
            continue;
        // found is set even when the value is empty, so a part with filename="" can be told from
        // one with no filename at all.
        if (found)
            *found = true;
        // A quoted value runs to the next quote, or to the end when none closes it; an unquoted
        // one runs to the next ';' and is trimmed.
        if (at < value.size() && value[at] == '"') {
            size_t close = value.find('"', at + 1);
            return value.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
        }
        size_t end = value.find(';', at);
        return trimmed(value.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return {};
}

MultipartPart parsePart(const std::string& raw)
{
    MultipartPart part;
    // A part with no blank line after its headers comes back with every field empty.
    size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return part;
    std::istringstream head(raw.substr(0, headEnd));
    std::string line;
    // getline leaves each line's trailing '\r', which trimmed removes from both name and value.
    while (std::getline(head, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = trimmed(line.substr(0, colon));
        std::string value = trimmed(line.substr(colon + 1));
        if (equalsIgnoreCase(name, "Content-Disposition")) {
            part.name = headerParam(value, "name");
            part.fileName = headerParam(value, "filename", &part.hasFileName);
        } else if (equalsIgnoreCase(name, "Content-Type")) {
            part.contentType = value;
        }
    }
    // The data is everything after the blank line; parseMultipart has already left out the CRLF
    // before the next delimiter.
    part.data = raw.substr(headEnd + 4);
    return part;
}

} // namespace

bool equalsIgnoreCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast to unsigned char keeps tolower defined for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool HttpRequest::hasHeader(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name))
            return true;
    }
    return false;
}

std::string HttpRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name))
            return value;
    }
    return {};
}

std::string HttpRequest::queryParam(const std::string& name) const
{
    std::istringstream parts(query);
    std::string pair;
    while (std::getline(parts, pair, '&')) {
        size_t equals = pair.find('=');
        // Without '=', substr(0, npos) is the whole pair, so a bare name matches and gives empty
        // text. For example, in "a=1&b", queryParam("b") is empty, just as for an absent name.
        if (pair.substr(0, equals) == name)
            return equals == std::string::npos ? std::string() : pair.substr(equals + 1);
    }
    return {};
}

std::string HttpRequest::decodedQueryParam(const std::string& name) const
{
    const std::string raw = queryParam(name);
    std::string decoded;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded, so "%2Fx" becomes "/x"; a short or
        // invalid sequence such as "%2" or "%zz" is kept as written.
        if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
            decoded += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += raw[i];
        }
    }
    return decoded;
}

HttpReply HttpReply::text(int status, std::string body)
{
    HttpReply reply;
    reply.status = status;
    reply.headers.push_back({"Content-Type", "text/plain"});
    reply.body = std::move(body);
    return reply;
}

HttpReply HttpReply::redirect(const std::string& location, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.headers.push_back({"Location", location});
    return reply;
}

std::vector<MultipartPart> parseMultipart(const HttpRequest& request)
{
    std::string type = request.header("Content-Type");
    // rfind at position 0 is a prefix test, so parameters after the type such as "; boundary=..."
    // are allowed.
    if (type.rfind("multipart/form-data", 0) != 0)
        return {};
    std::string boundary = headerParam(type, "boundary");
    if (boundary.empty())
        return {};
    std::string delimiter = "--" + boundary;
    std::vector<MultipartPart> parts;
    size_t at = request.body.find(delimiter);
    while (at != std::string::npos) {
        size_t start = at + delimiter.size();
        // A delimiter followed by "--" is the closing delimiter and ends the parts.
        if (request.body.compare(start, 2, "--") == 0)
            break;
        start += 2; // CRLF after the delimiter
        // The CRLF before each delimiter belongs to that delimiter, so it is searched for together
        // with it and kept out of the part's data.
        size_t next = request.body.find("\r\n" + delimiter, start);
        if (next == std::string::npos)
            break;
        parts.push_back(parsePart(request.body.substr(start, next - start)));
        // Steps past that CRLF so the next round starts at the delimiter itself.
        at = next + 2;
    }
    return parts;
}

bool parseRequestHead(const std::string& head, HttpRequest& request)
{
    std::istringstream lines(head);
    std::string line;
    if (!std::getline(lines, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::istringstream first(line);
    // The request line needs three whitespace-separated words; anything after the third is
    // ignored.
    if (!(first >> request.method >> request.target >> request.version))
        return false;
    size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    request.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The blank line ends the headers; nothing after it is read.
        if (line.empty())
            break;
        size_t colon = line.find(':');
        // A single header line without a colon makes the whole head malformed.
        if (colon == std::string::npos)
            return false;
        // Values are trimmed while names are kept exactly as sent.
        request.headers.push_back({line.substr(0, colon), trimmed(line.substr(colon + 1))});
    }
    return true;
}

std::string formatReplyHead(const HttpReply& reply, bool closeAfter)
{
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    // A declared length of 0 or more replaces the body's size; the body is not touched here, so
    // the mismatch arises when the connection sends the body as it is.
    long long length = reply.declaredLength >= 0 ? reply.declaredLength : static_cast<long long>(reply.body.size());
    // Content-Length is always written, even for bodiless replies such as redirects, so a
    // kept-alive client can tell where each reply ends.
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (closeAfter)
        head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

} // namespace qm::localcloud
