// Snapshots of LVM volumes mounted read-write: the snapshot's size, name and removal against a small
// model of LVM; the image tool imaging a mounted loop device through that model (root); and the whole
// path on a real volume group over a loop device (root, LVM and device-mapper).

#include "TImageFixture.h"

#include "jobs/driveimage/ImageSnapshot.h"
#include "jobs/driveimage/ImageTool.h"
#include "jobs/driveimage/ImageVolumes.h"

#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// Extent size the model rounds every snapshot request up to; for example 104858k is 107374592
// bytes, which is 25.6 extents and so becomes 26 extents, or 109051904 bytes.
constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t Extent = 4 * MiB;

// A small model of LVM: one volume group with its free bytes and its logical volumes. It answers
// the report fields asked for, refuses options it does not know, and records every command.
class TFakeLvm : public TLvmTools {
public:
    // One logical volume as the model reports it. An empty Origin marks an ordinary volume, and
    // Snapshot() only counts volumes that have an origin.
    struct TVolume {
        QString Name;
        uint64_t Size = 0;
        QString Origin;
        QString DmPath;
        // Default lv_attr of an ordinary volume; Create gives snapshots their own attribute
        // string, and a test overwrites it to simulate a snapshot that ran full.
        QString Attributes = QStringLiteral("-wi-ao----");
    };
    // Every positional argument given to Run must start with this group name, or the command fails
    // with exit code 5.
    QString Group = QStringLiteral("vg0");
    // Free space in bytes. A created snapshot takes its rounded size from it and lvremove gives
    // that back, so tests can check Free returns to its starting value.
    uint64_t Free = 0;
    QList<TVolume> Volumes;
    // Only devices listed here are logical volumes to LogicalVolumeOf; any other device gets an
    // empty answer.
    QHash<QString, QString> Devices; // block device -> name of its logical volume
    // Each Run appends the program and its arguments joined by single spaces before any checking,
    // so refused commands are recorded too.
    QStringList Commands;
    // Makes lvcreate fail with the insufficient-space message once its arguments have passed the
    // checks, so the command is still recorded with its size.
    bool FailCreate = false;
    // Called when a snapshot is made or removed; may set its DmPath.
    std::function<void(TVolume&)> OnCreate;
    // Called after the volume has left Volumes and its size has been returned to Free.
    std::function<void(const TVolume&)> OnRemove;

    // Answers "vg0/data" style names built from Group and the device's entry; an unknown device
    // gives an empty string.
    QString LogicalVolumeOf(const QString& device) const override {
        return Devices.contains(device) ? Group + u'/' + Devices.value(device) : QString();
    }

    // Parses arguments the way the real tools do. Options taking a value consume the next
    // argument, switches are stored with an empty value, any other argument starting with a dash
    // is refused with exit 3, and the rest are positional. Exactly one positional argument is
    // allowed.
    int Run(const QString& program, const QStringList& args, QString& output, QString& errors) override {
        Commands.append(program + u' ' + args.join(u' '));
        output.clear();
        errors.clear();
        QHash<QString, QString> options;
        QStringList positional;
        const QStringList withValue{QStringLiteral("--separator"), QStringLiteral("-o"), QStringLiteral("--units"),
                                    QStringLiteral("--size"), QStringLiteral("--name")};
        const QStringList switches{QStringLiteral("--noheadings"), QStringLiteral("--nosuffix"),
                                   QStringLiteral("--snapshot"), QStringLiteral("-f")};
        for (qsizetype i = 0; i < args.size(); ++i) {
            // A value-taking option given as the last argument fails this test and is then refused
            // as an unknown option.
            if (withValue.contains(args.at(i)) && i + 1 < args.size()) {
                options.insert(args.at(i), args.at(i + 1));
                ++i;
            } else if (switches.contains(args.at(i))) {
                options.insert(args.at(i), QString());
            } else if (args.at(i).startsWith(u'-')) {
                errors = QStringLiteral("  unknown option ") + args.at(i);
                return 3;
            } else {
                positional.append(args.at(i));
            }
        }
        if (positional.size() != 1 || !positional.at(0).startsWith(Group)) {
            errors = QStringLiteral("  Volume group not found");
            return 5;
        }
        // Text after the first slash: "vg0/data" gives "data", while a bare "vg0" gives an empty
        // name, which Report reads as every volume in the group.
        const QString name = positional.at(0).section(u'/', 1);
        if (program == QStringLiteral("lvs"))
            return Report(options, name, output, errors);
        if (program == QStringLiteral("lvcreate"))
            return Create(options, name, errors);
        // lvremove is only accepted with -f; without it the command falls through to the
        // unexpected-command error.
        if (program == QStringLiteral("lvremove") && options.contains(QStringLiteral("-f"))) {
            const qsizetype index = Find(name);
            if (index < 0) {
                errors = QStringLiteral("  Failed to find logical volume");
                return 5;
            }
            // The volume leaves the list before OnRemove runs, so a callback that inspects the
            // model no longer sees it.
            const TVolume gone = Volumes.takeAt(index);
            Free += gone.Size;
            if (OnRemove)
                OnRemove(gone);
            return 0;
        }
        errors = QStringLiteral("  unexpected command");
        return 3;
    }

