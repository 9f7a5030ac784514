// The engine on its own: what goes in comes out (content, times, permission bits, links) at
// every level and encryption, on both the whole-entry and the streamed path; entry order;
// the failure, progress and store-file events; wrong passwords and tampered data.

#include "ZipTestSupport.h"

#include "archive/Pbkdf2Sha1.h"
#include "archive/TZipAes.h"
#include "archive/TZipReader.h"
#include "archive/TZipWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZipTest;

// Lets the enum types serve as QTest data columns and QFETCH values.
Q_DECLARE_METATYPE(TZipLevel)
Q_DECLARE_METATYPE(TZipEncryption)

namespace {

// The password every encrypted test archive is written with; the wrong-password test uses other
// texts.
const QByteArray Password = QByteArrayLiteral("s3cret pass");

// Adds every file below root under its relative path, folders as folder entries.
bool PackTree(TZipWriter& writer, const QString& root, const QStringList& relativePaths) {
    // The writer's store-file hook replaces the entry name it was about to use with the relative
    // path set just before each add, so entries keep their folder part.
    QString name;
    writer.OnStoreFile = [&name](QString& entryName, const QString&) { entryName = name; };
    for (const QString& relative : relativePaths) {
        name = relative;
        // A trailing "/" marks a folder entry, added by name with no source file. The first failed
        // add stops the packing with false.
        if (relative.endsWith(u'/')) {
            if (!writer.AddFolder(relative))
                return false;
        } else if (writer.AddFile(root + u'/' + relative) != TZipAddResult::Added) {
            return false;
        }
    }
    return true;
}

// One call of the writer's failure event: the source path and the error it reported.
struct TRecordedFailure {
    QString Source;
    TZipError Error;
};

} // namespace

class TestZipEngine : public QObject {
    Q_OBJECT

private:
    // One temporary folder for the whole test object, removed when the object is destroyed. Each
    // test and data row uses its own names inside it, so none sees another's files.
    QTemporaryDir m_dir;
    QString Path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void entryOrderIsAddOrder();
    void storedByMask_data();
    void storedByMask();
    void failedSourceIsSkipped_data();
    void failedSourceIsSkipped();
    void cancelledStreamLeavesValidArchive();
    void wrongPassword_data();
    void wrongPassword();
    void tamperedEntry_data();
    void tamperedEntry();
    void zip64RecordsInTinyArchive();
    void createReplacesAndAbandonRemoves();
    void extractionReplacesReadOnlyFile();
    void extractionProgressAndCancel();
    void keyDerivationMatchesOpenSsl_data();
    void keyDerivationMatchesOpenSsl();
};

void TestZipEngine::roundTrip_data() {
    QTest::addColumn<TZipLevel>("level");
    QTest::addColumn<TZipEncryption>("encryption");
    QTest::addColumn<bool>("streamed");
    // Every combination: 2 paths × 4 levels × 5 encryptions = 40 rows, tagged like "streamed
    // normal aes256".
    const std::pair<const char*, TZipLevel> levels[] = {{"stored", TZipLevel::Stored},
                                                        {"fastest", TZipLevel::Fastest},
                                                        {"normal", TZipLevel::Normal},
                                                        {"max", TZipLevel::Max}};
    const std::pair<const char*, TZipEncryption> methods[] = {{"plain", TZipEncryption::None},
                                                              {"aes128", TZipEncryption::Aes128},
                                                              {"aes192", TZipEncryption::Aes192},
                                                              {"aes256", TZipEncryption::Aes256},
                                                              {"zipcrypto", TZipEncryption::ZipCrypto}};
    for (const bool streamed : {false, true})
        for (const auto& [levelName, level] : levels)
            for (const auto& [methodName, method] : methods)
                QTest::addRow("%s %s %s", streamed ? "streamed" : "whole", levelName, methodName)
                    << level << method << streamed;
}

