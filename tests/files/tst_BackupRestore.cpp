// Files-and-folders backups and restores end to end, on real folders, through the job's public
// operations: chains of restore points restored against snapshots of the source, every storage
// mode, retention, mirrors, interrupted runs, filters, pause, cancel and failing destinations.

#include "tests/files/THookedBranch.h"
#include "tests/storage/TFakeSleeper.h"

#include "core/base/AtomicFile.h"
#include "core/settings/TAppGlobals.h"
#include "jobs/files/ListFiles.h"
#include "jobs/files/TJob_FilesAndFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// What a tree holds, as a restore must give it back: per relative path the kind, content (or
// link target), last-write time in milliseconds and permission bits.
struct TItem {
    char Kind = 'f';
    QByteArray Data;
    qint64 MTimeMs = 0;
    int Mode = 0;
    bool operator==(const TItem&) const = default;
};
using TSnapshot = std::map<QString, TItem>;

// Keys each entry by its path relative to root, so trees at different roots compare equal when
// their contents match. lstat records a link as itself rather than what it points to. An entry
// that vanishes between listing and lstat is skipped rather than failing the walk.
TSnapshot Snapshot(const QString& root) {
    TSnapshot snapshot;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The +1 drops the separator: with root /t/src, the path /t/src/dir/a.txt becomes
        // dir/a.txt.
        const QString rel = path.mid(root.size() + 1);
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        TItem item;
        // 07777 keeps the set-user-ID, set-group-ID and sticky bits along with rwx, so special
        // bits take part in comparisons.
        item.Mode = int(st.st_mode & 07777);
        if (S_ISDIR(st.st_mode)) {
            item.Kind = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            item.Kind = 'l';
            char target[4096];
            // readlink does not end its result with a NUL and returns -1 on failure. Clamping at 0
            // turns a failure into an empty target instead of a negative length.
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            item.Data = QByteArray(target, int(std::max<ssize_t>(length, 0)));
            // A link's own mode bits are not compared.
            item.Mode = 0;
        } else {
            QFile file(path);
            // An unreadable file gets marker content instead of being left out, so it still shows
            // up in a comparison.
            item.Data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
            // Milliseconds only. A file Write stamped at second S with 456000000 ns reads as
            // S*1000+456. Folders and links keep 0 here, so their times never count in a
            // comparison.
            item.MTimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        }
        snapshot[rel] = item;
    }
    return snapshot;
}

// Builds the failure text for a snapshot mismatch. There is one line per path missing from actual,
// per differing path (mtimes, and modes in octal), and per path only actual has. Kind or content
// differences show as "differs" with possibly equal numbers.
QString Describe(const TSnapshot& expected, const TSnapshot& actual) {
    QStringList lines;
    for (const auto& [path, item] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end())
            lines << u"missing: "_s + path;
        else if (!(found->second == item))
            lines << u"differs: "_s + path + u" (mtime "_s + QString::number(item.MTimeMs) + u" vs "_s +
                         QString::number(found->second.MTimeMs) + u", mode "_s + QString::number(item.Mode, 8) +
                         u" vs "_s + QString::number(found->second.Mode, 8) + u")"_s;
    }
    for (const auto& [path, item] : actual)
        if (!expected.count(path))
            lines << u"extra: "_s + path;
    return lines.join(u'\n');
}

