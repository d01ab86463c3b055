/*
 * Runs the local cloud service: the Impl constructor calls start, which opens the SQLite store in
 * the data folder, takes the default account, loads or makes certificates, writes and trusts the
 * CA, opens the TLS API server with every endpoint routed through serve, then the WSS channel, the
 * optional control server and service.json. A failing step logs and leaves running_ false, and
 * servers after it are never created. serve checks signature and token before a handler gets the
 * shared CloudContext, and an observer records each request. LocalCloud's methods forward to Impl,
 * most of them checking first that the server they use exists.
 */
#include "tools/localcloud/cloud/LocalCloud.h"

#include <cstdio>
#include <fstream>

#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/system/SystemUtil.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "tools/localcloud/cloud/ControlApi.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/HostConfiguration.h"
#include "tools/localcloud/cloud/Signature.h"
#include "tools/localcloud/server/RawServer.h"

namespace qm::localcloud {
namespace {

std::string readText(const std::string& path)
{
    // A file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds the CA to the machine's trusted roots unless it is there already.
bool trustCa(const std::string& pem)
{
    const std::string path = standin::machineFile("trusted-roots.pem");
    // Finding the whole PEM in the file is the already-trusted test; a missing file reads as
    // empty, so the PEM is appended and the file made.
    if (readText(path).find(pem) != std::string::npos)
        return true;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << pem;
    return static_cast<bool>(out);
}

HttpReply refused(const HttpRequest& request, const char* message)
{
    spdlog::warn("Local cloud: {} {} refused: {}", request.method, request.path, message);
    return jsonReply(401, 401, message);
}

} // namespace

class LocalCloud::Impl {
public:
    // options_ is set from withDefaults before start runs, and start and the later member
    // initialisers read it.
    Impl(LocalCloud& owner, LocalCloudOptions options) : owner_(owner), options_(withDefaults(std::move(options)))
    {
        // start runs inside the constructor, so a failed start still leaves a constructed object
        // whose running() is false.
        running_ = start();
    }

    static LocalCloudOptions withDefaults(LocalCloudOptions options)
    {
        if (options.dataFolder.empty())
            options.dataFolder = standin::machineFile("localcloud");
        return options;
    }

    bool start()
    {
        if (!standin::makeLinuxFolders(options_.dataFolder, 0700) || !store_.open(options_.dataFolder + "/cloud.db"))
            return failed("its data folder", options_.dataFolder);
        account_ = store_.defaultAccount();
        ServerCertificates certificates = loadOrMakeCertificates(options_.dataFolder);
        // An empty token or an empty CA PEM counts as a failed setup.
        if (account_.token.empty() || certificates.caPem.empty())
            return failed("its account or certificates in", options_.dataFolder);
        // cppPath is a Windows folder ending in a backslash, so the file name is appended directly
        // before the whole path goes through toLinuxPathUtf8.
        const std::string caFile = standin::toLinuxPathUtf8(options_.cppPath + "cacert.pem");
        if (!writeCaFile(caFile, certificates.caPem) || !trustCa(certificates.caPem))
            return failed("its CA at", caFile);
        api_ = std::make_unique<RawServer>(RawServer::Transport::Tls, certificates, options_.port);
        if (!api_->running())
            return failed("its port", std::to_string(options_.port));
        // The base URL is known only once the port is bound, and it is put in context_ before
        // routing so that it is there from the first request.
        context_.baseUrl = api_->baseUrl();
        routeEndpoints();
        // The channel lets in the seeded user from this machine (its first adapter's address).
        wss_ = std::make_unique<WssServer>(certificates, account_.userId, readMacAddress(), options_.wssPort);
        if (!wss_->running())
            return failed("its WSS port", std::to_string(options_.wssPort));
        // The control server and the service file come last, so service.json is written only after
        // every server is running.
        return startControl() && writeServiceFile();
    }

    bool failed(const char* what, const std::string& where)
    {
        spdlog::error("Local cloud: cannot set up {} {}", what, where);
        return false;
    }