void TestZipEngine::roundTrip() {
    QFETCH(TZipLevel, level);
    QFETCH(TZipEncryption, encryption);
    QFETCH(bool, streamed);
    // The data tag keeps each row's source, output and archive apart.
    const QString source = Path(QStringLiteral("rt-src-%1").arg(QLatin1String(QTest::currentDataTag())));
    const QString output = Path(QStringLiteral("rt-out-%1").arg(QLatin1String(QTest::currentDataTag())));
    const QString archive = Path(QStringLiteral("rt-%1.zip").arg(QLatin1String(QTest::currentDataTag())));
    // The files cover compressible text, random bytes that barely compress, an empty file, a
    // read-only file and a non-ASCII name with execute bits, each with its own time and mode.
    WriteFile(source + QStringLiteral("/docs/notes.txt"), TextBytes(300000), 1600000001, 0640);
    WriteFile(source + QStringLiteral("/docs/raw.bin"), RandomBytes(150000), 1600000003, 0600);
    WriteFile(source + QStringLiteral("/empty"), {}, 1500000000, 0644);
    WriteFile(source + QStringLiteral("/read only.txt"), TextBytes(1000, 2), 1400000000, 0444);
    WriteFile(source + QStringLiteral("/ünïcode ©.txt"), TextBytes(5000, 3), 1650000000, 0755);
    // A relative link, which must come back as a link and not as the content it points to.
    QVERIFY(QFile::link(QStringLiteral("docs/notes.txt"), source + QStringLiteral("/link")));
    // The folder entry comes before the files in it; the archive must hold exactly these 7
    // entries.
    const QStringList entries = {QStringLiteral("docs/"),         QStringLiteral("docs/notes.txt"),
                                 QStringLiteral("docs/raw.bin"),  QStringLiteral("empty"),
                                 QStringLiteral("read only.txt"), QStringLiteral("ünïcode ©.txt"),
                                 QStringLiteral("link")};

    TZipWriterSettings settings;
    settings.Level = level;
    settings.Encryption = encryption;
    settings.Password = Password;
    // Two workers, so whole entries are compressed in parallel while the writer keeps order.
    settings.Threads = 2;
    if (streamed)
        settings.WholeEntryLimit = 40000; // the two larger files go through the chunked path
    TZipWriter writer(settings);
    QList<TRecordedFailure> failures;
    writer.OnFailure = [&failures](const QString& path, const TZipError& error) { failures.append({path, error}); };
    QVERIFY(writer.Create(archive));
    QVERIFY(PackTree(writer, source, entries));
    QVERIFY2(writer.Close(), qPrintable(writer.LastError().Text()));
    QVERIFY(failures.isEmpty());

    TZipReader reader;
    QVERIFY2(reader.Open(archive, Password), qPrintable(reader.LastError().Text()));
    QCOMPARE(int(reader.Entries().size()), entries.size());
    for (const TZipEntryInfo& entry : reader.Entries()) {
        const bool hasData = !entry.IsDirectory && entry.Size > 0;
        // Every non-folder entry is encrypted when encryption is on, the empty file and the link
        // included; only AES entries carry a strength.
        QCOMPARE(entry.IsEncrypted(), encryption != TZipEncryption::None && !entry.IsDirectory);
        QCOMPARE(entry.AesStrength != 0,
                 encryption != TZipEncryption::None && encryption != TZipEncryption::ZipCrypto && !entry.IsDirectory);
        // The large text file must be deflated (method 8) at any level above Stored.
        if (entry.Name == QStringLiteral("docs/notes.txt"))
            QCOMPARE(entry.Method, level == TZipLevel::Stored ? 0 : 8);
        // Entries with no data, every entry at Stored level, and links are stored (method 0).
        // Other entries, such as the random file, are not checked here.
        if (!hasData || level == TZipLevel::Stored || entry.IsSymlink)
            QCOMPARE(entry.Method, 0);
    }
    QVERIFY2(reader.ExtractAll(output), qPrintable(reader.LastError().Text()));

    // ReadTree keys include folders with a trailing "/", each mapped to content, mode and time;
    // the two trees must match item for item.
    const auto expected = ReadTree(source);
    const auto actual = ReadTree(output);
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const TFileState& got = actual.value(it.key());
        QVERIFY2(got.Content == it->Content, qPrintable(it.key()));
        QCOMPARE(got.Mode, it->Mode);
        if (!it.key().endsWith(u'/')) // a folder's time is the time the entry was added
            QCOMPARE(got.MTimeSeconds, it->MTimeSeconds);
    }
}

