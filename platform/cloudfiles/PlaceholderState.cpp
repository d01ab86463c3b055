#include "platform/cloudfiles/PlaceholderState.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/cloudfiles/FileContent.h"
#include "platform/cloudfiles/ItemStateLock.h"
#include "platform/cloudfiles/SyncRoots.h"
#include "platform/journal/FileUsn.h"
#include "platform/journal/RecorderPresence.h"
#include "platform/paths/PathMapping.h"

namespace standin {
namespace {

constexpr const char* kStateName = "user.qm.cloudfile";

std::string toHex(const std::vector<BYTE>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (BYTE b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

std::vector<BYTE> fromHex(const std::string& text)
{
    std::vector<BYTE> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<BYTE>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The file a record is written on, as the kernel names it in a handle (on ext4 its inode and
// the generation that inode number has now). A record that was copied with the file's other
// attributes (cp -a, rsync -X) names the original: it is no record of the copy, which is a new
// item of its own. Empty when the file system gives no handles (nothing is checked then).
std::string bindingOf(int dirFd, const char* path, int flags)
{
    struct {
        file_handle handle;
        unsigned char bytes[MAX_HANDLE_SZ];
    } buffer{};
    buffer.handle.handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (::name_to_handle_at(dirFd, path, &buffer.handle, &mountId, flags) != 0)
        return {};
    return std::to_string(buffer.handle.handle_type) + ":" +
           toHex(std::vector<BYTE>(buffer.handle.f_handle, buffer.handle.f_handle + buffer.handle.handle_bytes));
}

std::string bindingOfDescriptor(int fd)
{
    return bindingOf(fd, "", AT_EMPTY_PATH);
}

nlohmann::json propertiesToJson(const std::vector<ItemProperty>& properties)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : properties)
        list.push_back({{"id", p.id}, {"value", p.value}, {"iconResource", p.iconResource}});
    return list;
}

// Members at their default are left out: the record stays small enough for the item's own
// attribute space, which keeps creating many placeholders cheap.
nlohmann::json toJson(const PlaceholderState& state)
{
    nlohmann::json j = nlohmann::json::object();
    const auto put = [&j](const char* name, const auto& value, bool isDefault) {
        if (!isDefault)
            j[name] = value;
    };
    put("placeholder", state.placeholder, !state.placeholder);
    put("identity", toHex(state.identity), state.identity.empty());
    put("inSync", state.inSync, !state.inSync);
    put("fingerprint", state.fingerprint, state.fingerprint.empty());
    put("content", state.content, state.content.empty());
    put("pin", state.pin, state.pin == CF_PIN_STATE_UNSPECIFIED);
    put("dehydrated", state.dehydrated, !state.dehydrated);
    put("logicalSize", state.logicalSize, state.logicalSize == 0);
    put("onDemand", state.onDemand, !state.onDemand);
    put("populationKnown", state.populationKnown, !state.populationKnown);
    if (!state.properties.empty())
        j["properties"] = propertiesToJson(state.properties);
    put("writer", state.writer, state.writer == 0);
    put("otherWrites", state.otherWrites, state.otherWrites == 0);
    if (state.transfer.present())
        j["transfer"] = {{"pid", state.transfer.pid},
                         {"started", state.transfer.started},
                         {"sec", static_cast<long long>(state.transfer.writeTime.tv_sec)},
                         {"nsec", static_cast<long long>(state.transfer.writeTime.tv_nsec)}};
    return j;
}

PlaceholderState fromJson(const nlohmann::json& j)
{
    PlaceholderState state;
    state.placeholder = j.value("placeholder", false);
    const std::string identity = j.value("identity", std::string());
    // A record planted or damaged outside the stand-in is held to the same limit as a write.
    if (identity.size() > 2 * kMaxIdentityBytes)
        state.damaged = true;
    else
        state.identity = fromHex(identity);
    state.inSync = j.value("inSync", false);
    state.fingerprint = j.value("fingerprint", std::string());
    state.content = j.value("content", std::string());
    state.pin = j.value("pin", 0u);
    state.dehydrated = j.value("dehydrated", false);
    state.logicalSize = j.value("logicalSize", std::uint64_t{0});
    state.onDemand = j.value("onDemand", false);
    state.populationKnown = j.value("populationKnown", false);
    state.writer = j.value("writer", 0LL);
    state.otherWrites = j.value("otherWrites", std::uint64_t{0});
    if (j.contains("properties") && j["properties"].is_array()) {
        for (const auto& p : j["properties"])
            state.properties.push_back({p.value("id", 0), p.value("value", std::string()),
                                        p.value("iconResource", std::string())});
    }
    if (j.contains("transfer") && j["transfer"].is_object()) {
        const nlohmann::json& t = j["transfer"];
        state.transfer.pid = t.value("pid", 0LL);
        state.transfer.started = t.value("started", 0ULL);
        state.transfer.writeTime.tv_sec = static_cast<time_t>(t.value("sec", 0LL));
        state.transfer.writeTime.tv_nsec = static_cast<long>(t.value("nsec", 0LL));
    }
    return state;
}

// The name an item is reached by, as "folder inode/name" (a file's state names the one it was
// written under), and how many names a file has (0 for a folder, whose state follows it
// wherever it goes); "" when it cannot be told.
struct Naming {
    std::string place;
    nlink_t links = 0;
};

Naming namingOfPath(const std::string& path)
{
    struct stat st {};
    struct stat parent {};
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || ::lstat(path.c_str(), &st) != 0 ||
        ::stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &parent) != 0)
        return {};
    return {std::to_string(parent.st_ino) + "/" + path.substr(slash + 1), S_ISREG(st.st_mode) ? st.st_nlink : 0};
}

// Whether a record read by this name belongs to another name of the same file: a second name
// (a hard link) is a file of its own for the sync, never the placeholder the first one is.
template <typename Name>
bool recordOfAnotherName(const nlohmann::json& j, Name naming)
{
    const std::string named = j.value("name", std::string());
    if (named.empty())
        return false;
    const Naming here = naming();
    return here.links > 1 && !here.place.empty() && here.place != named;
}

// `binding` gives the binding of the file the record was read from, `naming` the name it was
// read by.
template <typename Binding, typename Name>
PlaceholderState parseStored(const std::string& text, Binding binding, Name naming)
{
    try {
        const nlohmann::json j = nlohmann::json::parse(text);
        if (!j.is_object())
            return {};
        const std::string bound = j.value("bound", std::string());
        if (!bound.empty()) {
            const std::string here = binding();
            if (!here.empty() && here != bound)
                return {};
        }
        if (recordOfAnotherName(j, naming))
            return {};
        return fromJson(j);
    } catch (const std::exception&) {
    }
    return {};
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Whether two fingerprints of a file differ in the write time alone ("inode:size:time|place").
bool sameButWriteTime(const std::string& one, const std::string& other)
{
    const auto cut = [](const std::string& print) {
        const auto bar = print.find('|');
        const auto colon = print.rfind(':', bar);
        return colon == std::string::npos ? std::make_pair(print, std::string())
                                          : std::make_pair(print.substr(0, colon), print.substr(bar));
    };
    const auto a = cut(one);
    const auto b = cut(other);
    return !a.second.empty() && a == b;
}

// Runs an action on the item at a Windows path through a descriptor of its own.
template <typename Action>
bool withItem(const std::wstring& windowsPath, Action action)
{
    const std::string linuxPath = toLinuxPath(windowsPath);
    const int fd = linuxPath.empty() ? -1 : ::open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    const bool done = action(fd);
    ::close(fd);
    return done;
}

} // namespace

std::string currentPathOf(int fd)
{
    return pathOfDescriptor(fd);
}

// The stored record through a read of the attribute (by descriptor or by name). The record may
// be rewritten longer between a look at its size and the read: the read is tried again at the
// new size rather than taken for "no record".
template <typename Read, typename Binding, typename Name>
PlaceholderState readStored(Read readAttribute, Binding binding, Name naming)
{
    constexpr int kAttempts = 8;
    std::string text(1024, '\0');
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const ssize_t read = readAttribute(text.data(), text.size());
        if (read >= 0) {
            if (read == 0)
                return {};
            text.resize(static_cast<size_t>(read));
            return parseStored(text, binding, naming);
        }
        if (errno != ERANGE)
            return {};
        const ssize_t size = readAttribute(nullptr, 0);
        if (size <= 0)
            return {};
        text.assign(static_cast<size_t>(size) + 256, '\0');
    }
    return {};
}

namespace {

ssize_t stateAttributeOf(int fd, char* buffer, size_t size)
{
    const ssize_t got = ::fgetxattr(fd, kStateName, buffer, size);
    if (got >= 0 || errno != EBADF)
        return got;
    // An O_PATH descriptor (a handle not yet opened for data): through its /proc link.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::getxattr(self.c_str(), kStateName, buffer, size);
}

// The name the stored record was written under ("" when none).
std::string storedNameOf(int fd)
{
    std::string text(4096, '\0');
    const ssize_t read = stateAttributeOf(fd, text.data(), text.size());
    if (read <= 0)
        return {};
    text.resize(static_cast<size_t>(read));
    try {
        const nlohmann::json j = nlohmann::json::parse(text);
        return j.is_object() ? j.value("name", std::string()) : std::string();
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace

PlaceholderState readPlaceholderState(int fd)
{
    return readStored([fd](char* buffer, size_t size) { return stateAttributeOf(fd, buffer, size); },
                      [fd] { return bindingOfDescriptor(fd); }, [fd] { return namingOfPath(currentPathOf(fd)); });
}

PlaceholderState readPlaceholderStateOfPath(const std::string& linuxPath)
{
    // Read by name: opening a dehydrated placeholder would be an access the filter holds.
    return readStored(
        [&linuxPath](char* buffer, size_t size) { return ::getxattr(linuxPath.c_str(), kStateName, buffer, size); },
        [&linuxPath] { return bindingOf(AT_FDCWD, linuxPath.c_str(), AT_SYMLINK_FOLLOW); },
        [&linuxPath] { return namingOfPath(linuxPath); });
}

namespace {

// The state record of the file at the path, parsed; null when it has none or it cannot be read.
nlohmann::json stateRecordOf(const std::string& linuxPath)
{
    std::string text(4096, '\0');
    const ssize_t read = ::getxattr(linuxPath.c_str(), kStateName, text.data(), text.size());
    if (read <= 0)
        return nullptr;
    text.resize(static_cast<size_t>(read));
    return nlohmann::json::parse(text, nullptr, false);
}

} // namespace

bool secondNameOfFile(const std::string& linuxPath)
{
    try {
        const nlohmann::json j = stateRecordOf(linuxPath);
        return j.is_object() && j.value("placeholder", false) && !j.value("dehydrated", false) &&
               recordOfAnotherName(j, [&linuxPath] { return namingOfPath(linuxPath); });
    } catch (const std::exception&) {
    }
    return false;
}

bool otherNameOfMissingData(const std::string& linuxPath, std::string* firstName)
{
    try {
        const nlohmann::json j = stateRecordOf(linuxPath);
        if (!j.is_object() || !j.value("placeholder", false) || !j.value("dehydrated", false))
            return false;
        const std::string bound = j.value("bound", std::string());
        if (!bound.empty() && bound != bindingOf(AT_FDCWD, linuxPath.c_str(), 0))
            return false;
        // A record written under no name is read by every name: then any second name is one.
        const std::string named = j.value("name", std::string());
        const Naming here = namingOfPath(linuxPath);
        if (here.place.empty() || here.place == named || (named.empty() && here.links < 2))
            return false;
        if (firstName != nullptr)
            *firstName = named;
        return true;
    } catch (const std::exception&) {
    }
    return false;
}

bool dataMissingByAnyName(int fd)
{
    // Read as if by the name it was written under.
    const PlaceholderState state =
        readStored([fd](char* buffer, size_t size) { return stateAttributeOf(fd, buffer, size); },
                   [fd] { return bindingOfDescriptor(fd); }, [] { return Naming{}; });
    return state.placeholder && state.dehydrated;
}

bool holdsStateRecord(const std::string& linuxPath)
{
    return ::getxattr(linuxPath.c_str(), kStateName, nullptr, 0) > 0;
}

bool restateRecord(const std::string& linuxPath)
{
    std::string text(4096, '\0');
    const ssize_t read = ::getxattr(linuxPath.c_str(), kStateName, text.data(), text.size());
    return read > 0 && ::setxattr(linuxPath.c_str(), kStateName, text.data(), static_cast<size_t>(read), XATTR_REPLACE) == 0;
}

bool isDefaultState(const PlaceholderState& state)
{
    return !state.placeholder && state.pin == CF_PIN_STATE_UNSPECIFIED && !state.populationKnown &&
           state.properties.empty() && !state.transfer.present();
}

namespace {

// Stores the state as the record of the name at `place` ("" for none).
bool writeRecord(int fd, const PlaceholderState& state, const std::string& place)
{
    if (isDefaultState(state))
        return ::fremovexattr(fd, kStateName) == 0 || errno == ENODATA;
    nlohmann::json j = toJson(state);
    if (const std::string bound = bindingOfDescriptor(fd); !bound.empty())
        j["bound"] = bound;
    if (!place.empty())
        j["name"] = place;
    const std::string text = j.dump();
    return ::fsetxattr(fd, kStateName, text.data(), text.size(), 0) == 0;
}

} // namespace

bool writePlaceholderState(int fd, const PlaceholderState& state)
{
    const Naming naming = namingOfPath(currentPathOf(fd));
    // A file with several names keeps the name its record was written under (or none): written
    // through a second name, the record would leave the first.
    return writeRecord(fd, state, naming.links > 1 ? storedNameOf(fd) : naming.place);
}

bool writeNewPlaceholderState(int fd, const PlaceholderState& state, std::uint64_t folderInode, const std::string& name)
{
    return writeRecord(fd, state, std::to_string(folderInode) + "/" + name);
}

namespace {

// The write times of files that transfers of this process are writing, by inode.
std::mutex transfersMutex;
std::unordered_map<std::uint64_t, timespec> transferTimes;

} // namespace

void noteTransferStart(std::uint64_t inode, const timespec& writeTime)
{
    std::lock_guard<std::mutex> lock(transfersMutex);
    transferTimes[inode] = writeTime;
}

void noteTransferEnd(std::uint64_t inode)
{
    std::lock_guard<std::mutex> lock(transfersMutex);
    transferTimes.erase(inode);
}

bool ownTransferTime(std::uint64_t inode, timespec& writeTime)
{
    std::lock_guard<std::mutex> lock(transfersMutex);
    const auto it = transferTimes.find(inode);
    if (it == transferTimes.end())
        return false;
    writeTime = it->second;
    return true;
}

bool moveOwnTransferTime(std::uint64_t inode, const timespec& writeTime)
{
    std::lock_guard<std::mutex> lock(transfersMutex);
    const auto it = transferTimes.find(inode);
    if (it == transferTimes.end())
        return false;
    it->second = writeTime;
    return true;
}

std::string fingerprintOf(int fd)
{
    return fingerprintOf(fd, nullptr);
}

std::string fingerprintOf(int fd, const PlaceholderState* stored)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    if (!ownTransferTime(st.st_ino, st.st_mtim)) {
        // A transfer of another process that runs, or one whose process died before it ended
        // (maybe between a range's write and putting the time back): the file's time before it.
        // Its file is still partly filled, which holds no change of a user's.
        const PlaceholderState read = stored != nullptr ? PlaceholderState{} : readPlaceholderState(fd);
        const PlaceholderState& state = stored != nullptr ? *stored : read;
        if (markHolderRuns(state.transfer) || (state.transfer.present() && state.dehydrated))
            st.st_mtim = state.transfer.writeTime;
    }
    const std::string path = currentPathOf(fd);
    struct stat parent {};
    if (path.empty() || ::stat(parentOf(path).c_str(), &parent) != 0)
        return {};
    return fingerprintFrom(st, parent.st_ino, nameOf(path));
}

std::string fingerprintFrom(const struct stat& st, std::uint64_t parentInode, const std::string& name)
{
    // What the content is, then where it is: "inode[:size:mtime]|parent/name".
    std::string print = std::to_string(st.st_ino);
    if (!S_ISDIR(st.st_mode)) {
        print += ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                 std::to_string(st.st_mtim.tv_nsec);
    }
    print += "|" + std::to_string(parentInode) + "/" + name;
    return print;
}

namespace {

// Whether a recorder runs and has heard of every change made to the file so far: of all made
// before this call, whatever the file's times say (false for a folder).
bool recorderCaughtUpWith(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && recorderRuns() && waitForRecorder();
}

// The state once the recorder has heard of every change made to the file so far: another
// program's write of a file with data clears the mark only as the recorder hears of it.
PlaceholderState heardState(int fd, const PlaceholderState& state)
{
    if (!state.placeholder || !state.inSync || state.dehydrated || !recorderCaughtUpWith(fd))
        return state;
    return readPlaceholderState(fd);
}

// Another program's write: the process is none of the stand-in's own writes of the file.
bool othersWrite(const PlaceholderState& state, long long writer)
{
    return state.placeholder && writer != 0 && !state.dehydrated && writer != state.transfer.pid &&
           writer != state.writer;
}

} // namespace

bool noteOtherWrite(const std::string& linuxPath, long long writer)
{
    if (!othersWrite(readPlaceholderStateOfPath(linuxPath), writer))
        return false;
    // A file with all its data carries no filter mark: this open waits for nobody.
    const int fd = ::open(linuxPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    PlaceholderState state = readPlaceholderState(fd);
    const bool others = othersWrite(state, writer);
    if (others) {
        setInSync(fd, state, false);
        ++state.otherWrites;
        writePlaceholderState(fd, state);
    }
    ::close(fd);
    return others;
}

std::uint64_t otherWritesOf(int fd)
{
    const PlaceholderState state = readPlaceholderState(fd);
    if (!state.placeholder || !recorderCaughtUpWith(fd))
        return state.otherWrites;
    return readPlaceholderState(fd).otherWrites;
}

bool settledInSync(int fd, const PlaceholderState& given)
{
    const PlaceholderState state = heardState(fd, given);
    return state.placeholder && state.inSync && !state.fingerprint.empty() && state.content != kContentPending &&
           fingerprintOf(fd, &state) == state.fingerprint;
}

namespace {

// Stores prints taken from the state `seen` while the item's prints are still the ones read: a
// change another thread stored meanwhile (an update, a transfer's end) stands.
void storePrints(int fd, const PlaceholderState& seen, const std::string& fingerprint, const std::string& content)
{
    const ItemStateLock lock(fd);
    PlaceholderState now = readPlaceholderState(fd);
    if (now.inSync != seen.inSync || now.fingerprint != seen.fingerprint || now.content != seen.content)
        return;
    now.fingerprint = fingerprint;
    now.content = content;
    writePlaceholderState(fd, now);
}

} // namespace

bool effectiveInSync(int fd, const PlaceholderState& given)
{
    if (!given.placeholder || !given.inSync || given.fingerprint.empty())
        return false;
    const PlaceholderState state = heardState(fd, given);
    if (!state.placeholder || !state.inSync || state.fingerprint.empty())
        return false;
    const std::string now = fingerprintOf(fd, &state);
    if (now == state.fingerprint) {
        if (state.content == kContentPending)
            storePrints(fd, state, state.fingerprint, contentPrintOf(fd));
        return true;
    }
    // Only the write time differs (a touch): in sync while the data is what was marked.
    const std::string marked = state.dehydrated && state.content.empty() ? std::string(kNoData) : state.content;
    if (!sameButWriteTime(now, state.fingerprint) || marked.empty() || marked == kContentPending ||
        contentPrintOf(fd) != marked)
        return false;
    storePrints(fd, state, now, state.content);
    return true;
}

void setInSync(int fd, PlaceholderState& state, bool inSync)
{
    // The writes made before the mark are heard of first, so none of them ends it later.
    if (inSync && recorderCaughtUpWith(fd))
        state.otherWrites = readPlaceholderState(fd).otherWrites;
    state.inSync = inSync;
    state.fingerprint = inSync ? fingerprintOf(fd) : std::string();
    // A dehydrated file holds no data: its print ("none") is implied and not stored.
    state.content = inSync && !state.dehydrated ? contentPrintOf(fd) : std::string();
}

void refreshFingerprint(int fd, PlaceholderState& state)
{
    state.fingerprint = fingerprintOf(fd);
}

void keepNamedPlace(int fd, PlaceholderState& state, const std::string& namedPath)
{
    const std::string::size_type cut = state.fingerprint.find('|');
    struct stat st {}, named {}, parent {};
    if (namedPath.empty() || cut == std::string::npos || ::fstat(fd, &st) != 0)
        return;
    if (::lstat(namedPath.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
        return;
    // A folder above that moved takes the item along without moving it in its folder: the place
    // (its folder and name) is what counts, and a folder no longer at the named path tells
    // nothing of it.
    if (::stat(parentOf(namedPath).c_str(), &parent) != 0)
        return;
    state.fingerprint = state.fingerprint.substr(0, cut) + "|" + std::to_string(parent.st_ino) + "/" + nameOf(namedPath);
}

nlohmann::json stateToJson(int fd, const PlaceholderState& state)
{
    struct stat st {};
    ::fstat(fd, &st);
    return nlohmann::json{{"isPlaceholder", state.placeholder},
                          {"identity", toHex(state.identity)},
                          {"inSync", effectiveInSync(fd, state)},
                          {"pin", state.pin},
                          {"dehydrated", state.dehydrated},
                          {"populated", S_ISDIR(st.st_mode) ? !state.onDemand : true},
                          {"properties", propertiesToJson(state.properties)},
                          {"size", static_cast<std::uint64_t>(st.st_size)},
                          {"holdsData", S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_DATA) >= 0},
                          {"mtime", std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec)}};
}

bool setItemProperties(const std::wstring& windowsPath, const std::vector<ItemProperty>& properties)
{
    return withItem(windowsPath, [&](int fd) {
        SyncRootRecord root;
        if (!syncRootOf(currentPathOf(fd), root)) {
            SetLastError(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT);
            return false;
        }
        PlaceholderState state = readPlaceholderState(fd);
        state.properties = properties;
        if (!writePlaceholderState(fd, state)) {
            setLastErrorFromErrno();
            return false;
        }
        return true;
    });
}

std::vector<ItemProperty> itemProperties(const std::wstring& windowsPath)
{
    std::vector<ItemProperty> properties;
    withItem(windowsPath, [&](int fd) {
        properties = readPlaceholderState(fd).properties;
        return true;
    });
    return properties;
}

bool keepInSyncAfterOwnMove(const std::string& oldLinuxPath, const std::wstring& newWindowsPath)
{
    // The place the item was moved from: its folder stays where it was.
    struct stat parent {};
    if (::stat(parentOf(oldLinuxPath).c_str(), &parent) != 0)
        return false;
    const std::string movedFrom = std::to_string(parent.st_ino) + "/" + nameOf(oldLinuxPath);
    return withItem(newWindowsPath, [&](int fd) {
        PlaceholderState state = readPlaceholderState(fd);
        if (!state.placeholder || !state.inSync || state.fingerprint.empty())
            return false;
        // Only the place may differ: the inode and, for files, size and write time must match,
        // and the mark must stand for the place the item was moved from.
        const std::string now = fingerprintOf(fd);
        const std::string::size_type cut = state.fingerprint.find('|');
        const auto contentOf = [](const std::string& print) { return print.substr(0, print.find('|')); };
        if (now.empty() || cut == std::string::npos || contentOf(now) != contentOf(state.fingerprint) ||
            state.fingerprint.substr(cut + 1) != movedFrom)
            return false;
        state.fingerprint = now;
        return writePlaceholderState(fd, state);
    });
}

} // namespace standin
