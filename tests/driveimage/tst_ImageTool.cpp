// The image tool as a child process on ext4 volumes in image files (and on loop devices when the
// test runs as root): versions, deduplication, recovery, keep-versions, interrupted runs, damaged
// chunks and "stop job".

#include "TImageFixture.h"

#include "jobs/driveimage/ImageStore.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Runs the image tool as a child process against ext4 image files built in one temporary folder,
// and checks its output, exit codes and recovered bytes. Every run shares m_environment, so every
// run uses the same runtime folder and the same test switches.
class tst_ImageTool : public QObject {
    Q_OBJECT

private:
    // Holds every volume, backup target, recovered image and the runtime folder, and is removed
    // with the test object.
    QTemporaryDir m_dir;
    // Names of the filesystem tools that could not be found. When this is non-empty, init skips
    // every test.
    QString m_missing;
    // Environment for every tool run that is not given its own. initTestCase fills it, and the
    // first test changes it for its own duration.
    QProcessEnvironment m_environment;

    // Filled once by the first row of interruptedRunsKeepEarlierVersions and reused by later rows,
    // since all rows run on this same object. They stay empty until that setup has run.
    QByteArray m_crashFirst, m_crashSecond; // the volume's states in the crash tests' stores

    // Resolves a bare name inside the temporary folder, so tests never write outside it.
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // A null environment means the shared one. Rows that need the crash or pause switch pass a
    // copy instead, so the switch never leaks into later runs.
    TToolRun Tool(const QStringList& args, const QProcessEnvironment* environment = nullptr) const {
        return RunProgram(ImageToolPath(), args, environment ? *environment : m_environment);
    }
    // Backs up one volume with -allCritical and -quiet. Callers read the version identifier and
    // stored-byte count from the output it returns.
    TToolRun Backup(const QString& target, const QString& volume) const {
        return Tool({QStringLiteral("start"), QStringLiteral("backup"), QStringLiteral("-backupTarget:") + target,
                     QStringLiteral("-include:") + volume, QStringLiteral("-allCritical"), QStringLiteral("-quiet")});
    }
    // Recovers one version of one item source into output, which may be a file or a block device.
    TToolRun Recover(const QString& target, const QString& id, const QString& volume, const QString& output) const {
        return Tool({QStringLiteral("start"), QStringLiteral("recovery"), QStringLiteral("-version:") + id,
                     QStringLiteral("-backupTarget:") + target, QStringLiteral("-itemSource:") + volume,
                     QStringLiteral("-recoveryTarget:") + output, QStringLiteral("-quiet")});
    }
    // The keep count goes in as text, so Versions can check afterwards that exactly that many
    // versions are left.
    TToolRun KeepVersions(const QString& target, int keep) const {
        // The parameter names as the job writes them for pruning: not case-sensitive.
        return Tool({QStringLiteral("delete"), QStringLiteral("backup"), QStringLiteral("-backuptarget:") + target,
                     QStringLiteral("-keepversions:%1").arg(keep), QStringLiteral("-quiet")});
    }
    // The identifiers "get versions" lists, each with its "Can recover" line.
    QStringList Versions(const QString& target, QStringList* recoverable = nullptr) const {
        // The tool's output is parsed line by line. A line counts only if it starts with the exact
        // label.
        const TToolRun run =
            Tool({QStringLiteral("get"), QStringLiteral("versions"), QStringLiteral("-backupTarget:") + target});
        QStringList ids;
        const QStringList lines = run.Output.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines.at(i).startsWith(QStringLiteral("Version identifier: ")))
                continue;
            // 20 is the length of "Version identifier: ", so the rest of the line is the
            // identifier.
            ids.append(lines.at(i).mid(20));
            // Whatever line follows is recorded without checking it, and value() gives an empty
            // string if the identifier was the last line. Each identifier therefore has one entry
            // in the recoverable list at the same index.
            if (recoverable)
                recoverable->append(lines.value(i + 1));
        }
        return ids;
    }
    // Only the first identifier in the output is taken. The result is empty when the run printed
    // none.
    static QString IdOf(const TToolRun& run) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("Version identifier: (\\S+)")).match(run.Output);
        return match.captured(1);
    }
    // For "New chunks stored: 3 (12288 bytes)" the result is 12288. The -1 for a missing line lets
    // callers tell "not reported" from "nothing new" (0).
    static qint64 NewBytesOf(const TToolRun& run) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("New chunks stored: \\d+ \\((\\d+) bytes\\)")).match(run.Output);
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    }
    // Counts hidden files as well, so leftovers that start with a dot still change the totals the
    // keep-versions test compares.
    static int ChunkFiles(const QString& target) {
        int count = 0;
        QDirIterator it(target + QStringLiteral("/VaultoraImages/chunks"), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }
    // Recovers id into a new file and compares it with the expected volume bytes (and, with fsck,
    // has fsck.ext4 check the file system).
    void CheckRecovers(const QString& target, const QString& id, const QString& volume, const QByteArray& expected,
                       bool fsck = false) {
        // The identifier in the name keeps recoveries of different versions apart. The file is
        // removed first so a stale image cannot pass the hash check.
        const QString output = Path(QStringLiteral("recovered-%1.img").arg(id));
        QFile::remove(output);
        const TToolRun run = Recover(target, id, volume, output);
        // The tool's output is printed on failure, since the hash mismatch alone would not say
        // why.
        QVERIFY2(run.Exit == 0, qPrintable(run.Output));
        QCOMPARE(Sha256OfFile(output), expected);
        if (fsck)
            QVERIFY(FsckClean(output));
        // Removed again so later recoveries and folder checks start from a clean state.
        QFile::remove(output);
    }
    // A fresh target folder and a 16 MiB volume of three files.
    static QStringList ChunkPaths(const QString& target) {
        // Unlike ChunkFiles, hidden files are left out. The result is a list of paths, so callers
        // can tell which chunks are new since an earlier listing.
        QStringList files;
        QDirIterator it(target + QStringLiteral("/VaultoraImages/chunks"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }

    // The target is emptied first, so a name reused within the same temporary folder never
    // inherits chunks or versions. The seed makes the volume's contents repeatable.
    void Prepare(const QString& name, QString& target, QString& volume, quint32 seed) {
        target = Path(name + QStringLiteral("-target"));
        volume = Path(name + QStringLiteral(".img"));
        QDir(target).removeRecursively();
        QVERIFY(QDir().mkpath(target));
        QVERIFY(MakeVolume(volume, m_dir.path(), 16, seed));
    }

private Q_SLOTS:
    void initTestCase() {
        // Everything after this writes into the temporary folder, so a failure to create it stops
        // the test case here.
        QVERIFY(m_dir.isValid());
        m_missing = MissingFilesystemTools();
        QVERIFY(QFileInfo(ImageToolPath()).isExecutable());
        // Starts from the caller's environment so the tool can still find system programs, then
        // overrides only the test settings.
        m_environment = QProcessEnvironment::systemEnvironment();
        // Our own runtime folder: the lock of "the one running operation" is per test process.
        QDir().mkpath(Path(QStringLiteral("runtime")));
        m_environment.insert(QStringLiteral("VAULTORA_IMAGETOOL_RUNTIME_DIR"), Path(QStringLiteral("runtime")));
        // Both switches are cleared so only the runs that set them on a copy ever crash or pause.
        m_environment.remove(QStringLiteral("VAULTORA_TEST_CRASH_AT"));
        m_environment.remove(QStringLiteral("VAULTORA_TEST_PAUSE_AT"));
        // Killed processes lose nothing the kernel has: flushing to disk is left out but in the
        // first test, which keeps it.
        m_environment.insert(QStringLiteral("VAULTORA_TEST_NO_SYNC"), QStringLiteral("1"));
    }

    // Runs before every test, so a missing tool skips each test separately instead of failing it.
    void init() {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs e2fsprogs (missing: %1)").arg(m_missing)));
    }

    // Three backups: a new volume, the same volume after adding 100 KiB, and the unchanged volume.
    // Then storage sizes, the version list and byte-identical recovery are checked.
    void versionsDeduplicateAndRecoverByteIdentical() {
        QString target, volume;
        // This test alone runs with flushing to disk. The guard puts the switch back even when a
        // check returns early, so later tests still skip flushing.
        m_environment.remove(QStringLiteral("VAULTORA_TEST_NO_SYNC"));
        const auto restore =
            qScopeGuard([this] { m_environment.insert(QStringLiteral("VAULTORA_TEST_NO_SYNC"), QStringLiteral("1")); });
        Prepare(QStringLiteral("versions"), target, volume, 1);
        const QByteArray first = Sha256OfFile(volume);
        const TToolRun one = Backup(target, volume);
        QVERIFY2(one.Exit == 0, qPrintable(one.Output));
        // A full backup must report the whole volume copied.
        QVERIFY(one.Output.contains(QStringLiteral(", copied (100%).")));
        QVERIFY(PutFileIntoVolume(volume, QStringLiteral("new.bin"), RandomBytes(100 * 1024, 7), m_dir.path()));
        const QByteArray second = Sha256OfFile(volume);
        // Without this the deduplication check below could pass just because the volume never
        // changed.
        QVERIFY(first != second);
        const TToolRun two = Backup(target, volume);
        QVERIFY2(two.Exit == 0, qPrintable(two.Output));
        const qint64 firstBytes = NewBytesOf(one), secondBytes = NewBytesOf(two);
        qInfo("first version stored %lld bytes, the second after adding 100 KiB %lld bytes", firstBytes, secondBytes);
        QVERIFY(firstBytes > 2500 * 1024); // the random files do not compress
        // If the first version stored 3 MiB, the second must store under 768 KiB. Only the 100 KiB
        // file and the file-system blocks it touched may be new.
        QVERIFY(secondBytes >= 0 && secondBytes < firstBytes / 4);
        // An unchanged volume stores nothing new.
        const TToolRun three = Backup(target, volume);
        QVERIFY2(three.Exit == 0, qPrintable(three.Output));
        // NewBytesOf gives -1 when the line is missing, so a run that printed no count fails here
        // as well.
        QCOMPARE(NewBytesOf(three), 0);

        QStringList recoverable;
        const QStringList ids = Versions(target, &recoverable);
        QCOMPARE(ids.size(), 3);
        // Versions are listed oldest first, in the order the backups ran.
        QCOMPARE(ids, (QStringList{IdOf(one), IdOf(two), IdOf(three)}));
        QCOMPARE(recoverable.first(), QStringLiteral("Can recover: ") + volume);
        CheckRecovers(target, ids.at(0), volume, first, true);
        CheckRecovers(target, ids.at(1), volume, second, true);
    }

    // Three versions with a file added each time, then keep 1, keep 5 and keep 0. Each step is
    // checked by the chunk files left and by recovering what is kept.
    void keepVersionsRemovesOnlyUnusedChunks() {
        QString target, volume;
        Prepare(QStringLiteral("keep"), target, volume, 11);
        QVERIFY(Backup(target, volume).Exit == 0);
        QVERIFY(PutFileIntoVolume(volume, QStringLiteral("a.bin"), RandomBytes(600 * 1024, 12), m_dir.path()));
        QVERIFY(Backup(target, volume).Exit == 0);
        QVERIFY(PutFileIntoVolume(volume, QStringLiteral("x.bin"), RandomBytes(200 * 1024, 13), m_dir.path()));
        QVERIFY(Backup(target, volume).Exit == 0);
        const QByteArray last = Sha256OfFile(volume);
        const QStringList before = Versions(target);
        QCOMPARE(before.size(), 3);
        // Taken before pruning, so the drop below shows chunks were removed and not merely hidden
        // from the version list.
        const int chunksBefore = ChunkFiles(target);

        const TToolRun keep = KeepVersions(target, 1);
        QVERIFY2(keep.Exit == 0, qPrintable(keep.Output));
        // The newest version is the one kept.
        QCOMPARE(Versions(target), QStringList{before.last()});
        // The replaced a.bin lived only in the older versions.
        QVERIFY(ChunkFiles(target) < chunksBefore);
        // The kept version must still recover in full, so no chunk it uses was removed.
        CheckRecovers(target, before.last(), volume, last);
        // Keeping as many as there are removes nothing.
        const int chunksKept = ChunkFiles(target);
        QVERIFY(KeepVersions(target, 5).Exit == 0);
        QCOMPARE(ChunkFiles(target), chunksKept);
        // Keeping none removes the store.
        QVERIFY(KeepVersions(target, 0).Exit == 0);
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/VaultoraImages")));
        QVERIFY(Versions(target).isEmpty());
    }

    // Each row names a point where the tool stops itself, says whether that point is in
    // keep-versions or in backup, and gives how many versions must be listed afterwards.
    void interruptedRunsKeepEarlierVersions_data() {
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<int>("versionsAfter");
        QTest::newRow("backup after two new chunks") << QStringLiteral("backup-chunk:2") << false << 1;
        QTest::newRow("backup before its version appears") << QStringLiteral("backup-manifest") << false << 1;
        QTest::newRow("keep-versions after moving a version away") << QStringLiteral("delete-version") << true << 1;
        QTest::newRow("keep-versions inside the chunk removal") << QStringLiteral("delete-chunk:1") << true << 1;
    }

    // Each row runs on a fresh copy of a prepared store, interrupts the tool at its point, and
    // checks that every version still listed recovers. A normal backup must then succeed and leave
    // the store usable.
    void interruptedRunsKeepEarlierVersions() {
        QFETCH(QString, point);
        QFETCH(bool, deleting);
        QFETCH(int, versionsAfter);
        // One volume with two versions for every row: a store with the first version (the
        // backup rows back up the second state) and one with both (the keep-versions rows).
        const QString volume = Path(QStringLiteral("crash.img"));
        const QString oneVersion = Path(QStringLiteral("crash-one")), twoVersions = Path(QStringLiteral("crash-two"));
        // Prepare names the volume "crash.img", the same path as volume, so Sha256OfFile(volume)
        // hashes the file just made. Prepare also empties the target, so the first backup starts
        // from nothing.
        if (m_crashFirst.isEmpty()) {
            QString target, prepared;
            Prepare(QStringLiteral("crash"), target, prepared, 21);
            m_crashFirst = Sha256OfFile(volume);
            QVERIFY(Backup(target, volume).Exit == 0);
            // The store is copied with one version before the second backup, so backup rows can
            // back up the volume's second state against it.
            QVERIFY(RunProgram(QStringLiteral("cp"), {QStringLiteral("-a"), target, oneVersion}).Exit == 0);
            QVERIFY(PutFileIntoVolume(volume, QStringLiteral("a.bin"), RandomBytes(1536 * 1024, 22), m_dir.path()));
            m_crashSecond = Sha256OfFile(volume);
            QVERIFY(Backup(target, volume).Exit == 0);
            // The working store becomes the two-version copy, and crash-target no longer exists
            // for the rows that follow.
            QVERIFY(QDir().rename(target, twoVersions));
        }
        const QByteArray first = m_crashFirst, second = m_crashSecond;
        const QString target = Path(QStringLiteral("crash-row"));
        // Each row starts from its own copy, so one row's interruption cannot affect the next.
        QDir(target).removeRecursively();
        QVERIFY(RunProgram(QStringLiteral("cp"), {QStringLiteral("-a"), deleting ? twoVersions : oneVersion, target})
                    .Exit == 0);
        const QStringList before = Versions(target);
        QCOMPARE(before.size(), deleting ? 2 : 1);
        const QStringList chunksBefore = ChunkPaths(target);

        // The crash point goes only into a copy of the environment, so the recoveries and backups
        // that follow run normally.
        QProcessEnvironment crashing = m_environment;
        crashing.insert(QStringLiteral("VAULTORA_TEST_CRASH_AT"), point);
        const TToolRun crashed =
            deleting
                ? Tool({QStringLiteral("delete"), QStringLiteral("backup"), QStringLiteral("-backupTarget:") + target,
                        QStringLiteral("-keepversions:1"), QStringLiteral("-quiet")},
                       &crashing)
                : Tool({QStringLiteral("start"), QStringLiteral("backup"), QStringLiteral("-backupTarget:") + target,
                        QStringLiteral("-include:") + volume, QStringLiteral("-quiet")},
                       &crashing);
        // The row needs the tool to stop at its crash point. Any other exit, such as 0 when the
        // point is never reached, fails the row.
        QVERIFY2(crashed.Exit == 86, qPrintable(crashed.Output));
        // A power cut leaves the interrupted backup's chunks renamed but perhaps never flushed:
        // empty, as the next run may find them.
        if (!deleting) {
            // Only chunks that appeared during the interrupted run are emptied. Chunks from
            // earlier versions stay whole, so the listed versions can still recover.
            for (const QString& chunk : ChunkPaths(target))
                if (!chunksBefore.contains(chunk))
                    QVERIFY(QFile::resize(chunk, 0));
        }

        // Backup rows must still list only the old version. Keep-versions rows must list exactly
        // the one version kept, so a half-deleted version does not appear.
        const QStringList after = Versions(target);
        QCOMPARE(after.size(), versionsAfter);
        // Every version still listed recovers, whatever was interrupted.
        for (const QString& id : after)
            CheckRecovers(target, id, volume, id == before.first() ? first : second);
        // The next run clears what was left and works.
        const TToolRun again = Backup(target, volume);
        QVERIFY2(again.Exit == 0, qPrintable(again.Output));
        // The tool's temporary folder must be empty after a normal run, so leftovers from the
        // interruption were cleared.
        QVERIFY(QDir(target + QStringLiteral("/VaultoraImages/tmp")).isEmpty());
        // It did not take the emptied chunks for complete ones.
        CheckRecovers(target, Versions(target).constLast(), volume, second);
    }

    // One byte of a stored chunk is changed, then recovery must fail with a damage message and
    // leave the earlier output file as it was.
    void damagedChunkIsDetectedAtRecovery() {
        QString target, volume;
        Prepare(QStringLiteral("damage"), target, volume, 31);
        const TToolRun run = Backup(target, volume);
        QVERIFY(run.Exit == 0);
        // The largest chunk holds file data; flip one byte in the middle of its frame.
        QString largest;
        QDirIterator it(target + QStringLiteral("/VaultoraImages/chunks"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (largest.isEmpty() || QFileInfo(path).size() > QFileInfo(largest).size())
                largest = path;
        }
        QByteArray frame = ReadBytes(largest);
        // XOR with a non-zero mask always changes the byte, so the damage cannot be a no-op.
        frame[frame.size() / 2] = char(frame.at(frame.size() / 2) ^ 0x5a);
        QVERIFY(WriteBytes(largest, frame));

        const QString output = Path(QStringLiteral("damaged-out.img"));
        // Known contents let the test prove recovery never overwrote the file.
        QVERIFY(WriteBytes(output, "what was there before"));
        const TToolRun recovered = Recover(target, IdOf(run), volume, output);
        QCOMPARE(recovered.Exit, 1);
        QVERIFY2(recovered.Output.contains(QStringLiteral("ERROR - The chunk ")) &&
                     recovered.Output.contains(QStringLiteral("is damaged")),
                 qPrintable(recovered.Output));
        // The file target is replaced only by a complete, verified image.
        QCOMPARE(ReadBytes(output), QByteArray("what was there before"));
        // The partial file next to the output must be gone too, so the failed run leaves nothing
        // behind.
        QVERIFY(!QFileInfo::exists(output + QStringLiteral(".vaultora-partial")));
    }

    // A backup is paused partway through. A second backup must be refused, and "stop job" must end
    // the paused one without adding a version or leaving temporary files.
    void stopJobEndsARunningBackup() {
        QString target, volume;
        Prepare(QStringLiteral("stop"), target, volume, 41);
        QVERIFY(Backup(target, volume).Exit == 0);
        QVERIFY(PutFileIntoVolume(volume, QStringLiteral("a.bin"), RandomBytes(1536 * 1024, 42), m_dir.path()));
        QProcessEnvironment pausing = m_environment;
        // Adding 1.5 MiB gives the second backup enough new data to reach its second batch, where
        // it waits.
        pausing.insert(QStringLiteral("VAULTORA_TEST_PAUSE_AT"), QStringLiteral("backup-batch:2"));
        QProcess backup;
        backup.setProcessEnvironment(pausing);
        // Merged channels make the pause message show up whether the tool writes it to standard
        // output or to standard error.
        backup.setProcessChannelMode(QProcess::MergedChannels);
        backup.start(ImageToolPath(),
                     {QStringLiteral("start"), QStringLiteral("backup"), QStringLiteral("-backupTarget:") + target,
                      QStringLiteral("-include:") + volume, QStringLiteral("-quiet")});
        QByteArray seen;
        // Reads until the marker appears. The loop also stops when no output arrives for 60
        // seconds, and the check below then prints what was read.
        while (!seen.contains("test pause: backup-batch") && backup.waitForReadyRead(60000))
            seen += backup.readAll();
        QVERIFY2(seen.contains("test pause: backup-batch"), seen.constData());
        // A second backup meanwhile is refused.
        const TToolRun other = Backup(target, volume);
        // The paused process still holds the lock in the shared runtime folder, so this run must
        // fail with the in-progress message.
        QCOMPARE(other.Exit, 1);
        QVERIFY(other.Output.contains(QStringLiteral("Another backup or recovery operation is in progress.")));

        const TToolRun stop = Tool({QStringLiteral("stop"), QStringLiteral("job"), QStringLiteral("-quiet")});
        QVERIFY2(stop.Exit == 0, qPrintable(stop.Output));
        QVERIFY(backup.waitForFinished(60000));
        seen += backup.readAll();
        // Exit code 2 and the message together tell a stopped backup from a failed one.
        QCOMPARE(backup.exitCode(), 2);
        QVERIFY(seen.contains("The backup operation was stopped before completing."));
        // Only the version from before the pause is listed.
        QCOMPARE(Versions(target).size(), 1);
        QVERIFY(QDir(target + QStringLiteral("/VaultoraImages/tmp")).isEmpty());
        // Nothing runs now.
        const TToolRun idle = Tool({QStringLiteral("stop"), QStringLiteral("job"), QStringLiteral("-quiet")});
        // Only the message is checked here: with nothing running, "stop job" must say so.
        QVERIFY(idle.Output.contains(QStringLiteral("There is no backup or recovery operation in progress.")));
    }

    // Each row gives an argument list that must be refused and a piece of the expected error text.
    // All rows share one target folder.
    void refusesWhatItCannotUse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        const QString target = Path(QStringLiteral("refuse-target"));
        QTest::newRow("missing volume") << QStringList{QStringLiteral("start"), QStringLiteral("backup"),
                                                       QStringLiteral("-backupTarget:") + target,
                                                       QStringLiteral("-include:/nonexistent/volume.img")}
                                        << QStringLiteral("ERROR - The volume /nonexistent/volume.img was not found.");
        QTest::newRow("folder that is no mount point")
            << QStringList{QStringLiteral("start"), QStringLiteral("backup"), QStringLiteral("-backupTarget:") + target,
                           QStringLiteral("-include:") + target}
            << QStringLiteral("is not the mount point of a block device");
        // /dev/null exists, so the only thing wrong in this row is the target.
        QTest::newRow("missing target") << QStringList{QStringLiteral("start"), QStringLiteral("backup"),
                                                       QStringLiteral("-backupTarget:/nonexistent/target"),
                                                       QStringLiteral("-include:/dev/null")}
                                        << QStringLiteral(
                                               "ERROR - The backup target /nonexistent/target was not found.");
        QTest::newRow("keep-versions not a number")
            << QStringList{QStringLiteral("delete"), QStringLiteral("backup"),
                           QStringLiteral("-backupTarget:") + target, QStringLiteral("-keepversions:three")}
            << QStringLiteral("ERROR - The backup target and a number of versions to keep");
        // The version name contains "../", and the tool must report it as not found.
        QTest::newRow("unknown version") << QStringList{QStringLiteral("start"),
                                                        QStringLiteral("recovery"),
                                                        QStringLiteral("-version:../x"),
                                                        QStringLiteral("-backupTarget:") + target,
                                                        QStringLiteral("-itemSource:a"),
                                                        QStringLiteral("-recoveryTarget:") + Path(QStringLiteral("o"))}
                                         << QStringLiteral("ERROR - The version ../x was not found.");
    }

    void refusesWhatItCannotUse() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        // The store's versions folder is created for every row, so the target counts as an
        // existing store and the row fails only for its own reason.
        QDir().mkpath(Path(QStringLiteral("refuse-target/VaultoraImages/versions")));
        const TToolRun run = Tool(args);
        QVERIFY(run.Exit != 0);
        QVERIFY2(run.Output.contains(expected), qPrintable(run.Output));
        // A non-zero exit must not come with a success line.
        QVERIFY(!run.Output.contains(QStringLiteral("successfully completed")));
    }

    // Every count of a manifest is checked against the bytes left; a cut or altered manifest is
    // refused, never read past its end.
    void manifestParsingIsBounded() {
        // Four chunks of 4096 bytes over 3 * 4096 + 100 = 12388 bytes, so the last chunk holds 100
        // bytes. One chunk is zero, one has a hash, and the two others keep their defaults.
        TImageManifest manifest;
        manifest.ChunkSize = 4096;
        manifest.VolumeSize = 3 * 4096 + 100;
        manifest.Source = QStringLiteral("/dev/sdz1");
        manifest.Device = QStringLiteral("/dev/sdz1");
        manifest.Chunks.resize(4);
        manifest.Chunks[1].Zero = true;
        manifest.Chunks[2].Hash = HashOfBytes("x", 1);
        const QByteArray good = EncodeManifest(manifest);
        TImageManifest read;
        QString error;
        QVERIFY(DecodeManifest(good, read, error));
        QCOMPARE(read.Chunks.size(), size_t(4));
        QVERIFY(read.Chunks[1].Zero);
        QCOMPARE(read.Chunks[2].Hash, manifest.Chunks[2].Hash);
        QCOMPARE(read.SizeOfChunk(3), 100u);
        // Every shorter prefix, down to empty, must be refused.
        for (qsizetype cut = 0; cut < good.size(); ++cut)
            QVERIFY(!DecodeManifest(good.left(cut), read, error));
        // A huge chunk count with a matching checksum: refused by the count, not by allocation.
        QByteArray huge = good.left(good.size() - 32);
        // The offset assumes an 8-byte count sits just before four 33-byte chunk entries at the
        // end of the body. Setting it to all ones gives a count far beyond the bytes left.
        const qsizetype countAt = huge.size() - 4 * 33 - 8;
        for (int i = 0; i < 8; ++i)
            huge[countAt + i] = char(0xff);
        const TChunkHash sum = HashOfBytes(huge.constData(), size_t(huge.size()));
        huge.append(reinterpret_cast<const char*>(sum.data()), 32);
        QVERIFY(!DecodeManifest(huge, read, error));
        QVERIFY(error.contains(QStringLiteral("count")));
    }

    // On loop devices (root only): backup from a block device and from a mount point, recovery
    // onto a block device, and refusal of a mounted target.
    void loopDevices() {
        // Without root the test is skipped, not failed.
        if (::geteuid() != 0)
            QSKIP("loop devices need root: the tool's image-file paths above cover the same code");
        const QString losetup = SystemTool("losetup");
        QString target, volume;
        Prepare(QStringLiteral("loop"), target, volume, 51);
        const QByteArray original = Sha256OfFile(volume);
        // With --show, losetup prints the device it attached, which is read from the output.
        const TToolRun attached = RunProgram(losetup, {QStringLiteral("-f"), QStringLiteral("--show"), volume});
        if (attached.Exit != 0)
            QSKIP(qPrintable(QStringLiteral("no loop device available: ") + attached.Output));
        const QString device = attached.Output.trimmed();
        const QString blank = Path(QStringLiteral("loop-blank.img"));
        // The blank is filled with 0x55 rather than zeros, so a recovery that skipped writing zero
        // chunks would leave bytes that change the hash.
        QVERIFY(WriteBytes(blank, QByteArray(16 * 1024 * 1024, '\x55')));
        const TToolRun second = RunProgram(losetup, {QStringLiteral("-f"), QStringLiteral("--show"), blank});
        const QString other = second.Output.trimmed();
        const QString mountPoint = Path(QStringLiteral("mnt"));
        QDir().mkpath(mountPoint);
        // Created before the check on the second attach, so the first device is detached even if
        // that attach failed. umount runs even when nothing was mounted, and its result is
        // ignored.
        const auto cleanup = qScopeGuard([&] {
            RunProgram(QStringLiteral("umount"), {mountPoint});
            RunProgram(losetup, {QStringLiteral("-d"), device});
            if (second.Exit == 0)
                RunProgram(losetup, {QStringLiteral("-d"), other});
        });
        QVERIFY(second.Exit == 0);

        const TToolRun fromDevice = Backup(target, device);
        QVERIFY2(fromDevice.Exit == 0, qPrintable(fromDevice.Output));
        const TToolRun recovered = Recover(target, IdOf(fromDevice), device, other);
        QVERIFY2(recovered.Exit == 0, qPrintable(recovered.Output));
        // sha256sum prints the hex digest before a space. The volume's digest is raw bytes, so it
        // is compared as hex.
        const QByteArray onDevice =
            RunProgram(QStringLiteral("sha256sum"), {other}).Output.section(u' ', 0, 0).toLatin1();
        QCOMPARE(onDevice, original.toHex());

        // A mount that is refused here skips the rest of the test instead of failing it.
        const TToolRun mounted = RunProgram(QStringLiteral("mount"), {device, mountPoint});
        if (mounted.Exit != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount here: ") + mounted.Output));
        const TToolRun fromMountPoint = Backup(target, mountPoint);
        QVERIFY2(fromMountPoint.Exit == 0, qPrintable(fromMountPoint.Output));
        // Backing up from a mounted, writable file system must still succeed, but it must warn
        // that the image is only crash-consistent.
        QVERIFY(fromMountPoint.Output.contains(QStringLiteral("is mounted read-write")));
        QVERIFY(fromMountPoint.Output.contains(QStringLiteral("crash-consistent only")));
        // Recovering onto the block device that is mounted must be refused.
        const TToolRun refused = Recover(target, IdOf(fromDevice), device, device);
        QCOMPARE(refused.Exit, 1);
        QVERIFY2(refused.Output.contains(QStringLiteral("is mounted at")), qPrintable(refused.Output));
        // The image file under a mounted loop device is refused as well.
        const TToolRun refusedFile = Recover(target, IdOf(fromDevice), device, volume);
        QCOMPARE(refusedFile.Exit, 1);
        QVERIFY2(refusedFile.Output.contains(QStringLiteral("is mounted at")), qPrintable(refusedFile.Output));
    }
};

// The tests need no GUI. The moc include is required because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_GUILESS_MAIN(tst_ImageTool)
#include "tst_ImageTool.moc"