void TestZipEngine::entryOrderIsAddOrder() {
    // Small files compress on the workers while larger ones stream in between; the archive must
    // still list them exactly in the order they were added.
    const QString source = Path(QStringLiteral("order-src"));
    QStringList names;
    for (int i = 0; i < 120; ++i) {
        // Zero-padded to three digits, e.g. "f007.txt", so name order and number order agree.
        const QString name = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        // Every 17th file (i = 0, 17, …, 119, eight in all) has 200000 bytes, above the 100000
        // whole-entry limit, so it streams. The rest take (i·7919) mod 5000 bytes; i = 2 gives
        // 15838 mod 5000 = 838.
        const int64_t size = (i % 17 == 0) ? 200000 : (i * 7919) % 5000;
        WriteFile(source + u'/' + name, TextBytes(size, i), 1600000000 + i);
        names.append(name);
    }
    // Added in reverse name order, so an archive that sorted its entries would fail the
    // comparison.
    std::reverse(names.begin(), names.end());
    TZipWriterSettings settings;
    settings.Threads = 2;
    settings.WholeEntryLimit = 100000;
    settings.MaxQueuedBytes = 30000; // forces waits on the queue too
    TZipWriter writer(settings);
    QVERIFY(writer.Create(Path(QStringLiteral("order.zip"))));
    QVERIFY(PackTree(writer, source, names));
    QVERIFY(writer.Close());
    TZipReader reader;
    QVERIFY(reader.Open(Path(QStringLiteral("order.zip"))));
    QStringList listed;
    for (int i = 0; i < int(reader.Entries().size()); ++i) {
        listed.append(reader.Entries()[size_t(i)].Name);
        // Each entry's data is tested too, not only its place in the list.
        QVERIFY2(reader.TestEntry(i), qPrintable(reader.LastError().Text()));
    }
    QCOMPARE(listed, names);
}

void TestZipEngine::storedByMask_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("stored");
    QTest::newRow("mask matches") << QStringLiteral("photo.jpg") << true;
    QTest::newRow("mask ignores case") << QStringLiteral("PHOTO.JPG") << true;
    QTest::newRow("second mask") << QStringLiteral("old.tar.gz") << true;
    QTest::newRow("no mask") << QStringLiteral("notes.txt") << false;
    // Masks match the end of the whole name: "jpg.txt" ends in ".txt" and matches neither mask.
    QTest::newRow("extension only inside name") << QStringLiteral("jpg.txt") << false;
}

void TestZipEngine::storedByMask() {
    QFETCH(QString, fileName);
    QFETCH(bool, stored);
    const QString source = Path(QStringLiteral("mask/") + fileName);
    WriteFile(source, TextBytes(20000));
    TZipWriterSettings settings;
    // Max level, so a name no mask matches is deflated (method 8) and a matched one stored (method
    // 0).
    settings.Level = TZipLevel::Max;
    settings.StoredMasks = {QStringLiteral("*.jpg"), QStringLiteral("*.gz")};
    TZipWriter writer(settings);
    const QString archive = Path(QStringLiteral("mask-%1.zip").arg(QLatin1String(QTest::currentDataTag())));
    QVERIFY(writer.Create(archive));
    QCOMPARE(writer.AddFile(source), TZipAddResult::Added);
    QVERIFY(writer.Close());
    TZipReader reader;
    QVERIFY(reader.Open(archive));
    QCOMPARE(reader.Entries().at(0).Name, fileName);
    QCOMPARE(reader.Entries().at(0).Method, stored ? 0 : 8);
    QVERIFY(reader.TestEntry(0));
}

void TestZipEngine::failedSourceIsSkipped_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    // Any source that cannot be opened fails with the same code; only a read failing after a good
    // open and a rejected entry name have codes of their own.
    QTest::newRow("missing file") << QStringLiteral("missing") << int(zeCannotOpenFile);
    QTest::newRow("folder given as file") << QStringLiteral("folder") << int(zeCannotOpenFile);
    QTest::newRow("fifo") << QStringLiteral("fifo") << int(zeCannotOpenFile);
    QTest::newRow("write-locked by another program") << QStringLiteral("locked") << int(zeCannotOpenFile);
    QTest::newRow("read fails after open") << QStringLiteral("unreadable") << int(zeCannotReadFile);
    QTest::newRow("entry name leaves the archive") << QStringLiteral("badname") << int(zeInvalidEntryName);
}