    void routeEndpoints()
    {
        // The vector from cloudEndpoints() lives only as long as the loop, so each endpoint is
        // moved into a shared_ptr that its route lambda keeps.
        for (Endpoint& endpoint : cloudEndpoints()) {
            auto shared = std::make_shared<Endpoint>(std::move(endpoint));
            api_->on(shared->method, shared->path, [this, shared](const HttpRequest& request) {
                return serve(*shared, request);
            });
        }
        api_->setFallback([](const HttpRequest& request) {
            spdlog::warn("Local cloud: {} {} refused: unknown endpoint", request.method, request.path);
            return jsonReply(404, 404, "unknown endpoint");
        });
        // The observer fills the request log that requests() and waitForRequests() read.
        api_->setObserver([this](const HttpRequest& request, const HttpReply& reply) { log_.add(request, reply); });
    }

    HttpReply serve(const Endpoint& endpoint, const HttpRequest& request)
    {
        CloudCall call{request, {}};
        // An empty signedPath skips both the signature and the token check, leaving call.user
        // empty.
        if (!endpoint.signedPath.empty()) {
            if (!signaturesValid(endpoint, request))
                return refused(request, "signature refused");
            // The Authorization header is looked up as a login token, and a token that matches no
            // user is refused with 401.
            call.user = store_.userForToken(request.header("Authorization"));
            if (call.user.empty())
                return refused(request, "token refused");
        }
        // A nlohmann::json type error inside a handler, such as value() on a non-object, becomes a
        // 400 here; other exceptions are not caught.
        try {
            return endpoint.handler(context_, call);
        } catch (const nlohmann::json::exception& error) {
            spdlog::warn("Local cloud: {} {} refused: {}", request.method, request.path, error.what());
            return jsonReply(400, 400, "bad request body");
        }
    }

    static bool signaturesValid(const Endpoint& endpoint, const HttpRequest& request)
    {
        const auto valid = [&](const std::string& authKey) {
            // Each auth-key is checked against the endpoint's signed path, the platform and
            // app-version headers and the salt.
            return signatureValid(authKey, endpoint.signedPath, request.header("platform"),
                                  request.header("app-version"), kSignatureSalt.value());
        };
        // Three cases: the header only; the query only; or both the query and the header, each of
        // which must pass.
        if (!endpoint.signatureInQuery)
            return valid(request.header("auth-key"));
        return valid(request.decodedQueryParam("auth-key"))
            && (!endpoint.signatureAlsoInHeader || valid(request.header("auth-key")));
    }

    bool startControl()
    {
        // With control off no control server is made, and controlUrl() stays empty.
        if (!options_.control)
            return true;
        control_ = std::make_unique<RawServer>(RawServer::Transport::Plain, ServerCertificates(), options_.controlPort);
        if (!control_->running())
            return failed("its control port", std::to_string(options_.controlPort));
        // The control handlers are handed the owning LocalCloud, which is why Impl keeps owner_.
        addControlHandlers(*control_, owner_);
        return true;
    }

    // Written whole under another name first, so a reader never sees half of it.
    bool writeServiceFile()
    {
        const std::string path = options_.dataFolder + "/service.json";
        nlohmann::json description = info();
        description.erase("token"); // given out only through the control interface
        {
            std::ofstream out(path + ".new", std::ios::trunc);
            out << description.dump(2) << '\n';
            if (!out)
                return failed("its service file in", options_.dataFolder);
        }
        // failed always returns false, so the whole expression is false when the rename fails.
        return std::rename((path + ".new").c_str(), path.c_str()) == 0 || failed("its service file", path);
    }

    nlohmann::json info() const
    {
        // control_ and wss_ may be null, and their addresses are then empty strings.
        return {{"apiUrl", api_->baseUrl()},
                {"controlUrl", control_ ? control_->baseUrl() : std::string()},
                {"wsHost", wss_ ? wss_->hostAndPort() : std::string()},
                {"userId", account_.userId},
                {"token", account_.token},
                {"cppPath", options_.cppPath},
                {"dataFolder", options_.dataFolder}};
    }