    // The first volume carrying the snapshot prefix that also has an origin. A prefixed volume
    // without an origin is not a snapshot here.
    const TVolume* Snapshot() const {
        for (const TVolume& volume : Volumes)
            if (volume.Name.startsWith(QLatin1String(ImageSnapshotPrefix)) && !volume.Origin.isEmpty())
                return &volume;
        return nullptr;
    }
    // Exact-name lookup; returns -1 when no volume has that name.
    qsizetype Find(const QString& name) const {
        for (qsizetype i = 0; i < Volumes.size(); ++i)
            if (Volumes.at(i).Name == name)
                return i;
        return -1;
    }
    // Matches the program name followed by a space, so only that exact program counts.
    bool Ran(const QString& program) const {
        return std::any_of(Commands.begin(), Commands.end(),
                           [&](const QString& command) { return command.startsWith(program + u' '); });
    }

private:
    // Builds lvs-style output. Sizes are given only when both "--units b" and "--nosuffix" were
    // passed. Each row starts with two spaces and ends in a newline, so callers must trim.
    int Report(const QHash<QString, QString>& options, const QString& name, QString& output, QString& errors) {
        const bool bytes = options.value(QStringLiteral("--units")) == QStringLiteral("b") &&
                           options.contains(QStringLiteral("--nosuffix"));
        // With no -o option this yields one empty field, which is refused below as unrecognised.
        const QStringList fields = options.value(QStringLiteral("-o")).split(u',');
        QList<TVolume> rows;
        // An empty name lists every volume; a name that is absent fails with exit 5 before any row
        // is written.
        if (name.isEmpty()) {
            rows = Volumes;
        } else if (const qsizetype index = Find(name); index >= 0) {
            rows.append(Volumes.at(index));
        } else {
            errors = QStringLiteral("  Failed to find logical volume \"%1/%2\"").arg(Group, name);
            return 5;
        }
        for (const TVolume& volume : rows) {
            QStringList values;
            for (const QString& field : fields) {
                if ((field == QStringLiteral("lv_size") || field == QStringLiteral("vg_free")) && !bytes) {
                    errors = QStringLiteral("  sizes in this model are bytes only");
                    return 3;
                }
                if (field == QStringLiteral("lv_name"))
                    values.append(volume.Name);
                else if (field == QStringLiteral("lv_size"))
                    values.append(QString::number(volume.Size));
                else if (field == QStringLiteral("vg_free"))
                    values.append(QString::number(Free));
                else if (field == QStringLiteral("origin"))
                    values.append(volume.Origin);
                else if (field == QStringLiteral("lv_dm_path"))
                    values.append(volume.DmPath);
                else if (field == QStringLiteral("lv_attr"))
                    values.append(volume.Attributes);
                else {
                    errors = QStringLiteral("  Unrecognised field: ") + field;
                    return 3;
                }
            }
            // Checked per row after its values are built, so a request for several fields without
            // --separator fails on the first row.
            if (values.size() > 1 && !options.contains(QStringLiteral("--separator"))) {
                errors = QStringLiteral("  several fields need a separator in this model");
                return 3;
            }
            output += QStringLiteral("  ") + values.join(options.value(QStringLiteral("--separator"))) + u'\n';
        }
        return 0;
    }

    // Accepts only a snapshot request: --snapshot, a size in KiB ending in 'k', a non-empty name,
    // an existing origin and a name that is not yet taken. Any other request returns 3.
    int Create(const QHash<QString, QString>& options, const QString& origin, QString& errors) {
        const QString size = options.value(QStringLiteral("--size"));
        const QString name = options.value(QStringLiteral("--name"));
        if (!options.contains(QStringLiteral("--snapshot")) || !size.endsWith(u'k') || name.isEmpty() ||
            Find(origin) < 0 || Find(name) >= 0) {
            errors = QStringLiteral("  invalid snapshot request");
            return 3;
        }
        // LVM rounds up to whole extents.
        const uint64_t bytes = (size.chopped(1).toULongLong() * 1024 + Extent - 1) / Extent * Extent;
        // A request that rounds to zero bytes, such as "0k", gets the same insufficient-space
        // answer.
        if (FailCreate || bytes == 0 || bytes > Free) {
            errors = QStringLiteral("  Volume group \"%1\" has insufficient free space.").arg(Group);
            return 5;
        }
        TVolume snapshot;
        snapshot.Name = name;
        snapshot.Size = bytes;
        snapshot.Origin = origin;
        snapshot.Attributes = QStringLiteral("swi-a-s---");
        // Device-mapper names double each dash inside the group and volume names, so
        // vaultora-snap-data becomes /dev/mapper/vg0-vaultora--snap--data.
        snapshot.DmPath =
            QStringLiteral("/dev/mapper/%1-%2").arg(Group, QString(name).replace(u'-', QStringLiteral("--")));
        // The callback runs before Free is debited and before the volume is listed, and it may
        // overwrite DmPath.
        if (OnCreate)
            OnCreate(snapshot);
        Free -= bytes;
        Volumes.append(snapshot);
        return 0;
    }
};