void TestZipEngine::failedSourceIsSkipped() {
    QFETCH(QString, kind);
    QFETCH(int, code);
    const QString folder = Path(QStringLiteral("fail-") + kind);
    WriteFile(folder + QStringLiteral("/before.txt"), TextBytes(3000, 1));
    WriteFile(folder + QStringLiteral("/after.txt"), TextBytes(3000, 2));
    QString bad = folder + QStringLiteral("/bad");
    int lockHolder = -1;
    // bad is set up per kind; for "missing" it is simply never created.
    if (kind == QStringLiteral("folder")) {
        QVERIFY(QDir().mkpath(bad));
    } else if (kind == QStringLiteral("fifo")) {
        QCOMPARE(mkfifo(QFile::encodeName(bad).constData(), 0644), 0);
    } else if (kind == QStringLiteral("locked") || kind == QStringLiteral("badname")) {
        WriteFile(bad, TextBytes(3000, 3));
        if (kind == QStringLiteral("locked")) {
            // A second open of the file holds an open-file-description write lock over all of it.
            // Such locks conflict even within one process, so with LockSources set the writer
            // meets it as a lock held by another program.
            lockHolder = ::open(QFile::encodeName(bad).constData(), O_RDWR | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            QCOMPARE(fcntl(lockHolder, F_OFD_SETLK, &lock), 0);
        }
    } else if (kind == QStringLiteral("unreadable")) {
        bad = QStringLiteral("/proc/self/mem"); // opens, then every read at offset 0 fails
    }
    TZipWriterSettings settings;
    // Sources are locked while they are read, which is what makes the locked row fail.
    settings.LockSources = true;
    TZipWriter writer(settings);
    QList<TRecordedFailure> failures;
    writer.OnFailure = [&failures](const QString& path, const TZipError& error) { failures.append({path, error}); };
    // Only in the badname row: the entry for bad is renamed so it would climb out of the
    // extraction folder.
    writer.OnStoreFile = [&kind](QString& name, const QString&) {
        if (kind == QStringLiteral("badname") && name == QStringLiteral("bad"))
            name = QStringLiteral("../bad");
    };
    const QString archive = Path(QStringLiteral("fail-%1.zip").arg(kind));
    QVERIFY(writer.Create(archive));
    QCOMPARE(writer.AddFile(folder + QStringLiteral("/before.txt")), TZipAddResult::Added);
    // The failed source is skipped, and the archive goes on taking the next file.
    QCOMPARE(writer.AddFile(bad), TZipAddResult::Failed);
    QCOMPARE(writer.AddFile(folder + QStringLiteral("/after.txt")), TZipAddResult::Added);
    QVERIFY(writer.Close());
    if (lockHolder >= 0)
        ::close(lockHolder);

    // Exactly one failure event, naming the path as it was given.
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.at(0).Source, bad);
    QCOMPARE(int(failures.at(0).Error.Code), code);
    if (code == zeCannotOpenFile)
        QCOMPARE(failures.at(0).Error.Text(), QStringLiteral("Cannot open file \"%1\"").arg(bad));
    TZipReader reader;
    QVERIFY(reader.Open(archive));
    // The failed source leaves no entry, and the others keep their order.
    QCOMPARE(int(reader.Entries().size()), 2);
    QCOMPARE(reader.Entries().at(0).Name, QStringLiteral("before.txt"));
    QCOMPARE(reader.Entries().at(1).Name, QStringLiteral("after.txt"));
    QVERIFY(reader.TestEntry(0));
    QVERIFY(reader.TestEntry(1));
}