// Removing the old file first means an existing link at the path is replaced rather than written
// through. chmod after closing sets the bits exactly, whatever the umask made at creation.
void Write(const QString& path, const QByteArray& data, qint64 mtimeSeconds = 0, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(data);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
    // Zero leaves the time the write itself gave.
    if (mtimeSeconds) {
        // times[0] is the access time and times[1] the modification time. A later Snapshot reads
        // the mtime as mtimeSeconds*1000+456 ms.
        const struct timespec times[2] = {{time_t(mtimeSeconds), 123000000}, {time_t(mtimeSeconds), 456000000}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    }
}

// Holds what a TItem leaves out: the full-nanosecond mtime and the numeric owner and group.
struct TStatus {
    int Mode = -1; // permission bits, -1 when missing
    qint64 MTimeNs = 0;
    uint Owner = 0;
    uint Group = 0;
};

// A failing lstat returns the defaults, so Mode -1 marks a path that does not exist.
TStatus StatusOf(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // Example: 1400000001 s and 999999999 ns give 1400000001999999999.
    return {int(st.st_mode & 07777), qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_uid,
            st.st_gid};
}

// Access and modification time get the same value. AT_SYMLINK_NOFOLLOW sets a link's own time, not
// its target's.
void SetMTime(const QString& path, qint64 seconds, long nanoseconds) {
    const struct timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

// Uses the program's own list loader, so a test sees entries exactly as the job parses them.
QStringList ReadList(const QString& path) {
    QStringList lines;
    LoadListFile(path, lines);
    return lines;
}

// The storage modes a job can write, with the password a restore needs.
struct TMode {
    // With PerFile false, compression puts the whole point into one archive.
    bool Zip = false;
    // One archive per item; has an effect only together with Zip.
    bool PerFile = false;
    int Encryption = -1; // -1 none, else the method position
};

} // namespace

// Every test runs on a fresh temporary root with src and dest folders made by init. Jobs from
// NewJob share this fixture's sleeper, clock, hooks and link flag. A test steers a running job by
// assigning m_onUpload, m_onCreateFolder, m_holdsLinks or m_sleeper.OnSleep.
class TestBackupRestore : public QObject {
    Q_OBJECT

private:
    // Recreated in init, so each test's files disappear with the previous QTemporaryDir.
    std::unique_ptr<QTemporaryDir> m_root;
    // Receives every sleep of the jobs. OnSleep lets a test act on each sleep, and
    // TotalMilliseconds sums them.
    TFakeSleeper m_sleeper;
    TFakeClock m_runClock; // the runs' time, moved on only by their sleeps
    // Read by every THookedBranch through a pointer, so a lambda assigned mid-test changes what
    // the next upload does.
    THookedBranch::THook m_onUpload;
    THookedBranch::THook m_onCreateFolder;
    bool m_holdsLinks = true;       // whether the destination keeps symbolic links
    // Touch pre-increments this, so the first touched file gets 1700000001 and each later change a
    // later second.
    qint64 m_clock = 1'700'000'000; // mtimes the tests give files, one step per change

    QString Src() const { return m_root->filePath(u"src"_s); }
    QString Dest() const { return m_root->filePath(u"dest"_s); }
    // Restore targets sit beside src and dest, for example out-inc1 for Out("inc1").
    QString Out(const QString& name) const { return m_root->filePath(u"out-"_s + name); }

    std::unique_ptr<TJob_FilesAndFolders> NewJob(const QString& name, TBackupType type, const TMode& mode = {}) {
        auto job = std::make_unique<TJob_FilesAndFolders>(name);
        job->Settings.Sources.List = {Src() + u"/*"_s};
        job->SetBackupType(type);
        job->DestinationSettings.LocalOrExternalDrive.Disk = Dest();
        job->DestinationSettings.LocalOrExternalDrive.Subfolder = u"/"_s;
        job->Settings.Compression.Enabled = mode.Zip;
        job->Settings.Compression.CreateIndividualZipForEachItem = mode.PerFile;
        // The password and method are set only for a non-negative Encryption. The value is passed
        // through as given, and the data rows decide what each one selects.
        if (mode.Encryption >= 0) {
            job->Settings.Compression.ProtectWithPassword = true;
            job->Settings.Compression.EncryptionMethod = uint8_t(mode.Encryption);
            // Callers of Restore pass this same literal for encrypted modes.
            job->Settings.Compression.Password = u"pässword"_s;
        }
        job->Sleeper = &m_sleeper;
        job->Clock = &m_runClock;
        // Each branch the job opens is a new THookedBranch bound to this fixture. Because the
        // lambda captures this, the job must not outlive the fixture.
        job->Branches = [this](TJob& owner) {
            return std::make_unique<THookedBranch>(owner, &m_onUpload, &m_onCreateFolder, &m_holdsLinks);
        };
        return job;
    }

    // Backup starts a worker thread and WaitForWorker blocks until it ends. Checking jsNone
    // confirms the job went back to idle, whether the run succeeded, failed or was cancelled.
    void RunBackup(TJob_FilesAndFolders& job) {
        job.Backup();
        job.WaitForWorker();
        QCOMPARE(job.JobStatus.Load(), jsNone);
    }

    // Restores point `index` (-1: the latest) into a fresh folder and returns the restored source.
    TSnapshot Restore(TJob_FilesAndFolders& job, const QString& outName, int index = -1,
                      const QString& password = QString()) {
        const QString out = Out(outName);
        QDir().mkpath(out);
        // A listing failure is only logged. The restore is still started, so the test's own checks
        // see how the job reacts.
        const TRestoreListing listing = job.ReadRestorePoints();
        if (!listing.Ok)
            qWarning() << listing.Error;
        if (index < 0)
            index = listing.Mirror ? -1 : int(listing.Points.size()) - 1;
        job.StartRestore(out, password, index);
        job.WaitForWorker();
        // Only out/src is compared, so user files placed directly in out do not count.
        return Snapshot(out + u"/src"_s);
    }

    // The job's restore points, oldest first, as its stored job file lists them; every one of
    // them must exist as a folder.
    QStringList Points(const QString& jobName) {
        // A separate job object reads the stored job file, leaving the tested job's state
        // untouched.
        TJob_FilesAndFolders reader(jobName);
        TRemoteBackupState state;
        // A missing or unreadable job file gives an empty list, which fails every size check.
        if (!reader.LoadRemoteJobFile(Dest() + u'/' + jobName + u".vlj"_s, false, state))
            return {};
        // Element 0 is the kind marker such as "Incremental)" and the rest are point folder names,
        // oldest first.
        const QStringList points = state.MainBackupList.mid(1);
        // A listed point with no folder turns the result into a single "missing folder" line.
        // Comparisons then fail and show which point was missing.
        for (const QString& point : points)
            if (!QFileInfo(Dest() + u'/' + jobName + u'/' + point).isDir())
                return {u"missing folder: "_s + point};
        return points;
    }

    // Lists every folder under the job's destination folder, sorted by name, whether or not it is
    // a listed point. This catches point folders left behind.
    QStringList Folders(const QString& jobName) const {
        return QDir(Dest() + u'/' + jobName).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A new, later mtime on each call makes the job see the file as changed even when its size
    // stays the same.
    void Touch(const QString& rel, const QByteArray& data) { Write(Src() + u'/' + rel, data, ++m_clock); }

    // The storage modes a metadata round trip is checked in.
    static void StorageModeRows() {
        // These columns are shared by three metadata tests. type is a TBackupType value and the
        // other three feed TMode.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("zip");
        QTest::addColumn<bool>("perFile");
        QTest::addColumn<int>("encryption");
        QTest::newRow("incremental, plain") << int(btIncremental) << false << false << -1;
        QTest::newRow("incremental, one archive") << int(btIncremental) << true << false << -1;
        QTest::newRow("incremental, one archive with password") << int(btIncremental) << true << false << 2;
        QTest::newRow("incremental, archive per file") << int(btIncremental) << true << true << -1;
        QTest::newRow("incremental, archive per file with password") << int(btIncremental) << true << true << 3;
        QTest::newRow("differential, plain") << int(btDifferential) << false << false << -1;
        QTest::newRow("differential, archive per file") << int(btDifferential) << true << true << -1;
    }

private Q_SLOTS:
    // Runs before every test function, once per data row. It resets App()'s global options and the
    // fixture's hooks so nothing carries over from the previous test.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QDir().mkpath(Src());
        QDir().mkpath(Dest());
        TAppGlobals& app = App();
        app.ApplicationDirectory = m_root->filePath(u"data"_s);
        QDir().mkpath(app.ApplicationDirectory);
        app.Options = TOptions();
        app.Options.General.PathForTempFiles = m_root->filePath(u"temp"_s);
        app.Options.Logging.PathForLogFiles = m_root->filePath(u"logs"_s);
        // No retries and no waiting when the destination fails, so a failing upload ends or pauses
        // the run at once. destinationStopsAccepting raises the retry count itself.
        app.Options.Processing.IfDestinationNotAvailable_Retry_Times = 0;
        app.Options.Processing.IfDestinationNotAvailable_Wait_Sec = 0;
        app.EventsLog.Clear();
        // The sleeper is replaced whole, so no OnSleep callback survives from the previous test.
        m_sleeper = TFakeSleeper();
        // Runs in a row wait for a restore-point second of their own: on this clock, not for real.
        m_runClock.Set(QDateTime(QDate(2026, 3, 2), QTime(12, 0, 0)));
        // This must follow the reset above, which would otherwise drop the link to the clock.
        m_sleeper.Clock = &m_runClock;
        m_onUpload = nullptr;
        m_onCreateFolder = nullptr;
        AtomicWriteFaultForTesting = nullptr; // a failed test must not leave the data folder "full"
        m_holdsLinks = true;
    }

    void chainsRestoreEachMoment_data() {
        QTest::addColumn<bool>("zip");
        QTest::addColumn<bool>("perFile");
        QTest::addColumn<int>("encryption");
        QTest::newRow("plain") << false << false << -1;
        QTest::newRow("one archive") << true << false << -1;
        QTest::newRow("one archive, AES-256") << true << false << 2;
        QTest::newRow("archive per file") << true << true << -1;
        QTest::newRow("archive per file, traditional") << true << true << 3;
    }

    // Builds a five-point incremental chain and restores each point from 1 to 4 into its own
    // folder. Each restore is compared with the source as it stood right after that run. A
    // differential chain then checks that its last point rests on the full copy alone.
    void chainsRestoreEachMoment() {
        QFETCH(bool, zip);
        QFETCH(bool, perFile);
        QFETCH(int, encryption);
        const TMode mode{zip, perFile, encryption};
        // Plain modes restore with an empty password.
        const QString password = encryption >= 0 ? u"pässword"_s : QString();

        // Incremental chain F1 I1 I2 F2 I3: a full copy after every two increments.
        auto job = NewJob(u"Chain"_s, btIncremental, mode);
        job->Settings.Backup.PerformFullBackup_EveryCopies = 2;
        Touch(u"keep.txt"_s, "kept all along");
        Touch(u"doomed.txt"_s, "deleted before I1");
        Touch(u"dir/a.txt"_s, "a1");
        // 70000 bytes of one value gives a file far larger than the others.
        Touch(u"dir/Sub/b.bin"_s, QByteArray(70000, 'b'));
        Touch(u"empty"_s, QByteArray());
        // Mode 0600 checks that permission bits travel, not only content.
        Write(Src() + u"/mode600.txt"_s, "private", ++m_clock, 0600);
        QDir().mkpath(Src() + u"/empty dir"_s);
        // An absolute link must come back as a link with the same target text. Snapshot never
        // reads the target's content.
        QVERIFY(QFile::link(u"/etc/hostname"_s, Src() + u"/link"_s));
        // moments[i] is the source as point i saw it. Index 0 is F1 and is not restored below.
        std::vector<TSnapshot> moments;
        RunBackup(*job); // F1
        moments.push_back(Snapshot(Src()));
        QFile::remove(Src() + u"/doomed.txt"_s);
        Touch(u"dir/a.txt"_s, "a2 changed");
        // dir/A.txt beside dir/a.txt: names differing only in case must stay two separate files.
        Touch(u"dir/A.txt"_s, "differs only in case");
        RunBackup(*job); // I1
        moments.push_back(Snapshot(Src()));
        // Removing the folder takes b.bin and Sub with it, and I2 must record both as gone.
        QDir(Src() + u"/dir/Sub"_s).removeRecursively();
        Touch(u"new dir/n.txt"_s, "new");
        RunBackup(*job); // I2
        moments.push_back(Snapshot(Src()));
        Touch(u"keep.txt"_s, "changed before F2");
        RunBackup(*job); // F2
        moments.push_back(Snapshot(Src()));
        Touch(u"dir/a.txt"_s, "a3");
        // Removing a file in I3 checks a deletion recorded after the second full copy.
        QFile::remove(Src() + u"/empty"_s);
        RunBackup(*job); // I3
        moments.push_back(Snapshot(Src()));

        const QStringList points = Points(u"Chain"_s);
        QCOMPARE(points.size(), 5);
        // Point folder names end with their kind in parentheses, so matching the tail "Full)" or
        // "Incremental)" is enough.
        const QStringList kinds{u"Full)"_s, u"Incremental)"_s, u"Incremental)"_s, u"Full)"_s, u"Incremental)"_s};
        for (int i = 0; i < 5; ++i)
            QVERIFY2(points[i].endsWith(kinds[i]), qPrintable(points[i]));
        QCOMPARE(job->LastJobResult.ErrorsCount.Load(), 0);
        for (int index : {1, 2, 3, 4}) {
            const TSnapshot restored = Restore(*job, u"inc"_s + QString::number(index), index, password);
            // On failure the whole restore log is printed.
            QVERIFY2(job->LastJobResult.ErrorsCount == 0 && !job->LastJobResult.Cancelled,
                     qPrintable(job->LastJobResult.Log.join(u'\n')));
            QVERIFY2(restored == moments[size_t(index)], qPrintable(Describe(moments[size_t(index)], restored)));
            if (zip && !perFile) {
                // A local destination's archive is read where it is, not copied to the temporary folder.
                const QStringList& log = job->LastJobResult.Log;
                // In single-archive mode the log must show the archive opened at its place under
                // dest.
                QVERIFY2(!log.filter(u"Opening the archive: "_s + Dest()).isEmpty(), qPrintable(log.join(u'\n')));
                QVERIFY2(log.filter(u"Copying the file:"_s).filter(u"data.zip"_s).isEmpty(),
                         qPrintable(log.join(u'\n')));
            }
        }

        // Differential chain F1 D1 D2: D2 builds on F1 alone.
        QDir(Src()).removeRecursively();
        QDir().mkpath(Src());
        // A second job under a different name, so its points and job file sit apart from the first
        // chain's.
        auto diff = NewJob(u"Diff"_s, btDifferential, mode);
        Touch(u"one.txt"_s, "1");
        Touch(u"two.txt"_s, "2");
        RunBackup(*diff);
        Touch(u"one.txt"_s, "1 changed");
        QFile::remove(Src() + u"/two.txt"_s);
        RunBackup(*diff);
        Touch(u"three/3.txt"_s, "3");
        RunBackup(*diff);
        const TSnapshot now = Snapshot(Src());
        const QStringList diffPoints = Points(u"Diff"_s);
        // In a differential chain the first point is Full and the later ones Differential. In the
        // count checked below, 2 means one.txt changed and three/3.txt new. two.txt's removal does
        // not count there, and counting only since D1 would give 1.
        QVERIFY(diffPoints[1].endsWith(u"Differential)"_s) && diffPoints[2].endsWith(u"Differential)"_s));
        // D2 lists every change since F1, not since D1.
        QCOMPARE(ReadList(Dest() + u"/Diff/"_s + diffPoints[2] + u"/_rf.vll"_s).size(), 2);
        // Point 2 is the newest here, so it must give back the source as it is now.
        const TSnapshot restored = Restore(*diff, u"diff"_s, 2, password);
        QVERIFY2(restored == now, qPrintable(Describe(now, restored)));

        if (encryption >= 0) {
            // A wrong password fails the restore: it ends cancelled with an error.
            Restore(*diff, u"wrong"_s, 2, u"not it"_s);
            // Failure must show as a cancelled run with errors, not as a short but clean restore.
            QVERIFY(diff->LastJobResult.Cancelled);
            QVERIFY(diff->LastJobResult.ErrorsCount > 0);
        }
    }

    // The loops below give every type with every mode: 3 types by 5 modes, 15 rows.
    void awkwardTreeRoundTrips_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("zip");
        QTest::addColumn<bool>("perFile");
        QTest::addColumn<int>("encryption");
        const struct {
            const char* Name;
            TMode Mode;
        } modes[] = {{"plain", {false, false, -1}},
                     {"one archive", {true, false, -1}},
                     {"one archive with password", {true, false, 0}},
                     {"archive per file", {true, true, -1}},
                     {"archive per file with password", {true, true, 1}}};
        const struct {
            const char* Name;
            TBackupType Type;
        } types[] = {{"full", btFull}, {"incremental", btIncremental}, {"differential", btDifferential}};
        for (const auto& type : types)
            for (const auto& mode : modes)
                QTest::newRow(qPrintable(QString::fromLatin1(type.Name) + u", "_s + QString::fromLatin1(mode.Name)))
                    << int(type.Type) << mode.Mode.Zip << mode.Mode.PerFile << mode.Mode.Encryption;
    }

    // One backup, a change run, and a restore of the newest point. The restore must give back the
    // exact current tree, names included, in every type and mode.
    void awkwardTreeRoundTrips() {
        QFETCH(int, type);
        QFETCH(bool, zip);
        QFETCH(bool, perFile);
        QFETCH(int, encryption);
        // Names a file system allows and a backup must carry: blanks, quotes, backslashes,
        // Unicode, leading dashes, the longest names (an archive per file adds ".zip", so it
        // takes names of up to 251 bytes), a tree 100 levels deep, empty files and folders, links.
        const int longest = perFile ? 251 : 255;
        Touch(u"with blank and 'quotes' \"double\".txt"_s, "q");
        Touch(u"back\\slash\\name"_s, "b");
        Touch(u"Ünïcödé ✓ 日本/ファイル.txt"_s, "u");
        Touch(u"-leading-dash"_s, "d");
        Touch(u"--"_s, "dd");
        Touch(QString(longest, u'L'), "long");
        // Worked out: 255/2 gives 127 é, 254 bytes; 251/2 gives 125 é, 250 bytes. Both stay under
        // the limit the 'L' name reaches.
        Touch(QString(longest / 2, u'é'), "long in two-byte units"); // 2 bytes each in UTF-8
        QString deep;
        // Each part is 7 characters for levels 0 to 9 and 8 for 10 to 99, so the folders alone
        // take 790 characters below src.
        for (int level = 0; level < 100; ++level)
            deep += u"level"_s + QString::number(level) + u'/';
        Touch(deep + u"bottom.txt"_s, "deep");
        Touch(u"empty"_s, QByteArray());
        QDir().mkpath(Src() + u"/empty folder/inner empty"_s);
        // A relative link whose target name starts with a dash.
        QVERIFY(QFile::link(u"-leading-dash"_s, Src() + u"/relative link"_s));
        // The target never exists, yet the link itself must be carried and restored.
        QVERIFY(QFile::link(u"/nonexistent/target"_s, Src() + u"/dangling link"_s));

        auto job = NewJob(u"Awkward"_s, TBackupType(type), TMode{zip, perFile, encryption});
        RunBackup(*job);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0,
                 qPrintable(job->LastJobResult.Log.filter(u"ERROR"_s).join(u'\n')));
        // The second run changes a file, removes another and adds one deep down. The restore then
        // needs both points of an incremental or differential chain.
        Touch(u"-leading-dash"_s, "changed");
        QFile::remove(Src() + u"/--"_s);
        Touch(deep + u"second.txt"_s, "second");
        RunBackup(*job);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0,
                 qPrintable(job->LastJobResult.Log.filter(u"ERROR"_s).join(u'\n')));
        const TSnapshot expected = Snapshot(Src());
        // -1 restores the newest point, which must equal the source after the second run.
        const TSnapshot restored = Restore(*job, u"awkward"_s, -1, encryption >= 0 ? u"pässword"_s : QString());
        QVERIFY2(!job->LastJobResult.Cancelled, qPrintable(job->LastJobResult.Log.join(u'\n')));
        QVERIFY2(restored == expected, qPrintable(Describe(expected, restored)));
    }

    void firstRunsAreFullAndRecordTheirKind_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("marker");
        QTest::newRow("incremental") << int(btIncremental) << "Incremental)";
        QTest::newRow("differential") << int(btDifferential) << "Differential)";
        QTest::newRow("full") << int(btFull) << "Full)";
    }

    // Whatever type is set, the first run makes one point named as a full copy. The job file still
    // records the configured type as its marker.
    void firstRunsAreFullAndRecordTheirKind() {
        QFETCH(int, type);
        QFETCH(QString, marker);
        Touch(u"a.txt"_s, "a");
        auto job = NewJob(u"First"_s, TBackupType(type));
        RunBackup(*job);
        const QStringList points = Points(u"First"_s);
        QCOMPARE(points.size(), 1);
        QVERIFY(points.first().endsWith(u" (Full)"_s));
        TRemoteBackupState state;
        QVERIFY(job->LoadRemoteJobFile(Dest() + u"/First.vlj"_s, false, state));
        QCOMPARE(state.MainBackupList, (QStringList{marker, points.first()}));
        // The file list stores paths from src downward, so the copied file reads as src/a.txt.
        QCOMPARE(state.PreviousLocalFilesList, QStringList{u"src/a.txt"_s});
        // The start flag is gone after a run that finished.
        QVERIFY(!QFileInfo::exists(Dest() + u"/First/_startflag.vll"_s));
        // The log names exactly one copied file, a.txt.
        QVERIFY(job->LastJobResult.Log.filter(u"is finished. Files copied: 1."_s).size() == 1);
    }

    void retentionKeepsNewestFullCopies_data() {
        QTest::addColumn<int>("keep");
        QTest::addColumn<bool>("pruneFirst");
        QTest::addColumn<int>("left");
        // With one full copy kept, F1, I1 and I2 go and F2 with its increment I3 stay: 2 points.
        // With 0, nothing is removed and all 5 stay.
        QTest::newRow("keep 1 after the run") << 1 << false << 2;
        QTest::newRow("keep 1 before the run") << 1 << true << 2;
        QTest::newRow("keep 0 keeps all") << 0 << false << 5;
    }

    void retentionKeepsNewestFullCopies() {
        QFETCH(int, keep);
        QFETCH(bool, pruneFirst);
        QFETCH(int, left);
        auto job = NewJob(u"Keep"_s, btIncremental);
        job->Settings.Backup.PerformFullBackup_EveryCopies = 2;
        job->Settings.Backup.NumberFullCopiesToKeep = keep;
        job->Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup = pruneFirst;
        // Each run changes f.txt, so every run makes a point with content.
        for (int run = 0; run < 5; ++run) { // F1 I1 I2 F2 I3
            Touch(u"f.txt"_s, QByteArray::number(run));
            RunBackup(*job);
        }
        const QStringList points = Points(u"Keep"_s);
        QCOMPARE(points.size(), left);
        // The removed points' folders must be gone as well, not only their list entries.
        QCOMPARE(Folders(u"Keep"_s).size(), left); // the removed ones are gone from the destination
        if (keep == 1)
            QVERIFY(points.first().endsWith(u"(Full)"_s));
    }

    // btSynchronization keeps one copy under dest/Mirror/src that follows the source, deletions
    // included.
    void mirrorFollowsTheSource() {
        auto job = NewJob(u"Mirror"_s, btSynchronization);
        Touch(u"a.txt"_s, "a");
        Touch(u"gone/b.txt"_s, "b");
        RunBackup(*job);
        QVERIFY(QFileInfo::exists(Dest() + u"/Mirror/src/gone/b.txt"_s));
        QDir(Src() + u"/gone"_s).removeRecursively();
        Touch(u"a.txt"_s, "a changed");
        RunBackup(*job);
        QVERIFY(!QFileInfo::exists(Dest() + u"/Mirror/src/gone"_s));
        // After the second run the copy matches the source, and gone/ no longer exists.
        QCOMPARE(Snapshot(Dest() + u"/Mirror/src"_s), Snapshot(Src()));
        QVERIFY(Folders(u"Mirror"_s) == QStringList{u"src"_s}); // no restore-point folders, no lists
        // No index is given, and a mirror listing keeps -1 in Restore.
        const TSnapshot restored = Restore(*job, u"mirror"_s);
        QVERIFY2(restored == Snapshot(Src()), qPrintable(Describe(Snapshot(Src()), restored)));

        // An interrupted mirror run: the next run starts over; a restore meanwhile is refused.
        SaveListFile(Dest() + u"/Mirror/_startflag.vll"_s, {});
        // An empty start flag and a stray file make the copy look like a mirror run that stopped
        // half-way.
        Write(Dest() + u"/Mirror/src/stray.txt"_s, "left by the interrupted run");
        // ReadRestorePoints alone must refuse and must leave the job idle.
        const TRestoreListing refused = job->ReadRestorePoints();
        QVERIFY(!refused.Ok);
        QVERIFY(refused.Error.contains(u"Last backup job was cancelled"_s));
        QCOMPARE(job->JobStatus.Load(), jsNone);
        // This run must see the flag, remove the old copy and copy everything again. Afterwards
        // the stray file is gone and the copy matches the source.
        RunBackup(*job);
        QVERIFY(job->LastJobResult.Log.filter(u"We have to remove the previous backup."_s).size() == 1);
        QVERIFY(!QFileInfo::exists(Dest() + u"/Mirror/src/stray.txt"_s));
        QCOMPARE(Snapshot(Dest() + u"/Mirror/src"_s), Snapshot(Src()));
    }

    void interruptedRunIsSetAsideOrRemoved_data() {
        QTest::addColumn<bool>("removeCancelled");
        QTest::newRow("set aside") << false;
        QTest::newRow("removed") << true;
    }

    // A leftover point folder and a flag naming it stand for a run that died. The next run must
    // warn, set the folder aside or delete it per the option, and build on the last completed
    // point.
    void interruptedRunIsSetAsideOrRemoved() {
        QFETCH(bool, removeCancelled);
        // The option is global, so it comes from App() rather than the job's settings.
        App().Options.Processing.RemovePreviousBackupIfCancelled = removeCancelled;
        auto job = NewJob(u"Flag"_s, btIncremental);
        Touch(u"a.txt"_s, "a");
        RunBackup(*job);
        // A run that died half-way: its folder and the flag naming it, no stored lists.
        const QString interrupted = u"2000-01-01 00;00;00 (Incremental)"_s;
        Write(Dest() + u"/Flag/"_s + interrupted + u"/src/a.txt"_s, "partial");
        SaveListFile(Dest() + u"/Flag/_startflag.vll"_s, {interrupted});
        Touch(u"a.txt"_s, "a2");
        RunBackup(*job);
        QVERIFY(job->LastJobResult.WarningsCount >= 1);
        QVERIFY(job->LastJobResult.Log.filter(u"The previous backup has been cancelled"_s).size() == 1);
        // Set aside means renamed with " CANCELED" appended. Removed means neither name remains.
        QCOMPARE(QFileInfo::exists(Dest() + u"/Flag/"_s + interrupted + u" CANCELED"_s), !removeCancelled);
        QVERIFY(!QFileInfo::exists(Dest() + u"/Flag/"_s + interrupted));
        // The new run compared against the last completed run: only a.txt was copied again.
        const QStringList points = Points(u"Flag"_s);
        // Two points: the first full copy and the new run. The interrupted folder never becomes a
        // listed point.
        QCOMPARE(points.size(), 2);
        // Only a.txt changed since the completed point, so exactly src/a.txt was copied.
        QCOMPARE(ReadList(Dest() + u"/Flag/"_s + points.last() + u"/_rf.vll"_s), QStringList{u"src/a.txt"_s});
        QVERIFY(!QFileInfo::exists(Dest() + u"/Flag/_startflag.vll"_s));
    }

    // Changing the type drops the old chain. The two incremental points and their folders go, and
    // the new run is a full copy recorded under the new kind.
    void changedBackupTypeStartsOver() {
        auto job = NewJob(u"Typed"_s, btIncremental);
        Touch(u"a.txt"_s, "a");
        RunBackup(*job);
        // A run with nothing changed still makes a point of its own.
        RunBackup(*job);
        QCOMPARE(Points(u"Typed"_s).size(), 2);
        job->SetBackupType(btDifferential);
        RunBackup(*job);
        QVERIFY(job->LastJobResult.Log.filter(u"Backup type has been changed in the settings."_s).size() == 1);
        const QStringList points = Points(u"Typed"_s);
        QCOMPARE(points.size(), 1);
        QCOMPARE(Folders(u"Typed"_s).size(), 1);
        QVERIFY(points.first().endsWith(u"(Full)"_s));
        TRemoteBackupState state;
        QVERIFY(job->LoadRemoteJobFile(Dest() + u"/Typed.vlj"_s, false, state));
        // The marker follows the new setting, not the old chain.
        QCOMPARE(state.MainBackupList.first(), u"Differential)"_s);
    }

    // Runs within one second wait for the next one: each restore point has a name of its own.
    void runsInOneSecondGetPointsOfTheirOwn() {
        // The run clock starts at 12:00:00 and moves only when the job sleeps.
        auto job = NewJob(u"Quick"_s, btIncremental);
        Touch(u"a.txt"_s, "a");
        RunBackup(*job);
        Touch(u"a.txt"_s, "a2");
        RunBackup(*job);
        // The second run has moved on to 12:00:01, so the two names differ.
        QCOMPARE(Points(u"Quick"_s),
                 (QStringList{u"2026-03-02 12;00;00 (Full)"_s, u"2026-03-02 12;00;01 (Incremental)"_s}));
        // The total is checked exactly, so any extra sleep in a run changes it.
        QCOMPARE(m_sleeper.TotalMilliseconds, 1001);
    }

    // Checks source filters together. These are an include-only extension list, excluded folders
    // as an absolute path and as a pattern, skipping hidden and system files, a special file, and
    // a single-file source that bypasses the extension filter.
    void filtersExclusionsAndHiddenFiles() {
        Touch(u"a.txt"_s, "a");
        // An uppercase extension must still match "txt".
        Touch(u"b.TXT"_s, "b");
        Touch(u"c.doc"_s, "c");
        Touch(u"noext"_s, "n");
        Touch(u".hidden"_s, "h");
        Touch(u"cache/x.txt"_s, "x");
        Touch(u"deep/node_modules/y.txt"_s, "y");
        // Its extension is included, yet it must not be copied.
        Touch(u"deep/pagefile.sys"_s, "never");
        // A FIFO is not a regular file. It must not appear among the copied files and must cause
        // no error.
        QVERIFY(::mkfifo(QFile::encodeName(Src() + u"/fifo"_s).constData(), 0600) == 0);
        // The absolute path is lower-cased while the temporary root can hold uppercase letters, so
        // src/cache is excluded only if the match ignores case. The %anypath% pattern matches
        // node_modules at any depth.
        App().Options.ExcludedDirs = {(Src() + u"/cache"_s).toLower(), u"%anypath%/node_modules"_s};
        App().Options.Processing.SkipHiddenSystemFiles = true;
        auto job = NewJob(u"Filtered"_s, btFull);
        job->Settings.Sources.FilterType = ftIncludeOnly;
        // Extensions are separated by semicolons. ftIncludeOnly keeps only items with these
        // extensions.
        job->Settings.Sources.Extensions = u"txt;sys"_s;
        // A single-file source is never filtered.
        job->Settings.Sources.List.append(Src() + u"/c.doc"_s);
        RunBackup(*job);
        const QString point = Points(u"Filtered"_s).first();
        QStringList copied = ReadList(Dest() + u"/Filtered/"_s + point + u"/_rf.vll"_s);
        copied.sort();
        // c.doc appears without src/ because it is its own source. The c.doc inside src, noext,
        // .hidden, cache, node_modules, pagefile.sys and the FIFO are all absent.
        QCOMPARE(copied, (QStringList{u"c.doc"_s, u"src/a.txt"_s, u"src/b.TXT"_s}));
        QCOMPARE(job->LastJobResult.ErrorsCount.Load(), 0);
    }

    void unreadableSourceFileIsNeverRecordedAsRemoved() {
        auto job = NewJob(u"Unreadable"_s, btIncremental);
        Touch(u"a.txt"_s, "a");
        Touch(u"b.txt"_s, "b");
        RunBackup(*job);
        // b.txt changes but cannot be read in this run.
        Touch(u"b.txt"_s, "b2");
        // b.txt fails as a local access error while every other upload goes through.
        m_onUpload = [](const QString& local, const QString&) -> std::optional<TBranchResult> {
            if (local.endsWith(u"/b.txt"_s))
                return TBranchResult::LocalAccess(u"Permission denied"_s);
            return std::nullopt;
        };
        RunBackup(*job);
        // The failed read counts as exactly one error.
        QCOMPARE(job->LastJobResult.ErrorsCount.Load(), 1);
        const QString second = Points(u"Unreadable"_s).last();
        // The removed-files list stays empty: a file that could not be read must not be taken as
        // deleted.
        QCOMPARE(ReadList(Dest() + u"/Unreadable/"_s + second + u"/_rrf.vll"_s), QStringList());
        // Nothing was copied at all, since a.txt did not change and b.txt failed.
        QCOMPARE(ReadList(Dest() + u"/Unreadable/"_s + second + u"/_rf.vll"_s), QStringList());
        // Restoring that point keeps the old b.txt, and the next run picks the change up.
        const TSnapshot restored = Restore(*job, u"unreadable"_s);
        // The restore keeps the content from the first point.
        QCOMPARE(restored.at(u"b.txt"_s).Data, QByteArray("b"));
        m_onUpload = nullptr;
        // The change still counts as pending, so this run copies b.txt.
        RunBackup(*job);
        QCOMPARE(ReadList(Dest() + u"/Unreadable/"_s + Points(u"Unreadable"_s).last() + u"/_rf.vll"_s),
                 QStringList{u"src/b.txt"_s});
    }

    void pauseAndResume() {
        for (int i = 0; i < 6; ++i)
            Touch(u"f"_s + QString::number(i), "x");
        auto job = NewJob(u"Paused"_s, btFull);
        int uploads = 0;
        // Only uploads from under src count. The third one pauses the job from inside the worker,
        // in the middle of the file loop.
        m_onUpload = [&](const QString& local, const QString&) -> std::optional<TBranchResult> {
            if (local.contains(u"/src/"_s) && ++uploads == 3)
                job->Pause();
            return std::nullopt;
        };
        int sleepsWhilePaused = 0;
        // A paused job sleeps in a loop, and on the third sleep while paused the callback resumes
        // it.
        m_sleeper.OnSleep = [&](int) {
            if (job->JobStatus == jsPaused && ++sleepsWhilePaused == 3)
                job->Resume();
        };
        RunBackup(*job);
        // Exactly three sleeps means the job stops sleeping once resumed.
        QCOMPARE(sleepsWhilePaused, 3);
        // All 6 files are processed despite the pause.
        QCOMPARE(job->CurrentBackupFilesProcessed.Load(), 6);
        QVERIFY(!job->LastJobResult.Cancelled);
    }

    void cancelLeavesTheFlagForTheNextRun() {
        for (int i = 0; i < 6; ++i)
            Touch(u"f"_s + QString::number(i), "x");
        auto job = NewJob(u"Cancelled"_s, btIncremental);
        int uploads = 0;
        // The job is cancelled during the second source upload.
        m_onUpload = [&](const QString& local, const QString&) -> std::optional<TBranchResult> {
            if (local.contains(u"/src/"_s) && ++uploads == 2)
                job->Cancel();
            return std::nullopt;
        };
        RunBackup(*job);
        QVERIFY(job->LastJobResult.Cancelled);
        QVERIFY(job->LastJobResult.Log.filter(u"Backup is cancelled."_s).size() == 1);
        QVERIFY(job->CurrentBackupFilesProcessed < 6);
        // The flag stays for the next run to find, and no job file is written for a run that never
        // completed.
        QVERIFY(QFileInfo::exists(Dest() + u"/Cancelled/_startflag.vll"_s));
        QVERIFY(!QFileInfo::exists(Dest() + u"/Cancelled.vlj"_s));
        m_onUpload = nullptr;
        // The rerun must process all 6 files and yield a restorable point equal to the source.
        RunBackup(*job);
        QVERIFY(!job->LastJobResult.Cancelled);
        QCOMPARE(job->CurrentBackupFilesProcessed.Load(), 6);
        const TSnapshot restored = Restore(*job, u"cancelled"_s);
        QVERIFY(restored == Snapshot(Src()));
    }

    void destinationStopsAccepting_data() {
        QTest::addColumn<int>("policy");
        QTest::newRow("cancel the job") << 0;
        QTest::newRow("pause and wait") << 1;
    }

    // From the second source upload on, every upload fails. Policy 0 must cancel the run. Policy 1
    // must pause and wait, and then finish once the destination answers again.
    void destinationStopsAccepting() {
        QFETCH(int, policy);
        App().Options.Processing.IfDestinationNotAvailable_Then = policy;
        // One retry before the policy applies.
        App().Options.Processing.IfDestinationNotAvailable_Retry_Times = 1;
        for (int i = 0; i < 4; ++i)
            Touch(u"f"_s + QString::number(i), "x");
        auto job = NewJob(u"Unplugged"_s, btFull);
        bool unplugged = false;
        int uploads = 0;
        // Once unplugged, every upload fails, including retries, until the sleep callback clears
        // the flag.
        m_onUpload = [&](const QString& local, const QString&) -> std::optional<TBranchResult> {
            if (local.contains(u"/src/"_s) && ++uploads == 2)
                unplugged = true;
            if (unplugged)
                return TBranchResult::Failure(u"The device is not ready."_s);
            return std::nullopt;
        };
        bool sawWaiting = false;
        // Only the pause policy reaches a paused job waiting for reconnection. The flag is cleared
        // before Resume, so the retried upload succeeds.
        m_sleeper.OnSleep = [&](int) {
            if (job->JobStatus == jsPaused && job->CurrentFileOperationType == atNone_WaitingForReconnection) {
                sawWaiting = true;
                unplugged = false; // the user plugs the drive back in and resumes
                job->Resume();
            }
        };
        RunBackup(*job);
        if (policy == 0) {
            QVERIFY(job->LastJobResult.Cancelled);
            // The cancel policy logs its reason exactly once and never waits.
            QVERIFY(job->LastJobResult.Log.filter(u"destination is not accepting the file"_s).size() == 1);
            QVERIFY(!sawWaiting);
        } else {
            QVERIFY(sawWaiting);
            QVERIFY(!job->LastJobResult.Cancelled);
            // All 4 files are processed after the wait, and the point restores to the source.
            QCOMPARE(job->CurrentBackupFilesProcessed.Load(), 4);
            const TSnapshot restored = Restore(*job, u"unplugged"_s);
            QVERIFY(restored == Snapshot(Src()));
        }
    }

    void restoreRefusesEntriesLeadingOut() {
        auto job = NewJob(u"Hostile"_s, btFull);
        Touch(u"a.txt"_s, "a");
        RunBackup(*job);
        const QString point = Dest() + u"/Hostile/"_s + Points(u"Hostile"_s).first();
        // A file placed directly in the point folder, outside src.
        Write(point + u"/escape.txt"_s, "evil");
        // From out-hostile, src/../../escape.txt resolves to escape.txt in the temporary root,
        // beside the output folder.
        SaveListFile(point + u"/_rf.vll"_s, {u"src/a.txt"_s, u"src/../../escape.txt"_s});
        Restore(*job, u"hostile"_s);
        QVERIFY(job->LastJobResult.Cancelled);
        // The refusal must come before any file is written there.
        QVERIFY(!QFileInfo::exists(m_root->filePath(u"escape.txt"_s)));
        QVERIFY(job->LastJobResult.Log.filter(u"leads outside the output folder"_s).size() == 1);
    }

    // An empty list entry names the output folder itself: fetching it would extract a per-file
    // archive into the folder above, removing it would remove the user's output folder.
    void restoreRefusesEntriesNamingTheOutputFolder_data() {
        QTest::addColumn<bool>("perFile");
        QTest::addColumn<QString>("list");
        QTest::newRow("empty line in the files to fetch, per-file ZIP") << true << u"_rf.vll"_s;
        QTest::newRow("blank line in the folders to remove") << false << u"_rrd.vll"_s;
    }

    void restoreRefusesEntriesNamingTheOutputFolder() {
        QFETCH(bool, perFile);
        QFETCH(QString, list);
        // The per-file row uses an archive for each file. The other row uses plain copies, where
        // the folders-to-remove list holds the blank entry.
        auto job = NewJob(u"Blank"_s, btFull, TMode{perFile, perFile, -1});
        Touch(u"a.txt"_s, "a");
        RunBackup(*job);
        const QString point = Dest() + u"/Blank/"_s + Points(u"Blank"_s).first();
        if (perFile)
            QVERIFY(QFile::copy(point + u"/src/a.txt.zip"_s, point + u"/.zip"_s));
        // The list is replaced by a single empty entry.
        SaveListFile(point + u'/' + list, {QString()});
        const QString userFile = Out(u"blank"_s) + u"/mine.txt"_s;
        // A file of the user's in the output folder before the restore, which must survive.
        Write(userFile, "the user's own");
        Restore(*job, u"blank"_s);
        QVERIFY(job->LastJobResult.Cancelled);
        QVERIFY(job->LastJobResult.ErrorsCount > 0);
        QVERIFY(QFileInfo::exists(userFile));
        // Nothing was extracted into the folder above the output.
        QVERIFY(!QFileInfo::exists(m_root->filePath(u"a.txt"_s)));
        QVERIFY(job->LastJobResult.Log.filter(u"leads outside the output folder"_s).size() == 1);
    }

    // Every entry of every list must name an item strictly below the output folder. An entry with
    // an empty, "." or ".." part, or a NUL (the system would see a shorter path), names another
    // item or none; it is refused as an error in every storage mode, before anything is done
    // with it.
    void restoreRefusesEntriesNotStrictlyBelowTheOutput_data() {
        QTest::addColumn<int>("mode"); // 0 plain copies, 1 one archive, 2 an archive per file, 3 mirror
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("entry");
        // Each form is an entry that is empty, has an empty, "." or ".." part, begins with a
        // slash, ends with a slash, or holds a NUL.
        const QString forms[] = {
            u""_s,   u"."_s,          u"./src"_s,  u"src/./a.txt"_s,  u"src//a.txt"_s,           u"src/"_s,
            u"//"_s, u"/src/a.txt"_s, u"src/.."_s, u"src/a.txt/.."_s, u"src/a.txt"_s + QChar(0), QString(QChar(0))};
        const auto add = [&](int mode, const QString& list) {
            for (const QString& entry : forms) {
                // Row names are C strings that end at a NUL, so a NUL is shown as <NUL>.
                const QString shown = QString(entry).replace(QChar(0), u"<NUL>"_s);
                QTest::addRow("mode %d, %s, \"%s\"", mode, qPrintable(list), qPrintable(shown))
                    << mode << list << entry;
            }
        };
        // Plain copies read all four lists, so each one gets every form.
        for (const QString& list : {u"_rf.vll"_s, u"_rd.vll"_s, u"_rrf.vll"_s, u"_rrd.vll"_s})
            add(0, list);
        // Both archive modes get the forms in the files-to-fetch list only.
        add(1, u"_rf.vll"_s);
        add(2, u"_rf.vll"_s);
        // A mirror keeps its lists in the job file; "files" and "folders" choose which of its
        // lists gets the entry.
        add(3, u"files"_s);
        add(3, u"folders"_s);
    }

    void restoreRefusesEntriesNotStrictlyBelowTheOutput() {
        QFETCH(int, mode);
        QFETCH(QString, list);
        QFETCH(QString, entry);
        // Mode 3 is a mirror. The others are full backups in plain, one-archive or per-file form.
        auto job = mode == 3 ? NewJob(u"Hostile"_s, btSynchronization)
                             : NewJob(u"Hostile"_s, btFull, TMode{mode > 0, mode == 2, -1});
        Touch(u"a.txt"_s, "a");
        Touch(u"sub/b.txt"_s, "b");
        RunBackup(*job);
        QCOMPARE(job->LastJobResult.ErrorsCount.Load(), 0);
        // A mirror has no point folder, so the entry goes into the stored job file.
        if (mode == 3) {
            TRemoteBackupState state;
            const QString stored = Dest() + u"/Hostile.vlj"_s;
            QVERIFY(job->LoadRemoteJobFile(stored, false, state));
            if (list == u"files"_s) {
                state.PreviousLocalFilesList.append(entry);
                // A time entry is added alongside, so the files list and its times list keep the
                // same length.
                state.PreviousLocalFilesTimeList.append(u"0"_s);
            } else {
                state.PreviousLocalDirsList.append(entry);
            }
            QVERIFY(job->SaveRemoteJobFile(stored, state));
        } else {
            const QString point = Dest() + u"/Hostile/"_s + Points(u"Hostile"_s).first();
            const QString file = point + u'/' + list;
            // The entry is added after the list's real entries, so the valid ones come first.
            QVERIFY(SaveListFile(file, ReadList(file) << entry));
        }
        // The user's files in the output folder and beside it.
        const QString out = Out(u"hostile"_s);
        // User files inside the output, beside it, and at the path a normal restore would write.
        Write(out + u"/mine.txt"_s, "the user's own");
        Write(out + u"/src/a.txt"_s, "the user's a");
        Write(m_root->filePath(u"beside.txt"_s), "beside the output folder");

        Restore(*job, u"hostile"_s);

        QVERIFY(job->LastJobResult.Cancelled);
        QVERIFY(job->LastJobResult.ErrorsCount > 0);
        // Exactly one refusal line: the restore stops at the first bad entry.
        QVERIFY2(job->LastJobResult.Log.filter(u"leads outside the output folder"_s).size() == 1,
                 qPrintable(job->LastJobResult.Log.join(u'\n')));
        QVERIFY(QFileInfo(out).isDir());
        QFile mine(out + u"/mine.txt"_s);
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("the user's own"));
        QFile beside(m_root->filePath(u"beside.txt"_s));
        QVERIFY(beside.open(QIODevice::ReadOnly));
        QCOMPARE(beside.readAll(), QByteArray("beside the output folder"));
        QVERIFY(!QFileInfo::exists(m_root->filePath(u"a.txt"_s)));
        // The user's src/a.txt still exists: no removal list entry reached it.
        QVERIFY(QFileInfo::exists(out + u"/src/a.txt"_s)); // nothing of the user's was removed
    }

    // A full data (or log) folder: the run's record cannot be written. That is an error of the
    // run, never a silent success, and the previous file stays whole.
    void unwritableRunRecordIsAnErrorOfTheRun_data() {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("failing"); // what the path of the file that cannot be written holds
        QTest::newRow("backup, local job file") << false << u".vld"_s;
        QTest::newRow("backup, stored log") << false << u"/logs/"_s;
        QTest::newRow("restore, local job file") << true << u".vld"_s;
        QTest::newRow("restore, stored log") << true << u"/logs/"_s;
    }

    // After a good first run, every atomic write whose path contains the row's text fails during
    // one backup or restore. The run must end with exactly one error, logged last and in the
    // events log, with no partial or temporary file left.
    void unwritableRunRecordIsAnErrorOfTheRun() {
        QFETCH(bool, restore);
        QFETCH(QString, failing);
        auto job = NewJob(u"Full"_s, btIncremental);
        Touch(u"a.txt"_s, "a");
        RunBackup(*job);
        QCOMPARE(job->LastJobResult.ErrorsCount.Load(), 0);
        // One run so far, so one stored log.
        QCOMPARE(job->LogList.size(), 1);
        const QString local = job->LocalJobFilePath();
        const auto contents = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = contents(local);
        QVERIFY(!before.isEmpty());
        const QStringList logsBefore = QDir(job->LogFolderPath()).entryList(QDir::Files | QDir::Hidden);

        // Compared against each path the program writes atomically. init also clears it, in case a
        // check returns early.
        AtomicWriteFaultForTesting = [&](const QString& path) { return path.contains(failing); };
        if (restore) {
            Restore(*job, u"full"_s);
        } else {
            Touch(u"a.txt"_s, "a2");
            job->Backup();
            job->WaitForWorker();
        }
        AtomicWriteFaultForTesting = nullptr;

        QCOMPARE(job->LastJobResult.ErrorsCount.Load(), 1);
        // The error must be the log's last line, written when the record could not be saved.
        QVERIFY2(job->LastJobResult.Log.last().contains(u"ERROR: Unable to"_s),
                 qPrintable(job->LastJobResult.Log.join(u'\n')));
        bool inEventsLog = false;
        // The events log must name the failing path as well.
        for (const QString& line : App().EventsLog.PendingLines())
            inEventsLog = inEventsLog || (line.contains(u"Unable to"_s) && line.contains(failing));
        QVERIFY(inEventsLog);
        // No half-written file and no temporary file is left; the stored log list stays as it was.
        if (failing == u"/logs/"_s)
            QCOMPARE(QDir(job->LogFolderPath()).entryList(QDir::Files | QDir::Hidden), logsBefore);
        // Leftover temporary files of an atomic write match this pattern in the data folder.
        QCOMPARE(QDir(App().ApplicationDirectory).entryList({u"*.tmp-*"_s}, QDir::Files | QDir::Hidden), QStringList());
        if (failing == u".vld"_s) {
            // The .vld file is unchanged byte for byte from before the run.
            QCOMPARE(contents(local), before);
        } else {
            // The record that was saved says the run had an error, and names no missing log.
            TJob_FilesAndFolders reloaded(u"Full"_s);
            QVERIFY(reloaded.LoadLocalJobFile(local));
            QCOMPARE(reloaded.LastJobResult.ErrorsCount.Load(), 1);
            QCOMPARE(reloaded.LogList, job->LogList);
            QCOMPARE(reloaded.LogList.size(), 1);
        }
    }

    void modeChangeAloneIsBackedUp_data() { StorageModeRows(); }

    // A file whose mode changes while its content and mtime stay the same must be copied again.
    // Each point must restore the mode the file had at that point.
    void modeChangeAloneIsBackedUp() {
        QFETCH(int, type);
        QFETCH(bool, zip);
        QFETCH(bool, perFile);
        QFETCH(int, encryption);
        const QString password = encryption >= 0 ? u"pässword"_s : QString();
        Touch(u"a.txt"_s, "a");
        Touch(u"dir/b.txt"_s, "b");
        auto job = NewJob(u"Modes"_s, TBackupType(type), TMode{zip, perFile, encryption});
        RunBackup(*job);
        // The mode alone changes: the last-write time stays.
        const qint64 before = StatusOf(Src() + u"/a.txt"_s).MTimeNs;
        // Changes 0644 to 0600 and nothing else.
        QVERIFY(::chmod(QFile::encodeName(Src() + u"/a.txt"_s).constData(), 0600) == 0);
        // chmod does not move the mtime, so only the mode differs.
        QCOMPARE(StatusOf(Src() + u"/a.txt"_s).MTimeNs, before);
        RunBackup(*job);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0, qPrintable(job->LastJobResult.Log.join(u'\n')));
        const QStringList points = Points(u"Modes"_s);
        QCOMPARE(points.size(), 2);
        // Exactly a.txt was copied, on the mode change alone.
        QCOMPARE(ReadList(Dest() + u"/Modes/"_s + points.last() + u"/_rf.vll"_s), QStringList{u"src/a.txt"_s});
        // Nothing changed since: the next run copies nothing.
        RunBackup(*job);
        // A differential point lists every change since the full copy, so a.txt stays. An
        // incremental point lists nothing.
        QCOMPARE(ReadList(Dest() + u"/Modes/"_s + Points(u"Modes"_s).last() + u"/_rf.vll"_s),
                 type == btDifferential ? QStringList{u"src/a.txt"_s} : QStringList());

        // Point 1 is the run after the mode change, and the source has not changed since.
        const TSnapshot restored = Restore(*job, u"modes"_s, 1, password);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0 && job->LastJobResult.WarningsCount == 0 &&
                     !job->LastJobResult.Cancelled,
                 qPrintable(job->LastJobResult.Log.join(u'\n')));
        QVERIFY2(restored == Snapshot(Src()), qPrintable(Describe(Snapshot(Src()), restored)));
        QCOMPARE(restored.at(u"a.txt"_s).Mode, 0600);
        // The first point gives the mode the file had then.
        QCOMPARE(Restore(*job, u"first"_s, 0, password).at(u"a.txt"_s).Mode, 0644);
    }

    void modesAndTimesComeBack_data() { StorageModeRows(); }

    // Sets modes, including special bits, and nanosecond times on files and folders, the source
    // root included. It checks they come back in every storage mode, then again for a later point
    // after one folder's mode changed.
    void modesAndTimesComeBack() {
        QFETCH(int, type);
        QFETCH(bool, zip);
        QFETCH(bool, perFile);
        QFETCH(int, encryption);
        const QString password = encryption >= 0 ? u"pässword"_s : QString();
        Touch(u"private/key"_s, "k");
        Touch(u"private/tool"_s, "t");
        Touch(u"shared/group.txt"_s, "g");
        Touch(u"drop/x"_s, "x");
        QDir().mkpath(Src() + u"/private/empty"_s);
        // Deepest first, so that a folder's time is set after its content.
        struct {
            QString Rel;
            int Mode;
            qint64 Seconds;
            long Nanoseconds;
            int Restored; // the mode a restore gives back
        } items[] = {{u"private/empty"_s, 0700, 1'500'000'000, 5, 0700},
                     {u"private/key"_s, 0604, 1'400'000'000, 777, 0604},
                     {u"private/tool"_s, 06755, 1'400'000'001, 999'999'999, 0755}, // no set-user/group-ID
                     {u"private"_s, 0700, 1'600'000'000, 111'111'111, 0700},
                     {u"shared"_s, 02710, 1'600'000'100, 222'222'222, 02710},
                     {u"drop"_s, 01777, 1'600'000'150, 1, 01777},
                     {QString(), 0750, 1'600'000'200, 333'333'333, 0750}};
        // Times are set after modes. The root item is the last entry, so its time is set after
        // everything below it.
        const auto apply = [&] {
            for (const auto& item : items) {
                const QString path = item.Rel.isEmpty() ? Src() : Src() + u'/' + item.Rel;
                QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(item.Mode)) == 0);
                SetMTime(path, item.Seconds, item.Nanoseconds);
            }
        };
        const auto expected = [&] {
            TSnapshot source = Snapshot(Src());
            // Set-user-ID and set-group-ID do not come back: 06755 is expected as 0755.
            source[u"private/tool"_s].Mode = 0755;
            return source;
        };
        const auto check = [&](const QString& outName) {
            for (const auto& item : items) {
                // An empty Rel stands for src itself.
                const QString rel = item.Rel.isEmpty() ? QString() : u'/' + item.Rel;
                const TStatus out = StatusOf(Out(outName) + u"/src"_s + rel);
                QVERIFY2(out.Mode == item.Restored, qPrintable(rel + u" mode "_s + QString::number(out.Mode, 8)));
                // Times must match to the nanosecond, e.g. 1400000001 s and 999999999 ns give
                // 1400000001999999999.
                QCOMPARE(out.MTimeNs, item.Seconds * 1'000'000'000 + item.Nanoseconds);
            }
        };
        apply();
        auto job = NewJob(u"Modes"_s, TBackupType(type), TMode{zip, perFile, encryption});
        RunBackup(*job);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0, qPrintable(job->LastJobResult.Log.join(u'\n')));
        // Index 0 is the first point, which every type writes as a full copy.
        TSnapshot restored = Restore(*job, u"full"_s, 0, password);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0 && job->LastJobResult.WarningsCount == 0,
                 qPrintable(job->LastJobResult.Log.join(u'\n')));
        QVERIFY2(restored == expected(), qPrintable(Describe(expected(), restored)));
        check(u"full"_s);
        // A new file and a folder's new mode: a restore of the next point gives the folders as they are now.
        Touch(u"shared/new.txt"_s, "n");
        // items[4] is shared. It changes from 02710 to 0750, both as set and as expected.
        items[4].Mode = items[4].Restored = 0750;
        apply();
        RunBackup(*job);
        restored = Restore(*job, u"next"_s, 1, password);
        QVERIFY2(restored == expected(), qPrintable(Describe(expected(), restored)));
        check(u"next"_s);
    }

    void ownersComeBackAsRoot_data() { StorageModeRows(); }

    // Owner and group of a folder, a file and a link must come back, and an owner change alone
    // must cause a copy. Only root can set other owners, so the test is skipped otherwise.
    void ownersComeBackAsRoot() {
        QFETCH(int, type);
        QFETCH(bool, zip);
        QFETCH(bool, perFile);
        QFETCH(int, encryption);
        const QString password = encryption >= 0 ? u"pässword"_s : QString();
        if (::geteuid() != 0)
            QSKIP("only root can give files away");
        Touch(u"owned/file.txt"_s, "f");
        Touch(u"plain.txt"_s, "p");
        // lchown changes a link itself rather than its target.
        const auto chown = [this](const QString& rel, uint owner, uint group) {
            return ::lchown(QFile::encodeName(Src() + u'/' + rel).constData(), owner, group) == 0;
        };
        QVERIFY(chown(u"owned"_s, 4242, 4343));
        QVERIFY(chown(u"owned/file.txt"_s, 4244, 4345));
        QVERIFY(QFile::link(u"file.txt"_s, Src() + u"/owned/link"_s));
        QVERIFY(chown(u"owned/link"_s, 4246, 4347));
        auto job = NewJob(u"Owners"_s, TBackupType(type), TMode{zip, perFile, encryption});
        RunBackup(*job);
        // The owner alone changes.
        QVERIFY(chown(u"plain.txt"_s, 4248, 4349));
        RunBackup(*job);
        // Exactly plain.txt was copied, on the owner change alone.
        QCOMPARE(ReadList(Dest() + u"/Owners/"_s + Points(u"Owners"_s).last() + u"/_rf.vll"_s),
                 QStringList{u"src/plain.txt"_s});
        // The restore runs as root too, so it can give the files back to their owners.
        const TSnapshot restored = Restore(*job, u"owners"_s, 1, password);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0 && !job->LastJobResult.Cancelled,
                 qPrintable(job->LastJobResult.Log.join(u'\n')));
        QVERIFY2(restored == Snapshot(Src()), qPrintable(Describe(Snapshot(Src()), restored)));
        const QString out = Out(u"owners"_s) + u"/src/"_s;
        const struct {
            QString Rel;
            uint Owner;
            uint Group;
        } expected[] = {{u"owned"_s, 4242, 4343},
                        {u"owned/file.txt"_s, 4244, 4345},
                        {u"owned/link"_s, 4246, 4347},
                        {u"plain.txt"_s, 4248, 4349}};
        for (const auto& item : expected) {
            const TStatus status = StatusOf(out + item.Rel);
            QVERIFY2(status.Owner == item.Owner && status.Group == item.Group, qPrintable(item.Rel));
        }
    }

    // A point without a metadata list must still restore its files without errors or warnings. The
    // next point, which has the list again, must restore modes too.
    void pointWithoutMetadataListRestoresAsBefore() {
        Touch(u"a.txt"_s, "a");
        Write(Src() + u"/private/key"_s, "k", ++m_clock, 0600);
        QVERIFY(::chmod(QFile::encodeName(Src() + u"/private"_s).constData(), 0700) == 0);
        auto job = NewJob(u"Older"_s, btIncremental);
        RunBackup(*job);
        // A point made before the list existed.
        const QString first = Dest() + u"/Older/"_s + Points(u"Older"_s).first();
        // _rm.vll is removed from the only point, so that point has no metadata list.
        QVERIFY(QFile::remove(first + u"/_rm.vll"_s));
        TSnapshot restored = Restore(*job, u"older"_s);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0 && job->LastJobResult.WarningsCount == 0 &&
                     !job->LastJobResult.Cancelled,
                 qPrintable(job->LastJobResult.Log.join(u'\n')));
        // Files come back whole, with content, time and mode.
        for (const QString& file : {u"a.txt"_s, u"private/key"_s})
            QVERIFY(restored.at(file) == Snapshot(Src()).at(file));
        QCOMPARE(restored.at(u"private"_s).Mode, 0755); // folders come back as they always did

        // The next point has its list again, and a restore of it applies that list.
        Touch(u"a.txt"_s, "a2");
        // This run writes its list again, and restoring it must give back the folder's 0700.
        RunBackup(*job);
        restored = Restore(*job, u"newer"_s);
        QVERIFY2(restored == Snapshot(Src()), qPrintable(Describe(Snapshot(Src()), restored)));
    }

    // When the destination keeps no links, links are recorded only in the list. No target's
    // content may be copied, and a restore must give every link back.
    void linksOnADestinationWithoutLinks() {
        m_holdsLinks = false;
        Touch(u"target.txt"_s, "target");
        QVERIFY(QFile::link(u"target.txt"_s, Src() + u"/relative link"_s));
        QVERIFY(QFile::link(u"/etc/hostname"_s, Src() + u"/absolute link"_s));
        // The target has a tab in the middle and ends in a newline, both characters a line-based
        // list must carry.
        QVERIFY(QFile::link(u"/nonexistent/\target\n"_s, Src() + u"/dangling link"_s));
        Touch(u"sub/file.txt"_s, "f");
        // A relative link inside a subfolder that points up out of it.
        QVERIFY(QFile::link(u"../target.txt"_s, Src() + u"/sub/inner link"_s));
        auto job = NewJob(u"NoLinks"_s, btIncremental);
        RunBackup(*job);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0, qPrintable(job->LastJobResult.Log.join(u'\n')));
        const QString point = Dest() + u"/NoLinks/"_s + Points(u"NoLinks"_s).first();
        // The list holds the links; no target's content went to the destination.
        for (const QString& link : {u"relative link"_s, u"absolute link"_s, u"dangling link"_s, u"sub/inner link"_s})
            QVERIFY(!QFileInfo::exists(point + u"/src/"_s + link) && !QFileInfo(point + u"/src/"_s + link).isSymLink());
        // The absolute link is in the copied files list even though nothing was stored for it.
        QVERIFY(ReadList(point + u"/_rf.vll"_s).contains(u"src/absolute link"_s));
        // Changing the target between runs must not change what the links restore to.
        Touch(u"target.txt"_s, "target changed");
        RunBackup(*job);
        const TSnapshot restored = Restore(*job, u"nolinks"_s);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0 && !job->LastJobResult.Cancelled,
                 qPrintable(job->LastJobResult.Log.join(u'\n')));
        QVERIFY2(restored == Snapshot(Src()), qPrintable(Describe(Snapshot(Src()), restored)));
    }

    // A link the list alone holds, gone before its target was read: it must not be listed as
    // copied, or a restore would look for it at the destination and give up.
    void linkGoneBeforeItIsRecorded() {
        // Only the list can hold links here, so the link exists just at the moment it is read.
        m_holdsLinks = false;
        Touch(u"sub/b.txt"_s, "b");
        auto job = NewJob(u"Gone"_s, btIncremental);
        RunBackup(*job);
        // The next run makes the folder in its restore point for the new link, just before the
        // link's target is read: the link goes in between.
        QVERIFY(QFile::link(u"b.txt"_s, Src() + u"/sub/link"_s));
        // The hook runs when the run makes src/sub in its point, just before the new link is read.
        m_onCreateFolder = [this](const QString&, const QString& remote) -> std::optional<TBranchResult> {
            if (remote.endsWith(u"/src/sub"_s))
                QFile::remove(Src() + u"/sub/link"_s);
            return std::nullopt;
        };
        RunBackup(*job);
        QVERIFY(!QFileInfo(Src() + u"/sub/link"_s).isSymLink());
        // The link that vanished counts as one error.
        QCOMPARE(job->LastJobResult.ErrorsCount.Load(), 1);
        const QString point = Dest() + u"/Gone/"_s + Points(u"Gone"_s).last();
        // The vanished link must not be listed as copied.
        QCOMPARE(ReadList(point + u"/_rf.vll"_s), QStringList());
        // The restore must then succeed without the link, matching the source as it is now.
        const TSnapshot restored = Restore(*job, u"gone"_s);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0 && !job->LastJobResult.Cancelled,
                 qPrintable(job->LastJobResult.Log.join(u'\n')));
        QVERIFY2(restored == Snapshot(Src()), qPrintable(Describe(Snapshot(Src()), restored)));
    }

    // Writes a metadata list of malformed lines, plus well-formed lines aimed through links at
    // items outside the output folder. Each malformed line must be dropped with a log line naming
    // its line number. The items outside must keep their mode and time.
    void hostileMetadataListIsRefused() {
        Touch(u"a.txt"_s, "a");
        // Outside the output folder: must stay as it is.
        const QString outside = m_root->filePath(u"outside.txt"_s);
        Write(outside, "outside", 1'234'567'890, 0640);
        QDir().mkpath(m_root->filePath(u"outside dir"_s));
        Write(m_root->filePath(u"outside dir/x.txt"_s), "x", 1'234'567'890, 0640);
        // A link to a file and a link to a folder, both outside the source and the output.
        QVERIFY(QFile::link(outside, Src() + u"/link"_s));
        QVERIFY(QFile::link(m_root->filePath(u"outside dir"_s), Src() + u"/linkdir"_s));
        auto job = NewJob(u"Hostile"_s, btFull);
        RunBackup(*job);
        const QString point = Dest() + u"/Hostile/"_s + Points(u"Hostile"_s).first();
        // A well-formed tail after the path: kind, octal mode, two numeric fields, then seconds
        // and nine digits of nanoseconds, all tab-separated.
        const QByteArray good = "\tf\t0777\t0\t0\t1.000000000";
        // Each line breaks one rule, as the notes beside some of them say. All 18 must be dropped.
        const QByteArray damaged[] = {
            ".." + good,
            "src/.." + good,
            "src/../../outside.txt" + good,
            QFile::encodeName(outside) + good,
            good,                                     // empty path
            "",                                       // empty line
            "src/a\x01.txt" + good,                   // a raw control character
            "src//a.txt" + good,                      // an empty component
            "src/a.txt\\q" + good,                    // an escape that is not one
            "src/a.txt\tf\t0999\t0\t0\t1.000000000",  // not octal
            "src/a.txt\tf\t77777\t0\t0\t1.000000000", // too many mode digits
            "src/a.txt\tf\t0644\t99999999999\t0\t1.000000000",
            "src/a.txt\tf\t0644\t0\t4294967295\t1.000000000",
            "src/a.txt\tf\t0644\t0\t0\t99999999999999999999.000000000",
            "src/a.txt\tf\t0644\t0\t0\t1.0000000001",
            "src/a.txt\tf\t0644\t0\t0\t1.000000000\textra",
            "src/a.txt\tx\t0644\t0\t0\t1.000000000",
            "src/link\tl\t0777\t0\t0\t1.000000000", // a link without its target
        };
        // CRLF endings are used as well, so the list must still split into numbered lines.
        QByteArray list("\xEF\xBB\xBF");
        for (const QByteArray& line : damaged)
            list += line + "\r\n";
        // Well-formed lines that must not reach outside either: a link is never followed, an item
        // below a link is refused.
        list += "src/link\tf\t0777\t0\t0\t1.000000000\r\n";
        list += "src/link\tl\t0777\t0\t0\t1.000000000\t/etc\r\n";
        list += "src/linkdir/x.txt\tf\t0777\t0\t0\t1.000000000\r\n";
        // The written list replaces the point's own metadata list.
        Write(point + u"/_rm.vll"_s, list);
        const TStatus outsideBefore = StatusOf(outside);
        const TStatus insideBefore = StatusOf(m_root->filePath(u"outside dir/x.txt"_s));
        const TSnapshot restored = Restore(*job, u"hostile"_s);
        // a.txt still comes back whole despite the damaged metadata.
        QCOMPARE(restored.at(u"a.txt"_s).Data, QByteArray("a"));
        const QStringList log = job->LastJobResult.Log;
        // Exactly one "left out" line for each damaged line.
        QCOMPARE(log.filter(u"A damaged line of the metadata list is left out"_s).size(), int(std::size(damaged)));
        for (int line = 1; line <= int(std::size(damaged)); ++line) {
            // Damaged lines are numbered 1 to 18. Each warning must end with the list's name and
            // its line number, and only once.
            const QString ending = u"/_rm.vll:"_s + QString::number(line);
            QVERIFY2(
                std::count_if(log.begin(), log.end(), [&](const QString& text) { return text.endsWith(ending); }) == 1,
                qPrintable(log.join(u'\n')));
        }
        // Exactly one of the well-formed lines after the damaged ones is refused as leading
        // outside.
        QVERIFY(log.filter(u"leads outside the output folder"_s).size() == 1);
        // At least one error per damaged line.
        QVERIFY(job->LastJobResult.ErrorsCount >= int(std::size(damaged)));
        for (const auto& [path, before] :
             {std::pair{outside, outsideBefore}, std::pair{m_root->filePath(u"outside dir/x.txt"_s), insideBefore}}) {
            // Mode and nanosecond time of both outside files must be as before the restore.
            const TStatus after = StatusOf(path);
            QCOMPARE(after.Mode, before.Mode);
            QCOMPARE(after.MTimeNs, before.MTimeNs);
        }
        // The folder the link points to keeps the mode it was made with.
        QCOMPARE(StatusOf(m_root->filePath(u"outside dir"_s)).Mode, 0755);
    }
};

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestBackupRestore)
#include "tst_BackupRestore.moc"