    LocalCloud& owner_;
    LocalCloudOptions options_;
    CloudStore store_;
    // tree_, figures_ and context_ take references to members declared above them, so this
    // declaration order must stay.
    CloudTree tree_{store_};
    CloudFigures figures_{store_};
    SyncDiskSwitches switches_;
    CloudContext context_{store_, tree_, figures_, switches_, {}};
    // Declared after options_, so it opens requests.jsonl in the data folder that already has its
    // default.
    RequestLog log_{options_.dataFolder + "/requests.jsonl"};
    Account account_;
    std::unique_ptr<RawServer> api_;
    std::unique_ptr<RawServer> control_;
    std::unique_ptr<WssServer> wss_;
    bool running_ = false;
};

LocalCloud::LocalCloud(LocalCloudOptions options) : impl_(std::make_unique<Impl>(*this, std::move(options)))
{
}

// A stopped service leaves no description behind, so the tools report it as not running.
LocalCloud::~LocalCloud()
{
    // Only a running service has written service.json, so only then is it removed.
    if (impl_->running_)
        std::remove((impl_->options_.dataFolder + "/service.json").c_str());
}

bool LocalCloud::running() const
{
    return impl_->running_;
}

std::string LocalCloud::baseUrl() const
{
    return impl_->api_ ? impl_->api_->baseUrl() : std::string();
}

std::string LocalCloud::url(const std::string& target) const
{
    return baseUrl() + target;
}

std::string LocalCloud::controlUrl() const
{
    return impl_->control_ ? impl_->control_->baseUrl() : std::string();
}

const std::string& LocalCloud::dataFolder() const
{
    return impl_->options_.dataFolder;
}

const std::string& LocalCloud::cppPath() const
{
    return impl_->options_.cppPath;
}

const std::string& LocalCloud::caPem() const
{
    // A static empty string backs the returned reference when there is no API server.
    static const std::string none;
    return impl_->api_ ? impl_->api_->caPem() : none;
}

Account LocalCloud::account() const
{
    return impl_->account_;
}

nlohmann::json LocalCloud::hostConfiguration() const
{
    return localcloud::hostConfiguration(baseUrl());
}

nlohmann::json LocalCloud::info() const
{
    return impl_->api_ ? impl_->info() : nlohmann::json::object();
}

CloudStore& LocalCloud::store()
{
    return impl_->store_;
}

CloudTree& LocalCloud::tree()
{
    return impl_->tree_;
}

CloudFigures& LocalCloud::figures()
{
    return impl_->figures_;
}

SyncDiskSwitches& LocalCloud::switches()
{
    return impl_->switches_;
}

std::vector<RequestRecord> LocalCloud::requests() const
{
    return impl_->log_.records();
}

void LocalCloud::forgetRequests()
{
    impl_->log_.forget();
    // Both the log's records and the records the API server holds itself are dropped;
    // requests.jsonl is left as it is.
    if (impl_->api_)
        impl_->api_->forgetRequests();
}

std::string LocalCloud::requestLogPath() const
{
    return impl_->options_.dataFolder + "/requests.jsonl";
}

bool LocalCloud::waitForRequests(const std::string& path, size_t count, std::chrono::milliseconds limit) const
{
    return impl_->log_.waitFor(path, count, limit);
}

size_t LocalCloud::acceptedConnections() const
{
    return impl_->api_ ? impl_->api_->acceptedConnections() : 0;
}

void LocalCloud::setFault(const std::string& method, const std::string& path, const Fault& fault)
{
    if (impl_->api_)
        impl_->api_->setFault(method, path, fault);
}

WssServer& LocalCloud::wss()
{
    return *impl_->wss_;
}

void LocalCloud::push(const nlohmann::json& message)
{
    if (impl_->wss_)
        impl_->wss_->push(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void LocalCloud::clearFaults()
{
    if (impl_->wss_)
        impl_->wss_->clearFaults();
    if (impl_->api_)
        impl_->api_->clearFaults();
}

void LocalCloud::setInvalidTls(bool invalid)
{
    if (impl_->wss_)
        impl_->wss_->setInvalidTls(invalid);
    if (impl_->api_)
        impl_->api_->setInvalidTls(invalid);
}

} // namespace qm::localcloud