void TestZipEngine::cancelledStreamLeavesValidArchive() {
    const QString folder = Path(QStringLiteral("cancel"));
    WriteFile(folder + QStringLiteral("/small.txt"), TextBytes(1000));
    WriteFile(folder + QStringLiteral("/large.txt"), TextBytes(5 << 20));
    WriteFile(folder + QStringLiteral("/next.txt"), TextBytes(2000, 4));
    TZipWriterSettings settings;
    // The 5 MiB file exceeds the 1 MiB limit and streams; the two small files are read whole.
    settings.WholeEntryLimit = 1 << 20;
    TZipWriter writer(settings);
    int calls = 0;
    QList<double> seen;
    writer.OnProgress = [&](double percent) {
        seen.append(percent);
        return ++calls != 3; // cancel part-way through the large file
    };
    QVERIFY(writer.Create(Path(QStringLiteral("cancel.zip"))));
    QCOMPARE(writer.AddFile(folder + QStringLiteral("/small.txt")), TZipAddResult::Added);
    // Cancelled rather than Failed, and the writer still takes the next file afterwards.
    QCOMPARE(writer.AddFile(folder + QStringLiteral("/large.txt")), TZipAddResult::Cancelled);
    QCOMPARE(writer.AddFile(folder + QStringLiteral("/next.txt")), TZipAddResult::Added);
    QVERIFY(writer.Close());
    QCOMPARE(seen.at(0), 100.0); // the small file, read whole
    // The second call comes from within the large file, before the third call cancels it.
    QVERIFY(seen.at(1) > 0.0 && seen.at(1) < 100.0);

    TZipReader reader;
    QVERIFY(reader.Open(Path(QStringLiteral("cancel.zip"))));
    // The cancelled file leaves no entry: small.txt is entry 0 and next.txt entry 1.
    QCOMPARE(int(reader.Entries().size()), 2);
    QCOMPARE(reader.Entries().at(1).Name, QStringLiteral("next.txt"));
    QByteArray content;
    // Read in full under a 1 MiB limit, and it must match what was written.
    QVERIFY(reader.ReadEntry(1, &content, 1 << 20));
    QCOMPARE(content, TextBytes(2000, 4));
}

void TestZipEngine::wrongPassword_data() {
    QTest::addColumn<TZipEncryption>("encryption");
    QTest::addColumn<bool>("streamed");
    // AES rows stop after six wrong passwords; ZipCrypto rows try all 300.
    QTest::newRow("aes128") << TZipEncryption::Aes128 << false;
    QTest::newRow("aes256 streamed") << TZipEncryption::Aes256 << true;
    QTest::newRow("zipcrypto") << TZipEncryption::ZipCrypto << false;
    QTest::newRow("zipcrypto streamed") << TZipEncryption::ZipCrypto << true;
}

void TestZipEngine::wrongPassword() {
    QFETCH(TZipEncryption, encryption);
    QFETCH(bool, streamed);
    const QString source = Path(QStringLiteral("pw/secret.txt"));
    WriteFile(source, TextBytes(100000));
    TZipWriterSettings settings;
    settings.Encryption = encryption;
    settings.Password = Password;
    // A 10000-byte limit puts the 100000-byte file on the streamed path.
    if (streamed)
        settings.WholeEntryLimit = 10000;
    const QString archive = Path(QStringLiteral("pw-%1.zip").arg(QLatin1String(QTest::currentDataTag())));
    TZipWriter writer(settings);
    QVERIFY(writer.Create(archive));
    QCOMPARE(writer.AddFile(source), TZipAddResult::Added);
    QVERIFY(writer.Close());

    // The traditional check byte lets 1 in 256 wrong passwords through; those must still fail
    // on the data, never yield wrong bytes. Try many.
    int refused = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
        TZipReader reader;
        // Opening succeeds with any password; the check comes when data is read.
        QVERIFY(reader.Open(archive, QByteArrayLiteral("wrong ") + QByteArray::number(attempt)));
        const QString output =
            Path(QStringLiteral("pw-out-%1-%2").arg(QLatin1String(QTest::currentDataTag())).arg(attempt));
        // The password check refuses it, or, for a wrong password that gets through, the data
        // check does.
        QVERIFY(!reader.ExtractAll(output));
        QVERIFY(reader.LastError().Code == zeWrongPassword || reader.LastError().Code == zeIntegrityCheckFailed);
        // No output is left behind, not even an empty or partial file.
        QVERIFY(QDir(output).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        ++refused;
        // attempt 5 is the sixth try.
        if (encryption != TZipEncryption::ZipCrypto && attempt == 5)
            break;
    }
    TZipReader reader;
    // No password fails as well; then the same reader, reopened with the right password, reads the
    // entry.
    QVERIFY(reader.Open(archive, {}));
    QVERIFY(!reader.TestEntry(0)); // no password at all
    QVERIFY(reader.Open(archive, Password));
    QVERIFY(reader.TestEntry(0));
    QVERIFY(refused > 0);
}

