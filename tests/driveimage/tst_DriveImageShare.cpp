// Drive images on a network share, against a private smbd on loopback: the image tool's store on
// the share (versions, deduplication, recovery, keep-versions, the store's lock, the path forms),
// drive image jobs with a login (the password only on the tool's standard input), a wrong
// password, and a round trip through vaultora-cli.

#include "../storage/TSmbServer.h"
#include "TImageFixture.h"

#include "core/settings/TAppGlobals.h"
#include "jobs/driveimage/ImageStore.h"
#include "jobs/driveimage/TJob_DriveImage.h"

#include <QDirIterator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Merges stdout and stderr into one output. It writes the input and then closes standard input, so
// a tool reading a password line sees the end of input. If the start takes over 10 s or the run
// over 180 s, it returns the TToolRun as default-constructed. A crash gives exit -2.
TToolRun RunWithInput(const QString& program, const QStringList& args, const QByteArray& input,
                      const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    TToolRun run;
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(180000))
        return run;
    run.Output = QString::fromLocal8Bit(process.readAll());
    run.Exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    return run;
}

// Counts regular files, hidden ones included, in all subfolders. The tests use it to see chunk
// files added and removed.
int CountFilesBelow(const QString& folder) {
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// Reads the number after "New chunks stored: " up to the next space, so "New chunks stored: 12 of
// 40" gives 12. It returns -1 when the mark is absent.
qint64 NewChunks(const QString& output) {
    static const QString mark = u"New chunks stored: "_s;
    const qsizetype at = output.indexOf(mark);
    return at < 0 ? -1 : output.mid(at + mark.size()).section(u' ', 0, 0).toLongLong();
}

// Prepends the shebang and makes the file owner-executable so it can be started as the tool
// program.
bool WriteScript(const QString& path, const QByteArray& body) {
    return WriteBytes(path, "#!/bin/sh\n" + body) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class tst_DriveImageShare : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // A private SMB server on loopback, started in initTestCase and stopped in cleanupTestCase.
    TSmbServer m_server;
    // The reason to skip share tests. It stays empty only when the filesystem tools are present
    // and the server has started.
    QString m_problem;
    bool m_defaultPort = false; // the server answers on 445 too
    // A copy of the process environment taken after initTestCase has set HOME and the runtime
    // folder. Every tool started with it sees those values.
    QProcessEnvironment m_environment;

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // The share's backing folder on local disk. It lets tests check files the tool wrote without
    // going through SMB.
    QString OnDisk(const QString& name) const { return m_server.SharePath(u"share"_s) + u'/' + name; }
    // "-password:-" makes the tool read the password from standard input. PasswordLine supplies
    // that line, ending in a newline.
    QStringList Login() const { return {u"-user:"_s + TSmbServer::User, u"-password:-"_s}; }
    QByteArray PasswordLine() const { return TSmbServer::Password.toUtf8() + '\n'; }

    void RequireServer() {
        if (!m_problem.isEmpty())
            QSKIP(qPrintable(m_problem));
    }

    // A folder on the share, owned by the share's user; its URL.
    QString ShareFolder(const QString& name) {
        // Made on local disk and handed to the share's user so the server, acting as that user,
        // can write into it. The (void)! discards chown's result. The returned path is the smb URL
        // of the same folder.
        const QString disk = OnDisk(name);
        QDir().mkpath(disk);
        if (const passwd* user = ::getpwnam(TSmbServer::User.toUtf8().constData()))
            (void)!::chown(QFile::encodeName(disk).constData(), user->pw_uid, user->pw_gid);
        return m_server.Url(u"share"_s) + u'/' + name;
    }

    TToolRun Tool(const QStringList& args, const QByteArray& input = {}) const {
        return RunWithInput(ImageToolPath(), args, input, m_environment);
    }
    // The target is wrapped in double quotes inside the argument. Since QProcess starts the tool
    // without a shell, the quotes reach the tool as literal characters.
    TToolRun Backup(const QString& target, const QString& volume) const {
        return Tool(QStringList{u"start"_s, u"backup"_s, u"-backupTarget:\""_s + target + u'"'} + Login() +
                        QStringList{u"-include:"_s + volume, u"-allCritical"_s, u"-quiet"_s},
                    PasswordLine());
    }
    // Strips the same 20-character "Version identifier: " prefix that the local test uses, leaving
    // only the id.
    QStringList Versions(const QString& target) const {
        const TToolRun run =
            Tool(QStringList{u"get"_s, u"versions"_s, u"-backupTarget:"_s + target} + Login(), PasswordLine());
        QStringList ids;
        for (const QString& line : run.Output.split(u'\n'))
            if (line.startsWith(u"Version identifier: "_s))
                ids.append(line.mid(20));
        return ids;
    }
    TToolRun Recover(const QString& target, const QString& id, const QString& volume, const QString& output) const {
        return Tool(QStringList{u"start"_s, u"recovery"_s, u"-version:"_s + id, u"-backupTarget:"_s + target} +
                        Login() + QStringList{u"-itemSource:"_s + volume, u"-recoveryTarget:"_s + output, u"-quiet"_s},
                    PasswordLine());
    }
    TToolRun KeepVersions(const QString& target, int keep) const {
        return Tool(QStringList{u"delete"_s, u"backup"_s, u"-backupTarget:"_s + target} + Login() +
                        QStringList{u"-keepversions:%1"_s.arg(keep), u"-quiet"_s},
                    PasswordLine());
    }

    // The job's network path is the smb URL from ShareFolder. The password is kept in the job's
    // settings, and the tests check that it never reaches the tool's command line or the job log.
    std::unique_ptr<TJob_DriveImage> NewJob(const QString& volume, const QString& folder, const QString& password) {
        auto job = std::make_unique<TJob_DriveImage>(u"Daily"_s);
        job->Settings.SourceDrivesList = {volume};
        job->DestinationSettings.DestinationType = dtNetwork;
        job->DestinationSettings.Network.UNCPath = folder;
        job->DestinationSettings.Network.Username = TSmbServer::User;
        job->DestinationSettings.Network.Password = password;
        job->ToolProgram = ImageToolPath();
        return job;
    }
    static QString Log(const TJob& job) { return job.LastJobResult.Log.join(u'\n'); }
    static void Run(TJob_DriveImage& job) {
        job.Backup();
        job.WaitForWorker();
    }

private Q_SLOTS:
    // Creates the home and runtime folders before pointing the environment at them. m_environment
    // is captured only after these changes. Missing filesystem tools stop setup before the server
    // is started.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(Path(u"home"_s));
        QDir().mkpath(Path(u"runtime"_s));
        // The client library reads the user's ~/.smb; the tool's lock lives in the runtime folder.
        qputenv("HOME", QFile::encodeName(Path(u"home"_s)));
        qputenv("VAULTORA_IMAGETOOL_RUNTIME_DIR", QFile::encodeName(Path(u"runtime"_s)));
        qputenv("VAULTORA_TEST_NO_SYNC", "1");
        qunsetenv("VAULTORA_TEST_PAUSE_AT");
        qunsetenv("VAULTORA_TEST_CRASH_AT");
        m_environment = QProcessEnvironment::systemEnvironment();
        const QString missing = MissingFilesystemTools();
        if (!missing.isEmpty()) {
            m_problem = u"needs e2fsprogs (missing: %1)"_s.arg(missing);
            return;
        }
        // Paths without a port go to 445: when it is free here, the server answers there too.
        QTcpServer probe;
        // Only root can bind port 445 here. The probe checks that the port is free and is closed
        // before the server takes it.
        m_defaultPort = ::geteuid() == 0 && probe.listen(QHostAddress::LocalHost, 445);
        probe.close();
        if (m_defaultPort)
            m_server.AlsoListenOn(445);
        // A non-empty result from Start becomes the reason every share test is skipped.
        m_problem = m_server.Start();
    }

    // Resets the global options before each test. Zero retries and zero wait make an unreachable
    // share fail at once.
    void init() {
        TAppGlobals& app = App();
        app.ApplicationDirectory = Path(u"data"_s);
        QDir().mkpath(app.ApplicationDirectory);
        app.Options = TOptions();
        app.Options.General.PathForTempFiles = Path(u"temp"_s);
        app.Options.Logging.PathForLogFiles = Path(u"logs"_s);
        app.Options.Processing.IfDestinationNotAvailable_Retry_Times = 0;
        app.Options.Processing.IfDestinationNotAvailable_Wait_Sec = 0;
        app.IsQuitting = false;
    }

    // The parameters a job gives the tool for each kind of target; the password is never one.
    void commandLines_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QByteArray>("input");
        // A local drive: the target is unquoted, there is no login and nothing goes to standard
        // input.
        QTest::newRow("drive") << int(dtLocalOrExternalDrive) << QString()
                               << u"-backupTarget:T -include:/dev/sda1,/home -allCritical -quiet"_s
                               << u"-backuptarget:T -keepversions:3 -quiet"_s
                               << u"-backuptarget:T -keepversions:0 -quiet"_s << QByteArray();
        // A user of only spaces counts as a guest. The target is quoted, but no -user or -password
        // is added and no input is written.
        QTest::newRow("share, guest") << int(dtNetwork) << u"  "_s
                                      << u"-backupTarget:\"T\" -include:/dev/sda1,/home -allCritical -quiet"_s
                                      << u"-backuptarget:\"T\" -keepversions:3 -quiet"_s
                                      << u"-backuptarget:\"T\" -keepversions:0 -quiet"_s << QByteArray();
        // With a user, the login follows the target in all three commands. These commands spell
        // "-backupTarget" even for keep and remove. The input is the password followed by a
        // newline.
        QTest::newRow("share, user")
            << int(dtNetwork) << u"WORK\\ann"_s
            << u"-backupTarget:\"T\" -user:WORK\\ann -password:- -include:/dev/sda1,/home -allCritical -quiet"_s
            << u"-backupTarget:\"T\" -user:WORK\\ann -password:- -keepversions:3 -quiet"_s
            << u"-backupTarget:\"T\" -user:WORK\\ann -password:- -keepversions:0 -quiet"_s
            << QByteArray("s3cret pass\n");
    }

    // ToolInput is the byte string the job writes to the tool's standard input. TargetParameters
    // is checked to confirm that the password never appears on the command line.
    void commandLines() {
        QFETCH(int, type);
        QFETCH(QString, user);
        QFETCH(QString, backup);
        QFETCH(QString, keep);
        QFETCH(QString, remove);
        QFETCH(QByteArray, input);
        TJob_DriveImage job(u"Daily"_s);
        job.Settings.SourceDrivesList = {u"/dev/sda1"_s, u"/home"_s};
        job.DestinationSettings.DestinationType = TDestinationType(type);
        job.DestinationSettings.Network.Username = user;
        job.DestinationSettings.Network.Password = u"s3cret pass"_s;
        QCOMPARE(job.BackupParameters(u"T"_s).join(u' '), backup);
        QCOMPARE(job.KeepVersionsParameters(u"T"_s).join(u' '), keep);
        QCOMPARE(job.RemoveParameters(u"T"_s).join(u' '), remove);
        QCOMPARE(job.ToolInput(), input);
        QVERIFY(!job.TargetParameters(u"T"_s).join(u' ').contains(u"s3cret"_s));
    }

    // Every form of a share path names the same store.
    void storeRootOfEachPathForm_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("root");
        QTest::newRow("backslashes") << u"\\\\nas\\backup\\Images\\Daily"_s
                                     << u"smb://nas/backup/Images/Daily/VaultoraImages"_s;
        QTest::newRow("slashes") << u"//nas/backup/Images/Daily/"_s
                                 << u"smb://nas/backup/Images/Daily/VaultoraImages"_s;
        QTest::newRow("url with port") << u"smb://nas:4455/backup/Daily"_s
                                       << u"smb://nas:4455/backup/Daily/VaultoraImages"_s;
        QTest::newRow("share root") << u"//nas/backup"_s << u"smb://nas/backup/VaultoraImages"_s;
        QTest::newRow("local") << u"/mnt/usb/Daily/"_s << u"/mnt/usb/Daily/VaultoraImages"_s;
    }

    void storeRootOfEachPathForm() {
        QFETCH(QString, target);
        QFETCH(QString, root);
        const TImageStore store(target, ImageFilesFor(target, QString(), QString()));
        QCOMPARE(store.Root(), root);
    }

    // Two backups of a changing volume share one chunk store on the share. Each version is
    // recovered and compared with its own byte state, then pruning and emptying are checked.
    void toolKeepsVersionsOnTheShare() {
        RequireServer();
        const QString target = ShareFolder(u"tool"_s);
        const QString volume = Path(u"tool.img"_s);
        QVERIFY(MakeVolume(volume, m_dir.path(), 16, 301));
        const QByteArray first = ReadBytes(volume);
        const TToolRun one = Backup(target, volume);
        QVERIFY2(one.Exit == 0, qPrintable(one.Output));
        // The tool echoes no part of the password from its input.
        QVERIFY(!one.Output.contains(TSmbServer::Password));
        const QString chunks = OnDisk(u"tool/VaultoraImages/chunks"_s);
        const int chunksAfterOne = CountFilesBelow(chunks);
        QVERIFY(chunksAfterOne > 0);

        QVERIFY(PutFileIntoVolume(volume, u"n.bin"_s, RandomBytes(600000, 302), m_dir.path()));
        const QByteArray second = ReadBytes(volume);
        const TToolRun two = Backup(target, volume);
        QVERIFY2(two.Exit == 0, qPrintable(two.Output));
        // Only the changed chunks travel again.
        QVERIFY2(NewChunks(two.Output) > 0 && NewChunks(two.Output) < NewChunks(one.Output), qPrintable(two.Output));

        // Versions are listed oldest first: the loop below recovers ids.at(0) to the first state
        // and ids.at(1) to the second.
        const QStringList ids = Versions(target);
        QCOMPARE(ids.size(), 2);
        const QList<QByteArray> states{first, second};
        for (int i = 0; i < 2; ++i) {
            const QString output = Path(u"tool-out-%1.img"_s.arg(i));
            const TToolRun recovered = Recover(target, ids.at(i), volume, output);
            QVERIFY2(recovered.Exit == 0, qPrintable(recovered.Output));
            QVERIFY(ReadBytes(output) == states.at(i));
        }

        // Keeping one version keeps the newest, ids.at(1). It deletes the chunk files that only
        // the older version used, so the count drops while the kept version still recovers fully.
        const int chunksBeforePruning = CountFilesBelow(chunks);
        const TToolRun pruned = KeepVersions(target, 1);
        QVERIFY2(pruned.Exit == 0, qPrintable(pruned.Output));
        QCOMPARE(Versions(target), QStringList{ids.at(1)});
        QVERIFY(CountFilesBelow(chunks) < chunksBeforePruning);
        const TToolRun kept = Recover(target, ids.at(1), volume, Path(u"tool-kept.img"_s));
        QVERIFY2(kept.Exit == 0, qPrintable(kept.Output));
        QVERIFY(ReadBytes(Path(u"tool-kept.img"_s)) == second);
        // Nothing is left of a store that keeps no version, its lock file included.
        const TToolRun emptied = KeepVersions(target, 0);
        QVERIFY2(emptied.Exit == 0, qPrintable(emptied.Output));
        QVERIFY(!QFileInfo::exists(OnDisk(u"tool/VaultoraImages"_s)));
        QVERIFY(QFileInfo(OnDisk(u"tool"_s)).isDir());
    }

    // Columns: the folder under the share, the login arguments, the standard input, the expected
    // exit code and a text the output must contain.
    void toolRefusals_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("login");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("says");
        const QStringList login{u"-user:"_s + TSmbServer::User, u"-password:-"_s};
        QTest::newRow("wrong password") << u"refused"_s << login << QByteArray("wrong\n") << 1
                                        << u"ERROR - Unable to connect to the backup target"_s;
        // A password given on the command line is refused outright with exit code 64.
        QTest::newRow("password on the command line")
            << u"refused"_s << QStringList{u"-user:"_s + TSmbServer::User, u"-password:"_s + TSmbServer::Password}
            << QByteArray() << 64 << u"A password is read from standard input only"_s;
        QTest::newRow("no password for the user")
            << u"refused"_s << QStringList{u"-user:"_s + TSmbServer::User} << QByteArray() << 1
            << u"ERROR - Unable to connect to the backup target"_s;
        // The tool does not create a missing folder. It exits 1 and reports that the folder was
        // not found.
        QTest::newRow("missing folder") << u"missing/sub"_s << login << PasswordLine() << 1 << u"was not found"_s;
    }

    void toolRefusals() {
        RequireServer();
        QFETCH(QString, folder);
        QFETCH(QStringList, login);
        QFETCH(QByteArray, input);
        QFETCH(int, exit);
        QFETCH(QString, says);
        // Every row uses the same existing folder, and the volume is built once and reused by
        // later rows. After every refusal, no store has been created in that folder.
        ShareFolder(u"refused"_s);
        const QString volume = Path(u"refused.img"_s);
        if (!QFileInfo::exists(volume))
            QVERIFY(MakeVolume(volume, m_dir.path(), 16, 311));
        const QString target = m_server.Url(u"share"_s) + u'/' + folder;
        const TToolRun run = Tool(QStringList{u"start"_s, u"backup"_s, u"-backupTarget:"_s + target} + login +
                                      QStringList{u"-include:"_s + volume, u"-quiet"_s},
                                  input);
        QCOMPARE(run.Exit, exit);
        QVERIFY2(run.Output.contains(says), qPrintable(run.Output));
        QVERIFY(!run.Output.contains(TSmbServer::Password));
        QVERIFY(!QFileInfo::exists(OnDisk(u"refused/VaultoraImages"_s)));
    }

    // "\\server\share\folder", "//server/share/folder" and "smb://server[:port]/share/folder" reach
    // the same store.
    void eachPathFormReachesTheStore_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("defaultPort");
        // The "%1" is filled with the server's port. The other forms carry no port, so they can
        // reach the server only on 445.
        QTest::newRow("url with port") << u"smb://127.0.0.1:%1/share/forms"_s << false;
        QTest::newRow("slashes") << u"//127.0.0.1/share/forms"_s << true;
        QTest::newRow("backslashes") << u"\\\\127.0.0.1\\share\\forms"_s << true;
    }

    void eachPathFormReachesTheStore() {
        RequireServer();
        QFETCH(QString, form);
        QFETCH(bool, defaultPort);
        if (defaultPort && !m_defaultPort)
            QSKIP("port 445 is taken here (or not root): paths without a port cannot reach the test server");
        // All rows share one folder and volume, so each row counts the versions before its backup
        // and expects exactly one more. Listing through the tested form must return the same ids
        // as the canonical URL.
        const QString target = form.contains(u"%1"_s) ? form.arg(m_server.Port()) : form;
        const QString canonical = ShareFolder(u"forms"_s);
        const QString volume = Path(u"forms.img"_s);
        if (!QFileInfo::exists(volume))
            QVERIFY(MakeVolume(volume, m_dir.path(), 16, 321));
        const qsizetype before = Versions(canonical).size();
        const TToolRun run = Backup(target, volume);
        QVERIFY2(run.Exit == 0, qPrintable(run.Output));
        const QStringList ids = Versions(canonical);
        QCOMPARE(ids.size(), before + 1);
        QCOMPARE(Versions(target), ids);
    }

    // The store's lock on the share keeps out an operation that the tool's own lock (of one user
    // on one computer) does not see.
    void storeLockKeepsASecondOperationOut() {
        RequireServer();
        const QString target = ShareFolder(u"locked"_s);
        const QString volume = Path(u"locked.img"_s);
        QVERIFY(MakeVolume(volume, m_dir.path(), 16, 331));
        // The first tool pauses at its backup batch while it holds the store's lock on the share.
        QProcessEnvironment paused = m_environment;
        paused.insert(u"VAULTORA_TEST_PAUSE_AT"_s, u"backup-batch"_s);
        QProcess first;
        first.setProcessEnvironment(paused);
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(ImageToolPath(), QStringList{u"start"_s, u"backup"_s, u"-backupTarget:"_s + target} + Login() +
                                         QStringList{u"-include:"_s + volume, u"-quiet"_s});
        QVERIFY(first.waitForStarted());
        first.write(PasswordLine());
        first.closeWriteChannel();
        QByteArray firstOutput;
        // readAll returns only new data, so the output is accumulated until the pause marker
        // appears.
        QTRY_VERIFY_WITH_TIMEOUT((firstOutput += first.readAll()).contains("test pause: backup-batch"), 60000);

        // A separate runtime folder keeps the second tool from seeing the first one's local lock.
        // Only the lock in the store on the share can then refuse it, with exit 1.
        QDir().mkpath(Path(u"other-runtime"_s));
        QProcessEnvironment other = m_environment;
        other.insert(u"VAULTORA_IMAGETOOL_RUNTIME_DIR"_s, Path(u"other-runtime"_s));
        const TToolRun second = RunWithInput(ImageToolPath(),
                                             QStringList{u"start"_s, u"backup"_s, u"-backupTarget:"_s + target} +
                                                 Login() + QStringList{u"-include:"_s + volume, u"-quiet"_s},
                                             PasswordLine(), other);
        QCOMPARE(second.Exit, 1);
        QVERIFY2(second.Output.contains(u"Another backup or recovery operation is in progress."_s),
                 qPrintable(second.Output));

        // Sent with the default runtime folder, the same one the first tool uses. The stopped
        // backup exits with code 2.
        const TToolRun stop = Tool({u"stop"_s, u"job"_s, u"-quiet"_s});
        QVERIFY2(stop.Exit == 0, qPrintable(stop.Output));
        QVERIFY(first.waitForFinished(60000));
        firstOutput += first.readAll();
        QVERIFY2(first.exitCode() == 2, firstOutput.constData());
        // Once the first has ended, the store is free again.
        const TToolRun third = Backup(target, volume);
        QVERIFY2(third.Exit == 0, qPrintable(third.Output));
        // The stopped backup left no version, so the third backup makes the only one.
        QCOMPARE(Versions(target).size(), 1);
    }

    // The job writes Daily.vlj next to the Daily image folder on the share. With keep 1, the
    // second run leaves one version, which records the backed-up volume and recovers to the second
    // state. Remove then deletes both the job file and the folder.
    void jobRunsPrunesRecoversAndRemovesOnTheShare() {
        RequireServer();
        const QString volume = Path(u"job.img"_s);
        QVERIFY(MakeVolume(volume, m_dir.path(), 16, 341));
        auto job = NewJob(volume, ShareFolder(u"jobs"_s), TSmbServer::Password);
        job->Settings.AutocleanOldBackups = true;
        job->Settings.NumberOfBackupVersionsToKeep = u"1"_s;
        Run(*job);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0 && !job->LastJobResult.Cancelled, qPrintable(Log(*job)));
        QVERIFY(Log(*job).contains(u"The backup operation successfully completed."_s));
        QVERIFY(QFileInfo::exists(OnDisk(u"jobs/Daily.vlj"_s)));
        QVERIFY(QFileInfo(OnDisk(u"jobs/Daily/VaultoraImages"_s)).isDir());

        QVERIFY(PutFileIntoVolume(volume, u"n.bin"_s, RandomBytes(50000, 342), m_dir.path()));
        const QByteArray second = ReadBytes(volume);
        Run(*job);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0 && !job->LastJobResult.Cancelled, qPrintable(Log(*job)));
        QVERIFY(!Log(*job).contains(TSmbServer::Password));
        QList<TImageVersion> versions;
        QString error;
        QVERIFY2(job->ReadImageVersions(versions, error), qPrintable(error));
        QCOMPARE(versions.size(), 1); // pruned to one
        QCOMPARE(versions.first().Volumes, QStringList{volume});

        const QString output = Path(u"job-out.img"_s);
        QVERIFY2(job->RecoverVolume(versions.first().Id, volume, output), qPrintable(Log(*job)));
        QVERIFY(ReadBytes(output) == second);

        QVERIFY(job->Remove());
        QVERIFY(!QFileInfo::exists(OnDisk(u"jobs/Daily.vlj"_s)));
        QVERIFY(!QFileInfo::exists(OnDisk(u"jobs/Daily"_s)));
    }

    // A wrong password cancels the run with errors and logs "Access denied". The wrong password
    // text never appears in the log, no "is finished." line is written and no image folder is
    // created. Reading versions fails the same way.
    void wrongPasswordIsAnErrorInTheJobLog() {
        RequireServer();
        const QString volume = Path(u"wrong.img"_s);
        QVERIFY(MakeVolume(volume, m_dir.path(), 16, 351));
        const QString wrong = u"not the password"_s;
        auto job = NewJob(volume, ShareFolder(u"wrong"_s), wrong);
        Run(*job);
        QVERIFY(job->LastJobResult.Cancelled);
        QVERIFY(job->LastJobResult.ErrorsCount > 0);
        QVERIFY2(Log(*job).contains(u"ERROR: Access denied:"_s), qPrintable(Log(*job)));
        QVERIFY(!Log(*job).contains(wrong));
        QVERIFY(!Log(*job).contains(u"is finished."_s));
        QVERIFY(!QFileInfo::exists(OnDisk(u"wrong/Daily"_s)));
        QList<TImageVersion> versions;
        QString error;
        QVERIFY(!job->ReadImageVersions(versions, error));
        QVERIFY2(error.contains(u"Access denied"_s), qPrintable(error));
    }

    // Every call of the tool by a job: the password is on its standard input, never in its
    // command line or environment, as /proc shows them to every user.
    void passwordReachesTheToolOnlyOnItsInput() {
        RequireServer();
        const QString calls = Path(u"calls"_s);
        QDir(calls).removeRecursively();
        QVERIFY(QDir().mkpath(calls));
        const QString tool = Path(u"recording-tool.sh"_s);
        // Each call records into a folder named by its process id. The script stores the command
        // line and environment from /proc, with NUL separators turned into newlines, and then its
        // standard input. For "get versions" it prints one version, so ReadImageVersions finds
        // exactly one.
        QVERIFY(WriteScript(tool, "d='" + QFile::encodeName(calls) +
                                      "'/$$\n"
                                      "mkdir \"$d\"\n"
                                      "tr '\\0' '\\n' < /proc/$$/cmdline > \"$d/cmdline\"\n"
                                      "tr '\\0' '\\n' < /proc/$$/environ > \"$d/environ\"\n"
                                      "cat > \"$d/stdin\"\n"
                                      "if [ \"$1 $2\" = 'get versions' ]; then\n"
                                      "  echo 'Version identifier: 20260101-000000'; echo 'Can recover: /v'\n"
                                      "fi\n"));
        auto job = NewJob(u"/v"_s, ShareFolder(u"recorded"_s), TSmbServer::Password);
        job->ToolProgram = tool;
        job->Settings.AutocleanOldBackups = true;
        job->Settings.NumberOfBackupVersionsToKeep = u"2"_s;
        Run(*job); // start backup, delete backup
        QVERIFY2(job->LastJobResult.ErrorsCount == 0, qPrintable(Log(*job)));
        QList<TImageVersion> versions;
        QString error;
        QVERIFY2(job->ReadImageVersions(versions, error), qPrintable(error));
        // Succeeds because the script exits 0 for every verb.
        QVERIFY(job->RecoverVolume(u"20260101-000000"_s, u"/v"_s, Path(u"recorded.img"_s)));
        QVERIFY(job->Remove());

        const QStringList runs = QDir(calls).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Five calls: the backup, its prune with keep 2, the version listing, the recovery, and
        // the "delete backup" sent by Remove.
        QCOMPARE(runs.size(), 5);
        QStringList verbs;
        for (const QString& run : runs) {
            const QString cmdline = QString::fromUtf8(ReadBytes(calls + u'/' + run + u"/cmdline"_s));
            const QString environment = QString::fromUtf8(ReadBytes(calls + u'/' + run + u"/environ"_s));
            verbs.append(cmdline.section(u'\n', 2, 3).replace(u'\n', u' '));
            QVERIFY2(!cmdline.contains(TSmbServer::Password), qPrintable(cmdline));
            QVERIFY(!environment.contains(TSmbServer::Password));
            // Arguments sit on separate lines, so this match shows -user and "-password:-" passed
            // as two adjacent arguments.
            QVERIFY2(cmdline.contains(u"\n-user:"_s + TSmbServer::User + u"\n-password:-\n"_s), qPrintable(cmdline));
            QVERIFY2(cmdline.contains(u"-backupTarget:\""_s + m_server.Url(u"share"_s) + u"/recorded/Daily\"\n"_s),
                     qPrintable(cmdline));
            QCOMPARE(ReadBytes(calls + u'/' + run + u"/stdin"_s), PasswordLine());
        }
        // Folder names are process ids, whose order need not follow the order of the calls, so the
        // verbs are compared after sorting.
        verbs.sort();
        QCOMPARE(verbs, (QStringList{u"delete backup"_s, u"delete backup"_s, u"get versions"_s, u"start backup"_s,
                                     u"start recovery"_s}));
    }

    // The command-line client runs with its own data folder inside the temporary directory. The
    // share password reaches it only through a file.
    void cliRoundTrip() {
        RequireServer();
        const QString volume = Path(u"cli.img"_s);
        QVERIFY(MakeVolume(volume, m_dir.path(), 16, 361));
        QVERIFY(WriteBytes(Path(u"share-password"_s), PasswordLine()));
        const auto cli = [this](const QStringList& args) {
            return RunProgram(QStringLiteral(VAULTORA_BINARY_DIR "/bin/vaultora-cli"),
                              QStringList{u"--data-dir"_s, Path(u"cli-data"_s)} + args, m_environment);
        };
        const QString folder = ShareFolder(u"cli"_s);
        // A login belongs to a share.
        QCOMPARE(cli({u"new"_s, u"Img"_s, u"--image"_s, volume, u"--to"_s, m_dir.path(), u"--user"_s, u"x"_s}).Exit,
                 64);
        const TToolRun created =
            cli({u"new"_s, u"Img"_s, u"--image"_s, volume, u"--to"_s, folder, u"--user"_s, TSmbServer::User,
                 u"--share-password-file"_s, Path(u"share-password"_s), u"--keep-versions"_s, u"2"_s});
        QVERIFY2(created.Exit == 0, qPrintable(created.Output));
        const TToolRun backup = cli({u"backup"_s, u"Img"_s});
        QVERIFY2(backup.Exit == 0, qPrintable(backup.Output));
        QVERIFY(!backup.Output.contains(TSmbServer::Password));
        const TToolRun points = cli({u"points"_s, u"Img"_s});
        QVERIFY2(points.Exit == 0, qPrintable(points.Output));
        // One version (the sanitizer's report may follow on the same channel).
        const QStringList listed = points.Output.split(u'\n').filter(u"\t"_s);
        QCOMPARE(listed.size(), 1);
        // The text after the first tab of a listed line is the volume that the version can
        // recover.
        QCOMPARE(listed.first().section(u'\t', 1), volume);
        const QString output = Path(u"cli-out.img"_s);
        const TToolRun restore = cli({u"restore"_s, u"Img"_s, u"--to"_s, output});
        QVERIFY2(restore.Exit == 0, qPrintable(restore.Output));
        QCOMPARE(Sha256OfFile(output), Sha256OfFile(volume));
        // "--with-backup" removes both the job's image folder and its job file from the share.
        const TToolRun removed = cli({u"remove"_s, u"Img"_s, u"--with-backup"_s});
        QVERIFY2(removed.Exit == 0, qPrintable(removed.Output));
        QVERIFY(!QFileInfo::exists(OnDisk(u"cli/Img"_s)));
        QVERIFY(!QFileInfo::exists(OnDisk(u"cli/Img.vlj"_s)));
    }

    // Stops the server that initTestCase started.
    void cleanupTestCase() { m_server.Stop(); }
};

QTEST_GUILESS_MAIN(tst_DriveImageShare)
#include "tst_DriveImageShare.moc"
