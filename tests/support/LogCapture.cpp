#include "tests/support/LogCapture.h"

#include <algorithm>

#include <spdlog/sinks/base_sink.h>

namespace qmtest {
namespace {

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CaptureSink(std::shared_ptr<LogCapture::Store> store) : store_(std::move(store)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        std::lock_guard<std::mutex> lock(store_->mutex);
        store_->lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::shared_ptr<LogCapture::Store> store_;
};

} // namespace

LogCapture::LogCapture() : store_(std::make_shared<Store>()), previous_(spdlog::default_logger())
{
    auto logger = std::make_shared<spdlog::logger>("capture", std::make_shared<CaptureSink>(store_));
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture()
{
    // A thread of the code under test may be inside a call on the capturing logger right now:
    // spdlog's free functions use the default logger through a raw pointer. So the logger is
    // never destroyed; it only stops being the default, and what it kept is let go.
    static std::mutex retiredMutex;
    static std::vector<std::shared_ptr<spdlog::logger>> retired;
    {
        std::lock_guard<std::mutex> lock(retiredMutex);
        retired.push_back(spdlog::default_logger());
    }
    spdlog::set_default_logger(previous_);
    clear();
}

std::vector<LogLine> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(store_->mutex);
    return store_->lines;
}

std::vector<std::string> LogCapture::texts(spdlog::level::level_enum level) const
{
    std::vector<std::string> result;
    for (const auto& line : lines())
        if (line.level == level)
            result.push_back(line.text);
    return result;
}

bool LogCapture::contains(spdlog::level::level_enum level, const std::string& text) const
{
    const auto all = texts(level);
    return std::find(all.begin(), all.end(), text) != all.end();
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(store_->mutex);
    store_->lines.clear();
}

} // namespace qmtest