void TestZipEngine::tamperedEntry_data() {
    QTest::addColumn<TZipEncryption>("encryption");
    QTest::addColumn<TZipLevel>("level");
    // Encrypted and plain, stored and deflated, so each of the reader's integrity checks is
    // reached.
    QTest::newRow("aes256 deflated") << TZipEncryption::Aes256 << TZipLevel::Normal;
    QTest::newRow("aes128 stored") << TZipEncryption::Aes128 << TZipLevel::Stored;
    QTest::newRow("zipcrypto stored") << TZipEncryption::ZipCrypto << TZipLevel::Stored;
    QTest::newRow("plain stored") << TZipEncryption::None << TZipLevel::Stored;
    QTest::newRow("plain deflated") << TZipEncryption::None << TZipLevel::Normal;
}

void TestZipEngine::tamperedEntry() {
    QFETCH(TZipEncryption, encryption);
    QFETCH(TZipLevel, level);
    const QString source = Path(QStringLiteral("tamper/data.txt"));
    WriteFile(source, TextBytes(50000));
    TZipWriterSettings settings;
    settings.Encryption = encryption;
    settings.Level = level;
    settings.Password = Password;
    const QString archive = Path(QStringLiteral("tamper-%1.zip").arg(QLatin1String(QTest::currentDataTag())));
    TZipWriter writer(settings);
    QVERIFY(writer.Create(archive));
    QCOMPARE(writer.AddFile(source), TZipAddResult::Added);
    QVERIFY(writer.Close());

    TZipReader probe;
    QVERIFY(probe.Open(archive, Password));
    // The middle of the entry's data as written: data starting at offset 40 with 50000 bytes gives
    // offset 25040.
    const qint64 middle = qint64(probe.Entries().at(0).DataOffset) + qint64(probe.Entries().at(0).CompressedSize / 2);
    // Closed before the file is changed underneath it.
    probe.Close();
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(middle));
    char byte = 0;
    QVERIFY(file.getChar(&byte));
    QVERIFY(file.seek(middle));
    // One bit (0x20) flipped in place; the archive keeps its size and structure.
    QVERIFY(file.putChar(char(byte ^ 0x20)));
    file.close();

    TZipReader reader;
    QVERIFY(reader.Open(archive, Password));
    const QString output = Path(QStringLiteral("tamper-out-%1").arg(QLatin1String(QTest::currentDataTag())));
    QVERIFY(!reader.ExtractAll(output));
    // A CRC or authentication failure, or a deflate stream that the change made invalid.
    QVERIFY2(reader.LastError().Code == zeIntegrityCheckFailed || reader.LastError().Code == zeDamagedArchive,
             qPrintable(reader.LastError().Text()));
    // Nothing is extracted, not even the damaged file in part.
    QVERIFY(QDir(output).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

void TestZipEngine::zip64RecordsInTinyArchive() {
    // Once an empty archive, once with one one-byte entry.
    for (const bool withEntry : {false, true}) {
        const QString archive = Path(QStringLiteral("tiny-%1.zip").arg(withEntry));
        TZipWriter writer;
        QVERIFY(writer.Create(archive));
        // Modification times for AddData are given in nanoseconds since the epoch.
        if (withEntry)
            QVERIFY(writer.AddData(QStringLiteral("a.txt"), QByteArrayLiteral("a"), 1600000000000000000LL));
        QVERIFY(writer.Close());
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (!withEntry) { // 7-Zip opens no archive that starts with a Zip64 end record
            // Only the 22-byte classic end record, its counts and offsets all zero.
            QCOMPARE(bytes, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
            continue;
        }
        // Zip64 end record (56 bytes), its locator (20), then the classic end record (22).
        QVERIFY(bytes.size() >= 98);
        // Offsets from the end: 98 = 56 + 20 + 22 for the Zip64 record, 42 = 20 + 22 for its
        // locator.
        QCOMPARE(bytes.mid(bytes.size() - 98, 4), QByteArray("PK\x06\x06", 4));
        QCOMPARE(bytes.mid(bytes.size() - 42, 4), QByteArray("PK\x06\x07", 4));
        QCOMPARE(bytes.mid(bytes.size() - 22, 4), QByteArray("PK\x05\x06", 4));
        if (withEntry) {
            // The local header of a.txt carries a Zip64 extra field (ID 0x0001) of 16 bytes, two
            // 8-byte sizes; the first, little-endian, is the uncompressed size 1.
            const QByteArray zip64 = ExtraField(LocalExtraOf(bytes, "a.txt"), 0x0001);
            QCOMPARE(zip64.size(), 16);
            QCOMPARE(zip64.left(8), QByteArray("\x01\0\0\0\0\0\0\0", 8));
        }
    }
}

void TestZipEngine::createReplacesAndAbandonRemoves() {
    const QString archive = Path(QStringLiteral("replace.zip"));
    WriteFile(archive, QByteArrayLiteral("an old archive"));
    {
        TZipWriter writer;
        QVERIFY(writer.Create(archive));
        // An old file must not survive a run that never closes its archive.
        QVERIFY(!QFile::exists(archive));
        QVERIFY(writer.AddData(QStringLiteral("x"), QByteArrayLiteral("x"), 0));
    }
    // Destroying the writer without Close removes its file: neither the archive nor any hidden or
    // temporary file beginning with its name remains.
    QVERIFY(!QFile::exists(archive));
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("replace.zip*")}, QDir::Files | QDir::Hidden), QStringList());
    TZipWriter writer;
    QVERIFY(writer.Create(archive));
    QVERIFY(writer.Close());
    QVERIFY(QFile::exists(archive));
    // A closed archive is created without read access for group and others.
    QCOMPARE(QFile::permissions(archive) & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());
}