// Undoes set-up steps in reverse order on every way out of a test.
class TCleanup {
public:
    // Runs the steps newest first, so a mount added after its loop device is undone before the
    // loop device is detached.
    ~TCleanup() {
        for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step)
            (*step)();
    }
    void Add(std::function<void()> step) { m_steps.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> m_steps;
};

// The real LVM programs, told not to wait for a udev that does not run.
TToolRun RunLvm(const QString& program, const QStringList& args) {
    // The --config override is put in front of the caller's arguments only when /run/udev/control
    // is absent, that is, when udev is not running.
    QStringList all;
    if (!QFileInfo::exists(QStringLiteral("/run/udev/control")))
        all << QStringLiteral("--config")
            << QStringLiteral("activation{udev_sync=0 udev_rules=0} devices{obtain_device_list_from_udev=0}");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps LVM from warning about file descriptors inherited from the test process.
    environment.insert(QStringLiteral("LVM_SUPPRESS_FD_WARNINGS"), QStringLiteral("1"));
    return RunProgram(SystemTool(program.toLatin1().constData()), all + args, environment);
}

// Returns an empty string when device-mapper is present, otherwise a reason that the caller passes
// to QSKIP.
QString DeviceMapperMissing() {
    if (QFileInfo::exists(QStringLiteral("/sys/class/misc/device-mapper")))
        return {};
    return QStringLiteral("device-mapper is not available in this kernel (no /sys/class/misc/device-mapper)");
}

} // namespace

