/*
 * Finds out whether a mounted block device is an LVM logical volume and, if it is, makes and later
 * removes a snapshot of it by running lvs, lvcreate and lvremove. TSystemLvmTools answers from the
 * device's sysfs entries and runs the programs. TImageSnapshot drives them only through the
 * TLvmTools interface and reports each step and failure through its say callback. Take drops its
 * own earlier snapshot and the prefixed snapshots left in the volume's group, sizes the new one
 * from lvs output, creates it and asks for its device path. Remove, which the destructor also
 * runs, checks whether the snapshot ran full and removes it.
 */
#include "jobs/driveimage/ImageSnapshot.h"

#include "jobs/driveimage/ImageVolumes.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <utility>

namespace {

// LVM programs seldom take long; one that hangs (a device that does not answer) must not hold the
// backup forever.
constexpr int LvmTimeoutMs = 120000;

QByteArray ReadSysFile(const QString& path) {
    QFile file(path);
    // Empty when the file cannot be opened; trimmed because sysfs values end in a newline.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The first line of an LVM report, without the blanks LVM puts before it.
QString FirstLine(const QString& output) {
    for (const QString& line : output.split(u'\n'))
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    return {};
}

} // namespace

QString LogicalVolumeOfDmName(const QString& dmName) {
    // Starts with one empty part and splits at each single dash, while a doubled dash adds one
    // dash to the current part: "my--vg-root" gives "my-vg" and "root", hence "my-vg/root".
    QStringList parts(QString{});
    for (qsizetype i = 0; i < dmName.size(); ++i) {
        if (dmName.at(i) != u'-') {
            parts.last().append(dmName.at(i));
        } else if (i + 1 < dmName.size() && dmName.at(i + 1) == u'-') {
            parts.last().append(u'-');
            ++i;
        } else {
            parts.append(QString());
        }
    }
    // Exactly two non-empty parts are required: "vg-lv-cow" gives three parts and "vg-" gives an
    // empty second part, so both are rejected.
    if (parts.size() != 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
        return {};
    return parts.at(0) + u'/' + parts.at(1);
}

uint64_t ImageSnapshotSize(uint64_t volumeSize, uint64_t groupFree) {
    // Example: a 1,000,000-byte volume in a group with 40,000 bytes free gets min(100,000, 40,000)
    // = 40,000 bytes; a group with no free space gives 0, which Take reports.
    return std::min(volumeSize / 10, groupFree);
}

QString TSystemLvmTools::LogicalVolumeOf(const QString& device) const {
    struct stat info {};
    // Only block device nodes count; a missing path or a regular file gives empty.
    if (::stat(QFile::encodeName(device).constData(), &info) != 0 || !S_ISBLK(info.st_mode))
        return {};
    // The device's major and minor numbers select its sysfs entry; the dm folder exists only for
    // device-mapper devices, so for other devices the reads below give empty and the result is
    // empty.
    const QString sys = QStringLiteral("/sys/dev/block/%1:%2/dm/").arg(major(info.st_rdev)).arg(minor(info.st_rdev));
    // Device-mapper devices of LVM carry uuids "LVM-" followed by the group's and the volume's.
    if (!ReadSysFile(sys + QStringLiteral("uuid")).startsWith("LVM-"))
        return {};
    return LogicalVolumeOfDmName(QString::fromUtf8(ReadSysFile(sys + QStringLiteral("name"))));
}

int TSystemLvmTools::Run(const QString& program, const QStringList& args, QString& output, QString& errors) {
    output.clear();
    errors.clear();
    // Only these two folders are searched, not PATH.
    const QString path =
        QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (path.isEmpty()) {
        errors = QStringLiteral("%1 is not installed").arg(program);
        return -1;
    }
    QStringList all;
    if (!QFileInfo::exists(QStringLiteral("/run/udev/control")))
        all << QStringLiteral("--config")
            << QStringLiteral("activation{udev_sync=0 udev_rules=0} devices{obtain_device_list_from_udev=0}");
    all << args;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Fixes the locale so that the reports parsed in TImageSnapshot do not vary with the user's
    // settings.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // LVM warns about every descriptor it inherits; the tool's own are none of its business.
    environment.insert(QStringLiteral("LVM_SUPPRESS_FD_WARNINGS"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // No standard input: a prompt from LVM reads end-of-file instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(path, all);
    if (!process.waitForStarted()) {
        errors = process.errorString();
        return -1;
    }
    if (!process.waitForFinished(LvmTimeoutMs)) {
        // After the timeout the process is killed and reaped before -1 is returned.
        process.kill();
        process.waitForFinished();
        errors = QStringLiteral("%1 did not end within %2 seconds").arg(program).arg(LvmTimeoutMs / 1000);
        return -1;
    }
    output = QString::fromLocal8Bit(process.readAllStandardOutput());
    errors = QString::fromLocal8Bit(process.readAllStandardError());
    // A crash counts as -1, like a failure to start, so only a normal exit with code 0 is success
    // for the callers.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TImageSnapshot::TImageSnapshot(TLvmTools& tools, TSay say)
    : m_tools(tools)
    , m_say(std::move(say)) {}

TImageSnapshot::~TImageSnapshot() {
    Remove();
}

bool TImageSnapshot::Lvm(const QString& program, const QStringList& args, QString& output, const QString& failure) {
    QString errors;
    const int code = m_tools.Run(program, args, output, errors);
    if (code == 0)
        return true;
    // LVM's last line of complaint is the one that names the cause.
    QString cause;
    for (const QString& line : errors.split(u'\n'))
        if (!line.trimmed().isEmpty())
            cause = line.trimmed();
    // A failure with no error text is reported by its exit code, which is -1 for a crash.
    if (cause.isEmpty())
        cause = QStringLiteral("%1 ended with exit code %2").arg(program).arg(code);
    m_say(failure + QStringLiteral(": ") + cause);
    return false;
}

void TImageSnapshot::RemoveLeftovers(const QString& group) {
    QString output, errors;
    // Uses Run directly rather than Lvm, so a failed listing is passed over without a message.
    if (m_tools.Run(QStringLiteral("lvs"),
                    {QStringLiteral("--noheadings"), QStringLiteral("--separator"), QStringLiteral("|"),
                     QStringLiteral("-o"), QStringLiteral("lv_name,origin"), group},
                    output, errors) != 0)
        return;
    for (const QString& line : output.split(u'\n')) {
        // After trimming LVM's leading blanks, each line is "name|origin".
        const QStringList fields = line.trimmed().split(u'|');
        // Only snapshots (they have an origin): a volume of the user's that happens to have such a
        // name is left alone.
        if (fields.size() != 2 || !fields.at(0).startsWith(QLatin1String(ImageSnapshotPrefix)) ||
            fields.at(1).isEmpty())
            continue;
        const QString name = group + u'/' + fields.at(0);
        QString ignored;
        // Every prefixed snapshot in the group is removed, whichever volume it belongs to; one
        // that fails is reported by Lvm and does not stop the rest.
        if (Lvm(QStringLiteral("lvremove"), {QStringLiteral("-f"), name}, ignored,
                QStringLiteral("Unable to remove the snapshot %1 left by an earlier run").arg(name)))
            m_say(QStringLiteral("Removed the snapshot %1 left by an earlier run.").arg(name));
    }
}

bool TImageSnapshot::Take(const TImageVolume& volume) {
    // Drops a snapshot still held from an earlier Take before making a new one.
    Remove();
    const QString volumeName = m_tools.LogicalVolumeOf(volume.Device);
    // Not a logical volume: false, with nothing said.
    if (volumeName.isEmpty())
        return false;
    // The group is the part of "VG/LV" before the slash.
    const QString group = volumeName.section(u'/', 0, 0);
    const QString failure = QStringLiteral("Unable to take a snapshot of %1").arg(volumeName);
    RemoveLeftovers(group);
    QString output;
    if (!Lvm(QStringLiteral("lvs"),
             {QStringLiteral("--noheadings"), QStringLiteral("--nosuffix"), QStringLiteral("--units"),
              QStringLiteral("b"), QStringLiteral("--separator"), QStringLiteral("|"), QStringLiteral("-o"),
              QStringLiteral("lv_size,vg_free"), volumeName},
             output, failure))
        return false;
    // With --nosuffix and --units b, the line is two plain byte counts such as "1000000|40000";
    // anything else is quoted in the failure message.
    const QStringList sizes = FirstLine(output).split(u'|');
    bool sizeOk = false, freeOk = false;
    const uint64_t volumeSize = sizes.value(0).toULongLong(&sizeOk);
    const uint64_t groupFree = sizes.value(1).toULongLong(&freeOk);
    if (sizes.size() != 2 || !sizeOk || !freeOk) {
        m_say(failure + QStringLiteral(": lvs reported \"%1\"").arg(FirstLine(output)));
        return false;
    }
    const uint64_t size = ImageSnapshotSize(volumeSize, groupFree);
    if (size == 0) {
        m_say(QStringLiteral("The volume group %1 has no free space for a snapshot of %2.").arg(group, volumeName));
        return false;
    }
    // Names are at most 127 characters; the prefix and the volume's name say what it is.
    const QString name = QLatin1String(ImageSnapshotPrefix) + volumeName.section(u'/', 1).left(100);
    // The size is rounded up to whole kibibytes: 40,000 bytes become 40k, that is 40,960 bytes.
    if (!Lvm(QStringLiteral("lvcreate"),
             {QStringLiteral("--snapshot"), QStringLiteral("--size"), QStringLiteral("%1k").arg((size + 1023) / 1024),
              QStringLiteral("--name"), name, volumeName},
             output, failure))
        return false;
    // Set before the device path is asked for, so that the Remove below removes the snapshot just
    // created if that query fails.
    m_name = group + u'/' + name;
    if (!Lvm(QStringLiteral("lvs"),
             {QStringLiteral("--noheadings"), QStringLiteral("-o"), QStringLiteral("lv_dm_path"), m_name}, output,
             failure) ||
        FirstLine(output).isEmpty()) {
        Remove();
        return false;
    }
    m_device = FirstLine(output);
    m_say(QStringLiteral("The volume %1 is mounted read-write at %2: imaging its snapshot %3 (%4 bytes for changes "
                         "meanwhile).")
              .arg(volume.Name, volume.MountPoint, m_name)
              .arg(size));
    return true;
}

void TImageSnapshot::Remove() {
    if (m_name.isEmpty())
        return;
    // Clears the name first, so a later call such as the destructor's does nothing even when
    // lvremove fails; the next Take then finds the leftover by its prefix.
    const QString name = std::exchange(m_name, QString());
    m_device.clear();
    QString output, errors;
    // A snapshot that ran out of room for the changes made meanwhile is invalid ('I' as the state
    // in its attributes): its reads failed from then on.
    if (m_tools.Run(QStringLiteral("lvs"),
                    {QStringLiteral("--noheadings"), QStringLiteral("-o"), QStringLiteral("lv_attr"), name}, output,
                    errors) == 0) {
        const QString attributes = FirstLine(output);
        // The fifth character of lv_attr is the volume's state; either of these letters produces
        // the ran-full message.
        if (attributes.size() > 4 && (attributes.at(4) == u'I' || attributes.at(4) == u'S'))
            m_say(QStringLiteral("The snapshot %1 ran full while the volume was imaged.").arg(name));
    }
    if (Lvm(QStringLiteral("lvremove"), {QStringLiteral("-f"), name}, output,
            QStringLiteral("Unable to remove the snapshot %1 (the next backup of the volume removes it)").arg(name)))
        m_say(QStringLiteral("Removed the snapshot %1.").arg(name));
}