void TestZipEngine::extractionReplacesReadOnlyFile() {
    const QString output = Path(QStringLiteral("ro-out"));
    // The file to be replaced is read-only (0444), and extraction must still put the new content
    // in.
    WriteFile(output + QStringLiteral("/sub/file.txt"), QByteArrayLiteral("old"), 1000000000, 0444);
    WriteFile(output + QStringLiteral("/unrelated.txt"), QByteArrayLiteral("keep"), 1000000000, 0644);
    TZipWriter writer;
    QVERIFY(writer.Create(Path(QStringLiteral("ro.zip"))));
    // Mode S_IFREG | 0644 and a time in nanoseconds; both must come back on the extracted file,
    // the time as 1700000000 seconds.
    QVERIFY(writer.AddData(QStringLiteral("sub/file.txt"), QByteArrayLiteral("new content"), 1700000000000000000LL,
                           S_IFREG | 0644));
    QVERIFY(writer.Close());
    TZipReader reader;
    QVERIFY(reader.Open(Path(QStringLiteral("ro.zip"))));
    QVERIFY2(reader.ExtractEntry(QStringLiteral("sub/file.txt"), output), qPrintable(reader.LastError().Text()));
    const auto tree = ReadTree(output);
    QCOMPARE(tree.value(QStringLiteral("sub/file.txt")).Content, QByteArrayLiteral("new content"));
    QCOMPARE(tree.value(QStringLiteral("sub/file.txt")).Mode & 0777, 0644u);
    QCOMPARE(tree.value(QStringLiteral("sub/file.txt")).MTimeSeconds, 1700000000);
    QCOMPARE(tree.value(QStringLiteral("unrelated.txt")).Content, QByteArrayLiteral("keep"));
    // Three items: the folder "sub/", its file and the untouched unrelated.txt.
    QCOMPARE(tree.size(), 3);
}

