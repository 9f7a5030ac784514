/*
 * Lists the mounted volumes through QStorageInfo and fills the "Disk:" combo with them, one item
 * per mount point. MountedVolumes drops volumes that are invalid or not ready, pseudo file systems
 * other than "/", and any repeat of a mount point, and it puts "/" first. Each item holds the
 * mount point as its user data and the optical flag under a second role. Refill and SelectDisk
 * keep a chosen disk across refills, and they keep a disk that no volume has by adding an item for
 * it. DiskOf maps any folder to the mount point it lies on.
 */
#include "ui/TDriveCombo.h"

#include <QLocale>
#include <QStorageInfo>

namespace {

// A role of its own, because addItem's user data (Qt::UserRole) already holds the mount point.
// This lets each item carry both values.
constexpr int OpticalRole = Qt::UserRole + 1;

// The label is the root path, then the name in parentheses unless the name is empty or equal to
// the root. The locale-formatted free and total sizes follow, but only when the total is above 0.
// For example, "/media/usb" named "BACKUP" reads "/media/usb  (BACKUP)" and then its two sizes.
QString ItemText(const TVolume& volume) {
    const QLocale locale;
    QString text = volume.RootPath;
    if (!volume.Name.isEmpty() && volume.Name != volume.RootPath)
        text += QStringLiteral("  (") + volume.Name + u')';
    if (volume.BytesTotal > 0)
        text += QStringLiteral("  ") + locale.formattedDataSize(volume.BytesFree) + QStringLiteral(" / ") +
                locale.formattedDataSize(volume.BytesTotal);
    return text;
}

} // namespace

bool IsPseudoFileSystem(const QString& fileSystem) {
    static const QStringList Pseudo{QStringLiteral("proc"),
                                    QStringLiteral("sysfs"),
                                    QStringLiteral("devtmpfs"),
                                    QStringLiteral("devpts"),
                                    QStringLiteral("tmpfs"),
                                    QStringLiteral("cgroup"),
                                    QStringLiteral("cgroup2"),
                                    QStringLiteral("securityfs"),
                                    QStringLiteral("pstore"),
                                    QStringLiteral("debugfs"),
                                    QStringLiteral("tracefs"),
                                    QStringLiteral("mqueue"),
                                    QStringLiteral("hugetlbfs"),
                                    QStringLiteral("configfs"),
                                    QStringLiteral("fusectl"),
                                    QStringLiteral("bpf"),
                                    QStringLiteral("autofs"),
                                    QStringLiteral("binfmt_misc"),
                                    QStringLiteral("rpc_pipefs"),
                                    QStringLiteral("nsfs"),
                                    QStringLiteral("efivarfs"),
                                    QStringLiteral("squashfs"),
                                    QStringLiteral("ramfs"),
                                    QStringLiteral("fuse.portal"),
                                    QStringLiteral("fuse.gvfsd-fuse"),
                                    QStringLiteral("selinuxfs")};
    return Pseudo.contains(fileSystem);
}

QList<TVolume> MountedVolumes() {
    QList<TVolume> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        if (!storage.isValid() || !storage.isReady())
            continue;
        const QString fileSystem = QString::fromUtf8(storage.fileSystemType());
        // "/" is kept even when its type is in the pseudo list, so the root is not dropped for its
        // file system type.
        if (IsPseudoFileSystem(fileSystem) && storage.rootPath() != QStringLiteral("/"))
            continue;
        TVolume volume;
        volume.RootPath = storage.rootPath();
        volume.Name = storage.displayName();
        const QString device = QString::fromUtf8(storage.device());
        volume.Device = device;
        // When displayName falls back to the root path, the device (for example "/dev/sda1") is
        // shown instead.
        if (volume.Name == volume.RootPath)
            volume.Name = device;
        volume.FileSystem = fileSystem;
        volume.BytesFree = storage.bytesAvailable();
        volume.BytesTotal = storage.bytesTotal();
        volume.Optical = fileSystem == QStringLiteral("udf") || fileSystem == QStringLiteral("iso9660") ||
                         device.startsWith(QStringLiteral("/dev/sr"));
        // The first volume seen for a mount point wins, and later entries with the same RootPath
        // are skipped.
        bool known = false;
        for (const TVolume& other : std::as_const(volumes))
            known = known || other.RootPath == volume.RootPath; // bind mounts repeat a mount point
        if (known)
            continue;
        // "/" is prepended whatever position QStorageInfo reports it at, so it heads the list.
        if (volume.RootPath == QStringLiteral("/"))
            volumes.prepend(volume);
        else
            volumes.append(volume);
    }
    return volumes;
}

TDriveCombo::TDriveCombo(QWidget* parent)
    : QComboBox(parent) {
    setObjectName(QStringLiteral("cmbDrive"));
    Refill();
}

void TDriveCombo::Refill() {
    // The selection is read before clear(), which empties it.
    const QString selected = Disk();
    clear();
    for (const TVolume& volume : MountedVolumes()) {
        addItem(ItemText(volume), volume.RootPath);
        // count() - 1 is the index of the item that was just added.
        setItemData(count() - 1, volume.Optical, OpticalRole);
    }
    // With nothing selected before the refill, no disk is re-selected.
    if (!selected.isEmpty())
        SelectDisk(selected);
}

void TDriveCombo::SelectDisk(const QString& path) {
    // An empty path leaves no item selected, so Disk() then returns an empty string.
    if (path.isEmpty()) {
        setCurrentIndex(-1);
        return;
    }
    int index = findData(path);
    // A path that no mounted volume has gets its own item, with the path as both text and data, so
    // the stored value is not lost.
    if (index < 0) {
        addItem(path, path);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

QString TDriveCombo::Disk() const {
    return currentIndex() >= 0 ? currentData().toString() : QString();
}

bool TDriveCombo::SelectedIsOptical() const {
    return currentIndex() >= 0 && currentData(OpticalRole).toBool();
}

QString TDriveCombo::DiskOf(const QString& folder) const {
    // The volume's mount point, as the command line records a destination folder.
    QString root = QStorageInfo(folder).rootPath();
    // An empty root, or one that does not contain the folder at a '/' boundary, falls back to "/".
    // For a root of "/mnt/data", "/mnt/data" and "/mnt/data/x" match, but "/mnt/database" does
    // not. "/" already ends in '/', so it is used unchanged as the prefix.
    if (root.isEmpty() || !(folder == root || folder.startsWith(root.endsWith(u'/') ? root : root + u'/')))
        root = QStringLiteral("/");
    return root;
}
