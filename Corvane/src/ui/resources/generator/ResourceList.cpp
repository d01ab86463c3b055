/*
 * Lists every image file in the bundle with its path and pixel size, and the sizes each icon file
 * holds. The group table is the only source. Each group pairs a folder and a size with the names
 * that share them, and resourceFiles flattens the table in its order into paths such as
 * "png/close.png". Both lists are function-local statics, built on the first call and returned by
 * reference from then on.
 */
#include "ResourceList.h"

#include <QStringList>

namespace qmres {

namespace {

// A group is a folder and a size shared by its names. The icon-file group uses 0 by 0, since its
// sizes come from iconSizes.
struct Group {
    const char* folder;
    int width;
    int height;
    QStringList names;
};

const std::vector<Group>& groups()
{
    // The order here becomes the order of resourceFiles. A size need not be square (64 by 65, 171
    // by 168), and the same size may appear in more than one group.
    static const std::vector<Group> all{
        {"ico/", 0, 0, {"sync_logo.ico", "pc_logo.ico"}},
        {"png/", 40, 40, {"close.png", "exclamation_mark.png"}},
        {"png/", 48, 48,
         {"white_close.png", "white_close_hover.png", "white_max.png", "white_max_hover.png", "white_min.png",
          "white_min_hover.png", "white_restore.png", "white_restore_hover.png", "btn_more.png"}},
        {"png/", 208, 48, {"sync_title.png"}},
        {"png/", 82, 82,
         {"sync_floder_default.png", "sync_floder_hover.png", "sync_floder_selected.png", "sync_record_default.png",
          "sync_record_hover.png", "sync_record_press.png"}},
        {"png/", 64, 64,
         {"sync_local_file_default.png", "sync_local_file_hover.png", "sync_global_default.png",
          "sync_global_hover.png", "sync_setting_default.png", "sync_setting_hover.png"}},
        {"png/", 64, 65, {"sync_local_file_press.png", "sync_global_press.png", "sync_setting_press.png"}},
        {"png/", 48, 49,
         {"play.png", "play_hover.png", "play_press.png", "pause.png", "pause_hover.png", "pause_press.png",
          "btn_restore.png", "btn_restore_hover.png", "btn_restore_press.png", "stop_sync_alert.png"}},
        {"png/", 36, 36,
         {"icon_PC_inprogress.png", "icon_PC_finish.png", "icon_PC_outsync.png", "icon_PC_abnormal.png"}},
        {"png/", 171, 168, {"nothing_icon.png"}},
        {"png/", 32, 32, {"magnifying_glass.png", "not_accept.png", "not_accept_hover.png", "alert.png"}},
        {"png/", 36, 37, {"stop_sync_succeed.png"}},
        {"png/", 40, 41, {"statusIcon.png"}},
        {"png/", 112, 112, {"customFolder.png"}},
        {"png/", 641, 317, {"sync_exit_pic.png"}},
        {"png/", 1193, 550, {"sync_enter_pic.png"}},
        {"png/", 28, 28, {"checkbox-checked.png", "checkbox-unchecked.png"}},
        {"png/", 16, 16, {"brevan.png", "syncFolder.png", "hydrate.png", "dehydrate.png"}},
        {"png/file/", 72, 72,
         {"ad.png",      "ae.png",         "ai.png",         "android-apk.png",
          "apple.png",   "audio.png",      "bt.png",         "eps.png",
          "excel.png",   "exe.png",        "flash.png",      "font.png",
          "html.png",    "image.png",      "keynote.png",    "numbers.png",
          "pages.png",   "pdf.png",        "ppt.png",        "ps.png",
          "txt.png",     "unknown.png",    "video.png",      "word.png",
          "zip.png",     "type-folder.png", "type-Offline-download.png", "new-folder.png",
          "share-link.png", "upload-file.png", "type-exe-1.png"}},
        {"png/file/", 78, 78,
         {"type_folder_sync.png", "type_folder_link_gray.png", "type-folder-link.png", "type_mount_disk.png"}},
        {"png/file/", 71, 60, {"file-link.png"}},
    };
    return all;
}

} // namespace

const std::vector<ResourceFile>& resourceFiles()
{
    // The lambda runs once, on the first call. For example, "ad.png" in the "png/file/" group
    // becomes "png/file/ad.png" at 72 by 72.
    static const std::vector<ResourceFile> files = [] {
        std::vector<ResourceFile> list;
        for (const Group& group : groups())
            for (const QString& name : group.names)
                list.push_back({QString::fromLatin1(group.folder) + name, group.width, group.height});
        return list;
    }();
    return files;
}

const std::vector<int>& iconSizes()
{
    // There are nine sizes in ascending order, the order that the header's "smallest first"
    // promises.
    static const std::vector<int> sizes{16, 24, 32, 48, 64, 72, 96, 128, 256};
    return sizes;
}

} // namespace qmres
