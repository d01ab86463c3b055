// The placeholder state of an item, kept in an extended attribute of the item itself so that
// it follows the item through renames and is gone with it. A record names the file it was
// written on: one copied onto another file with the file's attributes is no state of that file.
// It also names the name it was written under: while the file has other names (hard links),
// those read no state (each is a file of its own for the sync).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/cloudfiles/CfTypes.h"
#include "platform/cloudfiles/TransferMark.h"

namespace standin {

// A custom state shown for an item (id, text, icon reference); texts are UTF-8.
struct ItemProperty {
    int id = 0;
    std::string value;
    std::string iconResource;
};

struct PlaceholderState {
    bool placeholder = false;         // false: only a pin state (or a root's population) is kept
    std::vector<BYTE> identity;
    bool inSync = false;              // the stored flag; see effectiveInSync
    std::string fingerprint;          // taken when the stand-in last set in sync or changed the item
    std::string content;              // hydrated files in sync: contentPrintOf when marked, or kContentPending
    bool damaged = false;             // the stored record breaks a limit (an identity too long)
    DWORD pin = CF_PIN_STATE_UNSPECIFIED;
    bool dehydrated = false;          // files: the data is not present
    std::uint64_t logicalSize = 0;    // files: the size a dehydration leaves
    bool onDemand = false;            // folders: the children are still to be asked for
    bool populationKnown = false;     // a sync root's folder: onDemand was set explicitly
    std::vector<ItemProperty> properties;
    TransferMark transfer;            // files: the transfer writing the data now (or killed while it did)
    long long writer = 0;             // files: the process of the stand-in's last data write (kept after it
                                      // ended: the recorder hears of writes after they happened)
    std::uint64_t otherWrites = 0;    // files: writes of other programs the recorder heard of (they move the USN)
};

inline constexpr std::size_t kMaxIdentityBytes = 128;
// The content print of a file hydrated by the stand-in, taken at the next check that finds the
// file as the hydration left it.
inline constexpr const char* kContentPending = "pending";

// Reads the state of an open item; an item without one reads as the default state.
PlaceholderState readPlaceholderState(int fd);
// Stores the state (an all-default state removes the record). False with errno set on failure.
bool writePlaceholderState(int fd, const PlaceholderState& state);
// The same for a new file that is still to be linked under `name` in the folder with the inode
// `folderInode`: the record is written as that name's, so a second name made later reads none.
bool writeNewPlaceholderState(int fd, const PlaceholderState& state, std::uint64_t folderInode, const std::string& name);
// Read by name, without opening the item.
PlaceholderState readPlaceholderStateOfPath(const std::string& linuxPath);
// Whether the path is a second name (a hard link) of a placeholder with all its data, which the
// record, written under its first name, does not describe.
bool secondNameOfFile(const std::string& linuxPath);
// Whether the path is a name of a placeholder whose data is not all present other than the one
// its record was written under: a second name (hard link), which reads no state though its bytes
// are the placeholder's missing data, or the name left once the first one was removed.
// `firstName` receives the place of the name the record was written under ("folder inode/name";
// "" for a record written under no name, which every name reads).
bool otherNameOfMissingData(const std::string& linuxPath, std::string* firstName);
// Whether the file open as fd is a placeholder whose data is not all present, by whichever of
// its names the record was written under: such data is never read as the file's bytes.
bool dataMissingByAnyName(int fd);
// Whether the state is the one of an item without a record (nothing stored).
bool isDefaultState(const PlaceholderState& state);
// Whether the item at the path carries a state record (read by name, without parsing it).
bool holdsStateRecord(const std::string& linuxPath);
// Writes the record of the item at the path again as it stands (by name, without opening the
// item): the watches of that name's folder hear of an attribute change of the item there. False
// when it has none or it cannot be written.
bool restateRecord(const std::string& linuxPath);

// What identifies the item's content and place now: (inode, size, write time, parent, name)
// for files, (inode, parent, name) for folders. Empty when the item cannot be examined.
std::string fingerprintOf(int fd);
// The same with the state just read from the file (its transfer mark is not read again).
std::string fingerprintOf(int fd, const PlaceholderState* stored);
// The same from facts the caller already has (the item's stat, its folder's inode, its name).
std::string fingerprintFrom(const struct stat& st, std::uint64_t parentInode, const std::string& name);
// A transfer of this process writes the file with the inode: until it ends (and puts the times
// back), fingerprints read the write time the file had before it. A transfer of another process
// that still runs is read the same way through the mark it left in the state.
void noteTransferStart(std::uint64_t inode, const timespec& writeTime);
void noteTransferEnd(std::uint64_t inode);
// The write time noted for the transfer of this process that writes the inode now (false: none).
bool ownTransferTime(std::uint64_t inode, timespec& writeTime);
// The provider gave the file a new write time while a transfer of this process writes it: the
// transfer's end puts back this one, and fingerprints read it meanwhile. False when none runs.
bool moveOwnTransferTime(std::uint64_t inode, const timespec& writeTime);

// The stored flag, valid only while nothing has changed the item since it was taken: the same
// fingerprint, or one that differs only in the write time of a file whose data is unchanged.
bool effectiveInSync(int fd, const PlaceholderState& state);
// In sync without a question left: the file is exactly as it was marked and its data print is
// taken. Needs no data access (works on an O_PATH descriptor); false says "ask effectiveInSync".
bool settledInSync(int fd, const PlaceholderState& state);
// The recorder heard of a write of the file's data by the process `writer` (0: not told). Unless
// the stand-in made it (the process of its transfer or dehydration, or the file holds no data
// now, which no other program's write leaves), whatever times and size the write left, the file
// is no longer in sync and its USN moves. True when the write was taken for another program's.
bool noteOtherWrite(const std::string& linuxPath, long long writer);
// The count of those writes (0 for an item without a state), once the recorder has heard of
// every change made to the item so far.
std::uint64_t otherWritesOf(int fd);

// Marks the item in sync (or not) as it is now.
void setInSync(int fd, PlaceholderState& state, bool inSync);
// Takes the fingerprint anew after the stand-in's own change of place or times (data unchanged).
void refreshFingerprint(int fd, PlaceholderState& state);
// A mark made through a handle holds for the place the handle was opened by: when another program
// moved the item away from there meanwhile, the fingerprint keeps that place, so the move stays
// the other program's (the item is not in sync where it stands), as it would had the mark come
// first. Nothing changes for an item still at `namedPath` or an empty print.
void keepNamedPlace(int fd, PlaceholderState& state, const std::string& namedPath);

nlohmann::json stateToJson(int fd, const PlaceholderState& state);

// The current Linux path of an open item ("" when it cannot be read).
std::string currentPathOf(int fd);

// Replaces the custom states of the item at a Windows path. Fails (last error set) for a path
// that does not exist or lies outside every sync root.
bool setItemProperties(const std::wstring& windowsPath, const std::vector<ItemProperty>& properties);
std::vector<ItemProperty> itemProperties(const std::wstring& windowsPath);

// Keeps the in-sync state of an item that the connected engine itself renamed or moved: a
// placeholder that was in sync before the move, at the place it was moved from (another
// program's move before it, or a write, left it out of sync), stays in sync. Call right after the
// rename with the old Linux path and the new Windows path.
bool keepInSyncAfterOwnMove(const std::string& oldLinuxPath, const std::wstring& newWindowsPath);

} // namespace standin