void TestZipEngine::extractionProgressAndCancel() {
    const QString archive = Path(QStringLiteral("progress.zip"));
    TZipWriter writer;
    QVERIFY(writer.Create(archive));
    QVERIFY(writer.AddData(QStringLiteral("a.txt"), TextBytes(600000), 0));
    // A link entry: its data is the link's target and its mode carries S_IFLNK.
    QVERIFY(writer.AddData(QStringLiteral("link"), QByteArrayLiteral("a.txt"), 0, S_IFLNK | 0777));
    QVERIFY(writer.AddData(QStringLiteral("b.txt"), TextBytes(900000, 2), 0));
    QVERIFY(writer.Close());

    TZipReader reader;
    QVERIFY(reader.Open(archive));
    QList<double> seen;
    reader.OnProgress = [&seen](double percent) {
        seen.append(percent);
        return true;
    };
    QVERIFY(reader.ExtractAll(Path(QStringLiteral("progress-out"))));
    QVERIFY(seen.size() > 2);
    // Progress only rises, and it ends at exactly 100.
    QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
    QCOMPARE(seen.last(), 100.0);

    // Cancelled part-way: the entry being written is not left behind, half or whole.
    int calls = 0;
    // The first call continues and the second cancels.
    reader.OnProgress = [&calls](double) { return ++calls < 2; }; // within a.txt
    const QString output = Path(QStringLiteral("progress-cancel"));
    QVERIFY(!reader.ExtractAll(output));
    QCOMPARE(reader.LastError().Code, zeCancelled);
    QCOMPARE(reader.LastError().Text(), QStringLiteral("Cancelled"));
    // After the cancel the output folder holds nothing at all.
    QCOMPARE(QDir(output).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestZipEngine::keyDerivationMatchesOpenSsl_data() {
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("length");
    // Lengths as AES entries use them: two keys of the AES key size plus a 2-byte verifier, so 34
    // = 2·16 + 2, 50 = 2·24 + 2 and 66 = 2·32 + 2, with salts of 8, 12 and 16 bytes.
    QTest::newRow("AES-128 keys") << QByteArrayLiteral("password") << QByteArrayLiteral("8 bytes!") << 1000 << 34;
    QTest::newRow("AES-192 keys") << QByteArrayLiteral("pässwörd") << QByteArrayLiteral("twelve bytes") << 1000 << 50;
    QTest::newRow("AES-256 keys") << QByteArrayLiteral("p") << QByteArrayLiteral("sixteen bytes...") << 1000 << 66;
    // 20 bytes is one SHA-1 output; 25 needs a second, partial block; 101 needs six blocks, the
    // last of them giving 1 byte.
    QTest::newRow("one round") << QByteArrayLiteral("password") << QByteArrayLiteral("salt") << 1 << 20;
    QTest::newRow("two rounds, partial block") << QByteArrayLiteral("password") << QByteArrayLiteral("salt") << 2 << 25;
    QTest::newRow("empty password") << QByteArray() << QByteArrayLiteral("8 bytes!") << 1000 << 34;
    // A 64-byte password fills one SHA-1 block and serves as the HMAC key as it is; one of 65
    // bytes must be hashed first.
    QTest::newRow("password of one block") << QByteArray(64, 'k') << QByteArrayLiteral("8 bytes!") << 1000 << 34;
    QTest::newRow("password longer than a block") << QByteArray(65, 'k') << QByteArrayLiteral("8 bytes!") << 1000 << 66;
    QTest::newRow("more blocks than lanes") << QByteArrayLiteral("password") << QByteArrayLiteral("salt") << 7 << 101;
}

void TestZipEngine::keyDerivationMatchesOpenSsl() {
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(int, length);
    QByteArray expected(length, '\0');
    // OpenSSL's PBKDF2 with SHA-1 gives the reference bytes; a result of 1 means it succeeded.
    QCOMPARE(PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations,
                               EVP_sha1(), length, reinterpret_cast<unsigned char*>(expected.data())),
             1);
    QByteArray derived(length, '\0');
    TZipAes::DeriveKey(password, salt, iterations, reinterpret_cast<unsigned char*>(derived.data()), length);
    QCOMPARE(derived.toHex(), expected.toHex());
    // Both ways of deriving, whichever this processor takes by default.
    for (const bool shaInstructions : {false, true}) {
        // The instruction path is tried only where the processor has SHA instructions.
        if (shaInstructions && !HasShaInstructions())
            continue;
        derived.fill('\0');
        Pbkdf2Sha1(password, salt, iterations, reinterpret_cast<unsigned char*>(derived.data()), length,
                   shaInstructions);
        QCOMPARE(derived.toHex(), expected.toHex());
    }
}

// A test main without a GUI application object.
QTEST_GUILESS_MAIN(TestZipEngine)
#include "tst_ZipEngine.moc"