class tst_ImageSnapshot : public QObject {
    Q_OBJECT

private:
    // Holds every file a test makes, including the lock directory set in initTestCase.
    QTemporaryDir m_dir;
    // Lines passed to Say() since the last init(), searched by Said().
    QStringList m_lines;
    // Captured only after the runtime directory is set, so tool processes started with it inherit
    // that directory.
    QProcessEnvironment m_environment;

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // The callback captures this, so the test object must outlive any TImageSnapshot built with
    // it.
    TImageSnapshot::TSay Say() {
        return [this](const QString& line) { m_lines.append(line); };
    }
    // True when any collected line contains the text as a substring.
    bool Said(const QString& part) const {
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const QString& line) { return line.contains(part); });
    }
    // A group holding one ordinary volume named "data" of the given size, with its mapper path
    // registered as a device, so LogicalVolumeOf maps "/dev/mapper/vg0-data" to "vg0/data".
    static TFakeLvm OneVolume(uint64_t size, uint64_t free) {
        TFakeLvm lvm;
        lvm.Free = free;
        lvm.Volumes.append({QStringLiteral("data"), size, {}, QStringLiteral("/dev/mapper/vg0-data")});
        lvm.Devices.insert(QStringLiteral("/dev/mapper/vg0-data"), QStringLiteral("data"));
        return lvm;
    }
    // A read-write mounted volume on the given device; whether it counts as a logical volume
    // depends only on the model's Devices.
    static TImageVolume MountedVolume(const QString& device) {
        TImageVolume volume;
        volume.Name = QStringLiteral("/srv/data");
        volume.Device = device;
        volume.Mounted = volume.MountedReadWrite = true;
        volume.MountPoint = QStringLiteral("/srv/data");
        return volume;
    }
    // The first run of non-space characters after "Version identifier: " in the tool's output;
    // empty when there is none.
    static QString IdOf(const QString& output) {
        return QRegularExpression(QStringLiteral("Version identifier: (\\S+)")).match(output).captured(1);
    }
    // debugfs's copy of a file inside an ext4 image; empty when it is not there.
    QByteArray FileInImage(const QString& image, const QString& name) {
        // The dump file is removed both before and after the run, so a dump left by an earlier
        // call can never be read. debugfs's exit code is ignored; a missing file simply yields
        // empty bytes.
        const QString out = Path(QStringLiteral("dumped.bin"));
        QFile::remove(out);
        RunProgram(SystemTool("debugfs"), {QStringLiteral("-R"), QStringLiteral("dump %1 %2").arg(name, out), image});
        const QByteArray data = ReadBytes(out);
        QFile::remove(out);
        return data;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The directory must exist before the tool takes its lock there.
        QDir().mkpath(Path(QStringLiteral("runtime")));
        // The tool's "one running operation" lock, for the runs in this process and its children.
        qputenv("VAULTORA_IMAGETOOL_RUNTIME_DIR", QFile::encodeName(Path(QStringLiteral("runtime"))));
        // Taken after qputenv above, so this environment carries the runtime directory.
        m_environment = QProcessEnvironment::systemEnvironment();
    }
    // Each data row starts with no collected lines, so Said() only sees the current run.
    void init() { m_lines.clear(); }

    // In device-mapper names a doubled dash is a literal dash and a single dash separates the
    // group from the volume; "vg---x" therefore reads as the group "vg-" and the volume "x". Rows
    // expecting an empty string are names that do not map to a volume.
    void dmNames_data() {
        QTest::addColumn<QString>("dmName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("vg0-home") << QStringLiteral("vg0/home");
        QTest::newRow("dashes in both") << QStringLiteral("my--vg-my--home") << QStringLiteral("my-vg/my-home");
        QTest::newRow("dash at a name's end") << QStringLiteral("vg---x") << QStringLiteral("vg-/x");
        QTest::newRow("internal layer") << QStringLiteral("vg0-home-cow") << QString();
        QTest::newRow("no volume") << QStringLiteral("only--group") << QString();
        QTest::newRow("empty volume") << QStringLiteral("vg0-") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void dmNames() {
        QFETCH(QString, dmName);
        QFETCH(QString, expected);
        QCOMPARE(LogicalVolumeOfDmName(dmName), expected);
    }

    // The size asked for and what follows from it: a snapshot of a tenth of the volume, less when
    // the group has less free, none (and the live volume imaged) when it has nothing free.
    void takesAndRemovesSnapshot_data() {
        QTest::addColumn<quint64>("free");
        QTest::addColumn<bool>("failCreate");
        QTest::addColumn<QString>("sizeArgument"); // empty: no lvcreate
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("line");
        // 1 GiB / 10 = 107374182.4 bytes, asked for in whole KiB.
        QTest::newRow("tenth of the volume") << quint64(10 * 1024 * MiB) << false << QStringLiteral("104858k") << true
                                             << QStringLiteral("imaging its snapshot vg0/vaultora-snap-data");
        // 8 MiB free is less than a tenth of the 1 GiB volume, so the request is all of the free
        // space, 8192k, and the reported size is 8388608 bytes.
        QTest::newRow("what the group has free")
            << quint64(8 * MiB) << false << QStringLiteral("8192k") << true << QStringLiteral("(8388608 bytes");
        // With no free space lvcreate is never run: Take returns false and the live volume is
        // imaged.
        QTest::newRow("nothing free") << quint64(0) << false << QString() << false
                                      << QStringLiteral("The volume group vg0 has no free space for a snapshot of "
                                                        "vg0/data.");
        // The model's error text is expected to appear inside the tool's message.
        QTest::newRow("lvcreate fails")
            << quint64(10 * 1024 * MiB) << true << QStringLiteral("104858k") << false
            << QStringLiteral(
                   "Unable to take a snapshot of vg0/data: Volume group \"vg0\" has insufficient free space.");
    }
    void takesAndRemovesSnapshot() {
        QFETCH(quint64, free);
        QFETCH(bool, failCreate);
        QFETCH(QString, sizeArgument);
        QFETCH(bool, taken);
        QFETCH(QString, line);
        // A 1 GiB volume, so a tenth of it comes to 104858k.
        TFakeLvm lvm = OneVolume(1024 * MiB, free);
        lvm.FailCreate = failCreate;
        TImageSnapshot snapshot(lvm, Say());
        QCOMPARE(snapshot.Take(MountedVolume(QStringLiteral("/dev/mapper/vg0-data"))), taken);
        QVERIFY2(Said(line), qPrintable(m_lines.join(u'\n')));
        // Only lvcreate commands; the lvs queries that Take makes vary and are not compared.
        const QStringList creates = lvm.Commands.filter(QRegularExpression(QStringLiteral("^lvcreate ")));
        if (sizeArgument.isEmpty())
            QVERIFY(creates.isEmpty());
        else
            QCOMPARE(creates,
                     QStringList{QStringLiteral("lvcreate --snapshot --size %1 --name vaultora-snap-data vg0/data")
                                     .arg(sizeArgument)});
        QCOMPARE(lvm.Snapshot() != nullptr, taken);
        // The snapshot is read through the model's mapper path, with its dashes doubled.
        QCOMPARE(snapshot.Device(), taken ? QStringLiteral("/dev/mapper/vg0-vaultora--snap--data") : QString());
        snapshot.Remove();
        QVERIFY(!lvm.Snapshot());
        // The removal message only appears when a snapshot was taken.
        QCOMPARE(Said(QStringLiteral("Removed the snapshot vg0/vaultora-snap-data.")), taken);
        // The snapshot's extents have been returned, whichever row ran.
        QCOMPARE(lvm.Free, free);
        // Once removed, nothing is left to do.
        const qsizetype commands = lvm.Commands.size();
        // A second Remove must issue no command at all.
        snapshot.Remove();
        QCOMPARE(lvm.Commands.size(), commands);
    }

    // The snapshot is only removed by the destructor at the end of the inner scope, with no
    // explicit Remove call.
    void destructorRemovesSnapshot() {
        TFakeLvm lvm = OneVolume(1024 * MiB, 64 * MiB);
        {
            TImageSnapshot snapshot(lvm, Say());
            QVERIFY(snapshot.Take(MountedVolume(QStringLiteral("/dev/mapper/vg0-data"))));
            QVERIFY(lvm.Snapshot());
        }
        QVERIFY(!lvm.Snapshot());
        // Free is back to the 64 MiB it started with.
        QCOMPARE(lvm.Free, 64 * MiB);
    }

    // /dev/sdb1 is not in the model's Devices, so Take must give up without a single command or
    // line.
    void leavesOtherVolumesAlone() {
        TFakeLvm lvm = OneVolume(1024 * MiB, 64 * MiB);
        TImageSnapshot snapshot(lvm, Say());
        QVERIFY(!snapshot.Take(MountedVolume(QStringLiteral("/dev/sdb1"))));
        QVERIFY(lvm.Commands.isEmpty());
        QVERIFY(m_lines.isEmpty());
    }

    // A snapshot a killed run left behind holds free space; the next run removes it first (and
    // only it: snapshots of the user's and volumes that merely share the prefix stay).
    void removesSnapshotsLeftByEarlierRuns() {
        // The group starts with no free space. Take can only succeed if it first removes the
        // leftover snapshot, which frees its 100 MiB, and the new snapshot is then capped to that
        // 100 MiB because it is less than a tenth.
        TFakeLvm lvm = OneVolume(1024 * MiB, 0);
        // A leftover from the tool: it has the prefix and an origin.
        lvm.Volumes.append({QStringLiteral("vaultora-snap-data"), 100 * MiB, QStringLiteral("data"), {}});
        // A user's snapshot without the prefix.
        lvm.Volumes.append({QStringLiteral("before-upgrade"), 40 * MiB, QStringLiteral("data"), {}});
        // Has the prefix but no origin, so it is not a snapshot.
        lvm.Volumes.append({QStringLiteral("vaultora-snap-notes"), 40 * MiB, {}, {}});
        TImageSnapshot snapshot(lvm, Say());
        QVERIFY2(snapshot.Take(MountedVolume(QStringLiteral("/dev/mapper/vg0-data"))), qPrintable(m_lines.join(u'\n')));
        QVERIFY(Said(QStringLiteral("Removed the snapshot vg0/vaultora-snap-data left by an earlier run.")));
        QVERIFY(lvm.Find(QStringLiteral("before-upgrade")) >= 0);
        QVERIFY(lvm.Find(QStringLiteral("vaultora-snap-notes")) >= 0);
        QVERIFY(lvm.Find(QStringLiteral("vaultora-snap-data")) >= 0); // the new one
        // The volume, the two kept volumes and the new snapshot.
        QCOMPARE(lvm.Volumes.size(), 4);
    }

    void reportsSnapshotThatRanFull() {
        TFakeLvm lvm = OneVolume(1024 * MiB, 64 * MiB);
        TImageSnapshot snapshot(lvm, Say());
        QVERIFY(snapshot.Take(MountedVolume(QStringLiteral("/dev/mapper/vg0-data"))));
        // The state set here is one that Remove is expected to read back through lv_attr and
        // report as a snapshot that ran full.
        lvm.Volumes[lvm.Find(QStringLiteral("vaultora-snap-data"))].Attributes = QStringLiteral("swi-I-s---");
        snapshot.Remove();
        QVERIFY(Said(QStringLiteral("The snapshot vg0/vaultora-snap-data ran full while the volume was imaged.")));
        QVERIFY(!lvm.Snapshot());
    }

    // The system's side without volumes: the programs run (no shell, udev left out where it does not
    // run) and report failure, and devices that are no logical volume are recognised as such.
    void systemTools() {
        TSystemLvmTools lvm;
        QCOMPARE(lvm.LogicalVolumeOf(QStringLiteral("/dev/null")), QString());
        QCOMPARE(lvm.LogicalVolumeOf(Path(QStringLiteral("no-such-device"))), QString());
        QString output, errors;
        // A missing program is reported as -1 with "not installed" in errors, and no LVM needs to
        // be installed for that.
        QCOMPARE(lvm.Run(QStringLiteral("no-such-lvm-program"), {}, output, errors), -1);
        QVERIFY(errors.contains(QStringLiteral("not installed")));
        // The rest needs the real lvs.
        if (SystemTool("lvs").isEmpty())
            QSKIP("the LVM programs are missing (package lvm2)");
        QCOMPARE(lvm.Run(QStringLiteral("lvs"), {QStringLiteral("--version")}, output, errors), 0);
        QVERIFY2(output.contains(QStringLiteral("LVM version")), qPrintable(output + errors));
        // An unknown option must give a positive exit code, not the -1 used for a missing program.
        QVERIFY(lvm.Run(QStringLiteral("lvs"), {QStringLiteral("--no-such-option")}, output, errors) > 0);
        QVERIFY(!errors.isEmpty());
    }

    // The tool itself on a loop device mounted read-write, with the model standing in for LVM: its
    // snapshot is a frozen copy of the device, and a file written after it must not be in the
    // image. The snapshot goes away whichever way the backup ends.
    void toolImagesSnapshot_data() {
        QTest::addColumn<quint64>("free");
        // "unreadable" points the snapshot at a file that does not exist; "stop" leaves a stop
        // request during creation.
        QTest::addColumn<QString>("ending"); // "", "unreadable", "stop"
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("line");
        QTest::newRow("snapshot") << quint64(64 * MiB) << QString() << int(itOk)
                                  << QStringLiteral("imaging its snapshot vg0/vaultora-snap-data");
        QTest::newRow("no free space") << quint64(0) << QString() << int(itOk)
                                       << QStringLiteral("its image is crash-consistent only");
        QTest::newRow("snapshot unreadable")
            << quint64(64 * MiB) << QStringLiteral("unreadable") << int(itFailed) << QStringLiteral("Unable to open");
        QTest::newRow("stopped") << quint64(64 * MiB) << QStringLiteral("stop") << int(itStopped)
                                 << QStringLiteral("The backup operation was stopped before completing.");
    }
    void toolImagesSnapshot() {
        QFETCH(quint64, free);
        QFETCH(QString, ending);
        QFETCH(int, exit);
        QFETCH(QString, line);
        // Losetup and mount need root, so the test is skipped without it.
        if (::geteuid() != 0)
            QSKIP("a volume mounted read-write needs root (loop device and mount)");
        if (const QString missing = MissingFilesystemTools(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs e2fsprogs (missing: %1)").arg(missing)));
        const QString image = Path(QStringLiteral("volume.img"));
        // A separate backup target per data row, so versions from one row never show up in
        // another.
        const QString target = Path(QStringLiteral("target-") + QString::fromLatin1(QTest::currentDataTag()));
        const QString mountPoint = Path(QStringLiteral("mnt"));
        const QString frozen = Path(QStringLiteral("snapshot.img"));
        QVERIFY(MakeVolume(image, m_dir.path(), 16, 5));
        QVERIFY(QDir().mkpath(target) && QDir().mkpath(mountPoint));
        TCleanup cleanup;
        // "-f --show" takes the first free loop device and prints its name.
        const TToolRun attached =
            RunProgram(SystemTool("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image});
        if (attached.Exit != 0)
            QSKIP(qPrintable(QStringLiteral("no loop device available: ") + attached.Output));
        const QString device = attached.Output.trimmed();
        // Each undo step is registered only after its set-up step has succeeded, so only finished
        // steps are undone.
        cleanup.Add([device] { RunProgram(SystemTool("losetup"), {QStringLiteral("-d"), device}); });
        const TToolRun mounted = RunProgram(SystemTool("mount"), {device, mountPoint});
        if (mounted.Exit != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount here: ") + mounted.Output));
        cleanup.Add([mountPoint] { RunProgram(SystemTool("umount"), {mountPoint}); });
        // Seed 9 is checked again in the recovered image, so the seed must not change.
        QVERIFY(WriteBytes(mountPoint + QStringLiteral("/before.bin"), RandomBytes(200 * 1024, 9)));
        // Flushed to the device before anything copies it, so the frozen copy holds before.bin.
        QVERIFY(RunProgram(QStringLiteral("sync"), {}).Exit == 0);

        TFakeLvm lvm = OneVolume(16 * MiB, free);
        // The loop device is mapped to vg0/data so the tool sees it as a logical volume.
        lvm.Devices.insert(device, QStringLiteral("data"));
        QByteArray frozenHash;
        // The model's snapshot is a copy of the whole device taken while the file system is
        // frozen, so the copy is consistent.
        lvm.OnCreate = [&](TFakeLvm::TVolume& snapshot) {
            // What LVM does: freeze the file system, note the blocks as they are, thaw it.
            RunProgram(SystemTool("fsfreeze"), {QStringLiteral("-f"), mountPoint});
            WriteBytes(frozen, ReadBytes(device));
            RunProgram(SystemTool("fsfreeze"), {QStringLiteral("-u"), mountPoint});
            // Hash of the frozen copy, compared with the recovered image later; it stays empty
            // when no snapshot is made.
            frozenHash = Sha256OfFile(frozen);
            snapshot.DmPath = ending == QStringLiteral("unreadable") ? Path(QStringLiteral("missing.img")) : frozen;
            // Written after the copy, so only the live device holds after.bin.
            WriteBytes(mountPoint + QStringLiteral("/after.bin"), RandomBytes(100 * 1024, 10));
            RunProgram(QStringLiteral("sync"), {});
            // The stop file is named with this process's id and written while the backup is in
            // progress.
            if (ending == QStringLiteral("stop")) // what "stop job" leaves for the running operation
                WriteBytes(Path(QStringLiteral("runtime/stop-%1").arg(::getpid())), {});
        };
        // Deleting the copy on removal lets the test show the snapshot was removed in every row.
        lvm.OnRemove = [&](const TFakeLvm::TVolume&) { QFile::remove(frozen); };

        QStringList output;
        const int code = RunImageTool(
            {QStringLiteral("start"), QStringLiteral("backup"), QStringLiteral("-backupTarget:") + target,
             QStringLiteral("-include:") + mountPoint, QStringLiteral("-quiet")},
            [&](const QString& text) { output.append(text); }, lvm);
        const QString all = output.join(u'\n');
        QVERIFY2(code == exit, qPrintable(all));
        QVERIFY2(all.contains(line), qPrintable(all));
        // In every row, failed and stopped ones included, the snapshot is gone and its space
        // returned.
        QVERIFY(!lvm.Snapshot());
        QVERIFY(!QFileInfo::exists(frozen));
        QCOMPARE(lvm.Free, free);
        if (free == 0)
            QVERIFY(!lvm.Ran(QStringLiteral("lvcreate")));
        // The remaining checks need a backup that imaged a snapshot.
        if (exit != itOk || free == 0)
            return;
        QVERIFY(all.contains(QStringLiteral("Removed the snapshot vg0/vaultora-snap-data.")));
        QVERIFY(!all.contains(QStringLiteral("crash-consistent")));
        // Versions and recovery name the volume, not its snapshot.
        QStringList versions;
        // The listing must name the mount point, not the snapshot.
        RunImageTool(
            {QStringLiteral("get"), QStringLiteral("versions"), QStringLiteral("-backupTarget:") + target},
            [&](const QString& text) { versions.append(text); }, lvm);
        QVERIFY2(versions.contains(QStringLiteral("Can recover: ") + mountPoint), qPrintable(versions.join(u'\n')));
        const QString recovered = Path(QStringLiteral("recovered.img"));
        QStringList recovery;
        QCOMPARE(RunImageTool(
                     {QStringLiteral("start"), QStringLiteral("recovery"), QStringLiteral("-version:") + IdOf(all),
                      QStringLiteral("-backupTarget:") + target, QStringLiteral("-itemSource:") + mountPoint,
                      QStringLiteral("-recoveryTarget:") + recovered, QStringLiteral("-quiet")},
                     [&](const QString& text) { recovery.append(text); }, lvm),
                 int(itOk));
        // An identical hash shows the backup imaged the frozen snapshot and not the live device.
        QCOMPARE(Sha256OfFile(recovered), frozenHash);
        QVERIFY(FsckClean(recovered));
        QCOMPARE(FileInImage(recovered, QStringLiteral("/before.bin")), RandomBytes(200 * 1024, 9));
        // after.bin was written after the snapshot, so it must be missing from the image.
        QVERIFY(FileInImage(recovered, QStringLiteral("/after.bin")).isEmpty());
        QFile::remove(recovered);
    }

    // The whole path on real LVM: a volume group on a loop device, an ext4 volume mounted
    // read-write, the tool run as a user runs it.
    void realLogicalVolume() {
        // Creating a volume group needs root, so the test is skipped without it.
        if (::geteuid() != 0)
            QSKIP("LVM needs root");
        if (SystemTool("lvcreate").isEmpty() || SystemTool("pvcreate").isEmpty())
            QSKIP("the LVM programs are missing (package lvm2)");
        if (const QString missing = DeviceMapperMissing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        if (const QString missing = MissingFilesystemTools(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs e2fsprogs (missing: %1)").arg(missing)));
        const QString backing = Path(QStringLiteral("pv.img"));
        // The process id in the group name keeps it apart from groups on the host and from other
        // runs.
        const QString group = QStringLiteral("vaultoratest%1").arg(::getpid());
        const QString mountPoint = Path(QStringLiteral("lvm-mnt"));
        const QString target = Path(QStringLiteral("lvm-target"));
        QVERIFY(QDir().mkpath(mountPoint) && QDir().mkpath(target));
        {
            QFile file(backing);
            // resize extends the empty file to 160 MiB for the physical volume.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(160 * MiB)));
        }
        TCleanup cleanup;
        const TToolRun attached =
            RunProgram(SystemTool("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), backing});
        if (attached.Exit != 0)
            QSKIP(qPrintable(QStringLiteral("no loop device available: ") + attached.Output));
        const QString device = attached.Output.trimmed();
        cleanup.Add([device] { RunProgram(SystemTool("losetup"), {QStringLiteral("-d"), device}); });
        // From here cleanup runs vgremove, then pvremove, then detaches the loop device, with the
        // mount undone first of all.
        const TToolRun pv = RunLvm(QStringLiteral("pvcreate"), {QStringLiteral("-y"), device});
        QVERIFY2(pv.Exit == 0, qPrintable(pv.Output));
        cleanup.Add([device] {
            RunLvm(QStringLiteral("pvremove"), {QStringLiteral("-y"), QStringLiteral("-ff"), device});
        });
        const TToolRun vg = RunLvm(QStringLiteral("vgcreate"), {group, device});
        QVERIFY2(vg.Exit == 0, qPrintable(vg.Output));
        cleanup.Add([group] { RunLvm(QStringLiteral("vgremove"), {QStringLiteral("-f"), group}); });
        const TToolRun lv =
            RunLvm(QStringLiteral("lvcreate"), {QStringLiteral("-y"), QStringLiteral("-L"), QStringLiteral("96M"),
                                                QStringLiteral("-n"), QStringLiteral("data"), group});
        QVERIFY2(lv.Exit == 0, qPrintable(lv.Output));
        // The volume's device path is asked of lvs rather than built from the group name.
        const QString volume =
            RunLvm(QStringLiteral("lvs"), {QStringLiteral("--noheadings"), QStringLiteral("-o"),
                                           QStringLiteral("lv_dm_path"), group + QStringLiteral("/data")})
                .Output.trimmed();
        QVERIFY2(volume.startsWith(QStringLiteral("/dev/")), qPrintable(volume));
        QVERIFY(RunProgram(SystemTool("mkfs.ext4"), {QStringLiteral("-q"), volume}).Exit == 0);
        const TToolRun mounted = RunProgram(SystemTool("mount"), {volume, mountPoint});
        QVERIFY2(mounted.Exit == 0, qPrintable(mounted.Output));
        cleanup.Add([mountPoint] { RunProgram(SystemTool("umount"), {mountPoint}); });
        QVERIFY(QDir().mkpath(mountPoint + QStringLiteral("/docs")));
        QVERIFY(WriteBytes(mountPoint + QStringLiteral("/a.bin"), RandomBytes(3 * 1024 * 1024, 21)));
        QVERIFY(WriteBytes(mountPoint + QStringLiteral("/docs/c.txt"), QByteArray(300 * 1024, 'c')));

        // The tool runs as its own process, as a user runs it, with the environment that holds the
        // runtime directory.
        const TToolRun backup =
            RunProgram(ImageToolPath(),
                       {QStringLiteral("start"), QStringLiteral("backup"), QStringLiteral("-backupTarget:") + target,
                        QStringLiteral("-include:") + mountPoint, QStringLiteral("-quiet")},
                       m_environment);
        QVERIFY2(backup.Exit == 0, qPrintable(backup.Output));
        QVERIFY2(backup.Output.contains(QStringLiteral("imaging its snapshot %1/vaultora-snap-data").arg(group)),
                 qPrintable(backup.Output));
        // After the backup no volume with the snapshot prefix may be left in the group.
        const TToolRun left = RunLvm(QStringLiteral("lvs"), {QStringLiteral("--noheadings"), QStringLiteral("-o"),
                                                             QStringLiteral("lv_name"), group});
        QVERIFY2(left.Exit == 0 && !left.Output.contains(QLatin1String(ImageSnapshotPrefix)), qPrintable(left.Output));
        const QString recovered = Path(QStringLiteral("lvm-recovered.img"));
        const TToolRun recovery = RunProgram(
            ImageToolPath(),
            {QStringLiteral("start"), QStringLiteral("recovery"), QStringLiteral("-version:") + IdOf(backup.Output),
             QStringLiteral("-backupTarget:") + target, QStringLiteral("-itemSource:") + mountPoint,
             QStringLiteral("-recoveryTarget:") + recovered, QStringLiteral("-quiet")},
            m_environment);
        QVERIFY2(recovery.Exit == 0, qPrintable(recovery.Output));
        QVERIFY(FsckClean(recovered));
        // The seeds and contents must match those written before the backup.
        QCOMPARE(FileInImage(recovered, QStringLiteral("/a.bin")), RandomBytes(3 * 1024 * 1024, 21));
        QCOMPARE(FileInImage(recovered, QStringLiteral("/docs/c.txt")), QByteArray(300 * 1024, 'c'));
    }
};

QTEST_GUILESS_MAIN(tst_ImageSnapshot)
#include "tst_ImageSnapshot.moc"
