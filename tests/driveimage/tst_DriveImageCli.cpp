// Drive image jobs through vaultora-cli, in real processes: new --image, backup, points and
// restore of each version to a file, byte-identical.

#include "TImageFixture.h"

#include <QTemporaryDir>
#include <QTest>

// Runs drive image jobs through vaultora-cli as separate processes against a small filesystem
// image. It first checks that three malformed "new" commands are refused, then creates a job that
// keeps two versions and runs three backups with the volume changed between them. It then lists
// the points, restores the older and the latest versions to a file and compares their hashes, and
// finally removes the job with its backup. initTestCase sets up a private HOME, runtime folder and
// destination under the temporary folder, and every Cli call reuses that environment.
class tst_DriveImageCli : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // Every call adds --data-dir pointing under the temporary folder, so job definitions never
    // touch the user's own data. The binary path comes from the compile-time VAULTORA_BINARY_DIR.
    TToolRun Cli(const QStringList& args) const {
        return RunProgram(QStringLiteral(VAULTORA_BINARY_DIR "/bin/vaultora-cli"),
                          QStringList{QStringLiteral("--data-dir"), Path(QStringLiteral("data"))} + args,
                          m_environment);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The test is skipped rather than failed when the filesystem tools that build and check
        // the volume are missing.
        const QString missing = MissingFilesystemTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs e2fsprogs (missing: %1)").arg(missing)));
        m_environment = QProcessEnvironment::systemEnvironment();
        // HOME is pointed into the temporary folder, so nothing the CLI writes under the home
        // folder lands outside it.
        m_environment.insert(QStringLiteral("HOME"), Path(QStringLiteral("home")));
        QDir().mkpath(Path(QStringLiteral("runtime")));
        m_environment.insert(QStringLiteral("VAULTORA_IMAGETOOL_RUNTIME_DIR"), Path(QStringLiteral("runtime")));
        m_environment.insert(QStringLiteral("VAULTORA_TEST_NO_SYNC"), QStringLiteral("1"));
        QDir().mkpath(Path(QStringLiteral("dest")));
    }

    void newBackupPointsRestore() {
        const QString volume = Path(QStringLiteral("volume.img"));
        QVERIFY(MakeVolume(volume, m_dir.path(), 16, 201));
        // The hash taken before any change lets the test show later that the first backup's state
        // differs from the one restored.
        const QByteArray first = Sha256OfFile(volume);

        // Refusals first: a volume that is none of the three kinds, a share path without a share, no
        // number of versions.
        QCOMPARE(Cli({QStringLiteral("new"), QStringLiteral("Bad"), QStringLiteral("--image"),
                      Path(QStringLiteral("nope")), QStringLiteral("--to"), Path(QStringLiteral("dest"))})
                     .Exit,
                 64);
        // Each refusal must exit with 64 before any job is created.
        QCOMPARE(Cli({QStringLiteral("new"), QStringLiteral("Bad"), QStringLiteral("--image"), volume,
                      QStringLiteral("--to"), QStringLiteral("smb://nas")})
                     .Exit,
                 64);
        QCOMPARE(Cli({QStringLiteral("new"), QStringLiteral("Bad"), QStringLiteral("--image"), volume,
                      QStringLiteral("--to"), Path(QStringLiteral("dest")), QStringLiteral("--keep-versions"),
                      QStringLiteral("0")})
                     .Exit,
                 64);

        // It keeps two versions, yet three backups follow, so the first backup's version must be
        // dropped.
        const TToolRun created = Cli({QStringLiteral("new"), QStringLiteral("Disk"), QStringLiteral("--image"), volume,
                                      QStringLiteral("--to"), Path(QStringLiteral("dest")),
                                      QStringLiteral("--keep-versions"), QStringLiteral("2")});
        QVERIFY2(created.Exit == 0, qPrintable(created.Output));
        const TToolRun one = Cli({QStringLiteral("backup"), QStringLiteral("Disk")});
        QVERIFY2(one.Exit == 0, qPrintable(one.Output));
        QVERIFY(one.Output.contains(QStringLiteral("Drive image backup \"Disk\" is finished.")));
        // The volume changes before each later backup, and `second` records the state that the
        // second backup captures.
        QVERIFY(PutFileIntoVolume(volume, QStringLiteral("n.bin"), RandomBytes(80000, 202), m_dir.path()));
        const QByteArray second = Sha256OfFile(volume);
        QVERIFY(Cli({QStringLiteral("backup"), QStringLiteral("Disk")}).Exit == 0);
        QVERIFY(PutFileIntoVolume(volume, QStringLiteral("m.bin"), RandomBytes(80000, 203), m_dir.path()));
        QVERIFY(Cli({QStringLiteral("backup"), QStringLiteral("Disk")}).Exit == 0);

        // Two versions kept, each listed with its volume.
        const TToolRun points = Cli({QStringLiteral("points"), QStringLiteral("Disk")});
        QVERIFY2(points.Exit == 0, qPrintable(points.Output));
        // Each line is a version id, a tab, then the volume path. With three backups and two kept,
        // the first line is taken as the older of the two, which is the second backup.
        const QStringList lines = points.Output.trimmed().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).section(u'\t', 1), volume);
        const QString older = lines.at(0).section(u'\t', 0, 0);

        const QString output = Path(QStringLiteral("restored.img"));
        const TToolRun restored = Cli({QStringLiteral("restore"), QStringLiteral("Disk"), QStringLiteral("--version"),
                                       older, QStringLiteral("--to"), output});
        QVERIFY2(restored.Exit == 0, qPrintable(restored.Output));
        // The older kept version must restore byte for byte to the state after the first change.
        // The next check shows this differs from the unchanged original.
        QCOMPARE(Sha256OfFile(output), second);
        QVERIFY(second != first);
        QVERIFY(FsckClean(output));
        // A version that does not exist is an error, and the file stays as it was.
        const TToolRun missing = Cli({QStringLiteral("restore"), QStringLiteral("Disk"), QStringLiteral("--version"),
                                      QStringLiteral("19990101-000000"), QStringLiteral("--to"), output});
        // An unknown version must exit with 2 and leave the earlier restore untouched, as the
        // repeated hash check shows.
        QCOMPARE(missing.Exit, 2);
        QCOMPARE(Sha256OfFile(output), second);
        // Without --version: the latest.
        const TToolRun latest =
            Cli({QStringLiteral("restore"), QStringLiteral("Disk"), QStringLiteral("--to"), output});
        QVERIFY2(latest.Exit == 0, qPrintable(latest.Output));
        // With no --version, the restore must match the volume as it is now, because nothing
        // changed after the third backup.
        QCOMPARE(Sha256OfFile(output), Sha256OfFile(volume));
        const TToolRun removed =
            Cli({QStringLiteral("remove"), QStringLiteral("Disk"), QStringLiteral("--with-backup")});
        QVERIFY2(removed.Exit == 0, qPrintable(removed.Output));
        // --with-backup must also delete the job's folder under the destination.
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("dest/Disk"))));
    }
};

QTEST_GUILESS_MAIN(tst_DriveImageCli)
#include "tst_DriveImageCli.moc"
