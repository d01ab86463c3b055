// The bytes of a file at its download location. The request must name the file's plain address
// as its Referer; "Range: bytes=a-b" (or "a-") gives 206 with Content-Range.
#include <optional>

#include "tools/localcloud/cloud/DownloadReference.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

// Both ends are inclusive. rangeOf uses {1, 0}, with first above last, to mark a range that cannot
// be served.
struct ByteRange {
    size_t first = 0;
    size_t last = 0; // inclusive
};

bool parseNumber(const std::string& text, size_t& value)
{
    // The limit of 18 digits keeps the value below 10^18, so stoull cannot throw out_of_range.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = static_cast<size_t>(std::stoull(text));
    return true;
}

// nullopt: the whole file; a range with first > last: unsatisfiable or malformed.
std::optional<ByteRange> rangeOf(const std::string& header, size_t size)
{
    const std::string prefix = "bytes=";
    if (header.empty())
        return std::nullopt;
    // This sentinel is returned for any header that is not "bytes=a-b" or "bytes=a-", for a start
    // at or past the end, and for every range of an empty file. "bytes=-5" also lands here because
    // its start is empty.
    ByteRange range{1, 0};
    const size_t dash = header.find('-');
    if (header.rfind(prefix, 0) != 0 || dash == std::string::npos || size == 0)
        return range;
    size_t first = 0;
    size_t last = size - 1;
    const std::string lastText = header.substr(dash + 1);
    if (!parseNumber(header.substr(prefix.size(), dash - prefix.size()), first) ||
        (!lastText.empty() && !parseNumber(lastText, last)) || first >= size)
        return range;
    // The end is clamped to the last byte: for a 10-byte file "bytes=2-" and "bytes=2-99" both
    // give {2, 9}. "bytes=5-2" passes the parse and still comes out with first above last, so it
    // gets a 416.
    return ByteRange{first, std::min(last, size - 1)};
}

HttpReply serveFile(CloudContext& context, const CloudCall& call)
{
    const HttpRequest& request = call.request;
    const std::string user = request.queryParam("user");
    std::int64_t fileId = 0;
    if (user.empty() || !parseFileId(request.queryParam("file_id"), fileId))
        return HttpReply::text(404, "no such file");
    // The Referer must equal the plain origin address exactly, character for character.
    if (request.header("Referer") != originAddress(context.baseUrl, user, fileId))
        return HttpReply::text(403, "referer refused");
    std::optional<std::string> content = context.tree.content(user, fileId);
    if (!content)
        return HttpReply::text(404, "no such file");
    const std::optional<ByteRange> range = rangeOf(request.header("Range"), content->size());
    if (!range)
        return HttpReply::text(200, std::move(*content));
    if (range->first > range->last) {
        HttpReply reply = HttpReply::text(416, {});
        reply.headers.push_back({"Content-Range", "bytes */" + std::to_string(content->size())});
        return reply;
    }
    // The length is last - first + 1: for a 10-byte file, {2, 9} sends 8 bytes with "bytes
    // 2-9/10".
    HttpReply reply = HttpReply::text(206, content->substr(range->first, range->last - range->first + 1));
    reply.headers.push_back({"Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                  std::to_string(range->last) + "/" + std::to_string(content->size())});
    return reply;
}

} // namespace

Endpoint downloadLocationEndpoint()
{
    return {"GET", kDownloadLocationPath, {}, false, serveFile};
}

} // namespace qm::localcloud
