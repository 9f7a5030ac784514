/*
 * Reads ZIP archives, including Zip64, entries encrypted with ZIP AES or the traditional scheme,
 * and stored or Deflate data. Open finds the end record in the file's tail, follows a Zip64
 * locator when there is one, and reads the central directory. ParseCentralDirectory then checks
 * every local header and that no two entries overlap. Decode is the one path an entry's bytes
 * take: it decrypts, inflates, checks size, CRC and MAC, and hands the data to a sink supplied by
 * ReadContent, TestEntry or ExtractOne. Extraction writes through a TOutputFolder under temporary
 * names that are then committed; folder modes and times come last.
 */
#include "archive/TZipReader.h"

#include "archive/TOutputFolder.h"
#include "archive/TZipAes.h"
#include "archive/TZipCrypto.h"
#include "archive/ZipFormat.h"

#include <QFile>

#include <libdeflate.h>
#include <openssl/crypto.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZipFormat;

// A folder made during extraction, with the mode and time it should get. It is kept until
// ApplyFolderMeta runs, after every file is written.
struct TZipReader::TFolderMeta {
    QStringList Components;
    uint32_t Mode = 0;
    int64_t MTimeNs = 0;
};

namespace {

// 256 KiB: the size of each streaming read, of the inflate output buffer, and of the pieces handed
// to a sink.
constexpr int64_t ReadChunk = 256 * 1024;
// Entries up to this size are inflated whole (see Decode).
constexpr uint64_t WholeEntrySize = 4 << 20;

// libdeflate's decompressor is costly to set up; each thread keeps one.
libdeflate_decompressor* Decompressor() {
    // The thread_local cache frees its decompressor when the thread ends. If allocation fails it
    // holds nullptr, and Decode then uses the streaming inflater instead.
    struct TCache {
        libdeflate_decompressor* Decompressor = libdeflate_alloc_decompressor();
        ~TCache() { libdeflate_free_decompressor(Decompressor); }
    };
    thread_local TCache cache;
    return cache.Decompressor;
}

bool HostKeepsUnixMode(uint16_t versionMadeBy) {
    // The host is the high byte of "version made by". Only Unix and macOS hosts have the upper 16
    // bits of the external attributes read as a mode.
    const uint8_t host = uint8_t(versionMadeBy >> 8);
    return host == HostUnix || host == HostMacOsX;
}

// A link comes back exactly as it was stored, whatever it points to: a backup of a home folder
// holds links to absolute paths. Extraction stays inside the output folder because nothing is
// ever written through a link (entries below a link are refused, files replace links).
bool UsableLinkTarget(const QByteArray& target) {
    // Only an empty target, or one with a NUL byte that no link can hold, is refused.
    return !target.isEmpty() && !target.contains('\0');
}

struct timespec ToTimespec(int64_t ns) {
    struct timespec time {};
    // Rounds seconds toward negative infinity so tv_nsec stays within 0..999999999. For example,
    // -1500000000 ns gives tv_sec -2 and tv_nsec 500000000.
    time.tv_sec = time_t(ns >= 0 ? ns / 1000000000LL : -((-ns + 999999999LL) / 1000000000LL));
    time.tv_nsec = long(ns - int64_t(time.tv_sec) * 1000000000LL);
    return time;
}

// Owns one descriptor and closes it on every return path. Copying is deleted, so it is closed only
// once.
class TFd {
public:
    explicit TFd(int fd)
        : m_fd(fd) {}
    ~TFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

TZipReader::TZipReader() = default;

TZipReader::~TZipReader() {
    Close();
}

// Returns to the unopened state and wipes the password bytes before releasing them. m_error and
// m_path are left alone. Open calls this first, so a reopened reader never keeps the previous
// archive's entries or index.
void TZipReader::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_entries.clear();
    m_index.clear();
    m_indexed = false;
    OPENSSL_cleanse(m_password.data(), size_t(m_password.size()));
    m_password.clear();
}

// Always returns false, so callers can write return Damaged(...).
bool TZipReader::Damaged(const QString& detail) {
    m_error =
        TZipError::Make(zeDamagedArchive, QStringLiteral("The archive \"%s\" is damaged (%s)."), {m_path, detail});
    return false;
}

bool TZipReader::ReadAt(int64_t offset, char* data, int64_t size) {
    // Written so that offset + size is never computed, which avoids overflow. Any range outside
    // the size Open recorded counts as damage.
    if (offset < 0 || size < 0 || offset > m_size || size > m_size - offset)
        return Damaged(QStringLiteral("data beyond the end of the file"));
    // pread is retried on EINTR and continued after short reads. A zero read before the range is
    // filled means the file shrank and counts as damage.
    for (int64_t done = 0; done < size;) {
        const ssize_t n = ::pread(m_fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = TZipError::System(zeCannotOpenArchive, QStringLiteral("Cannot read the archive \"%s\": %s"),
                                        m_path, errno);
            return false;
        }
        if (n == 0)
            return Damaged(QStringLiteral("unexpected end of file"));
        done += n;
    }
    return true;
}

bool TZipReader::Open(const QString& archivePath, const QByteArray& password) {
    Close();
    m_error = {};
    m_path = archivePath;
    m_password = password;
    m_fd = ::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (m_fd < 0 || fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // errno is used only when open itself failed. An fstat failure, or a path that is not a
        // regular file, is reported as EINVAL.
        const int failure = m_fd < 0 ? errno : EINVAL;
        m_error = TZipError::System(zeCannotOpenArchive, QStringLiteral("Cannot open the archive \"%s\": %s"),
                                    archivePath, failure);
        Close();
        return false;
    }
    m_size = status.st_size;
    if (m_size < EndRecordSize) {
        Close();
        m_error = TZipError::Make(zeCannotOpenArchive, QStringLiteral("Not a ZIP archive: \"%s\""), {archivePath});
        return false;
    }

    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    const int64_t tailSize = std::min<int64_t>(m_size, EndRecordSize + 0xffff);
    QByteArray tail(qsizetype(tailSize), Qt::Uninitialized);
    if (!ReadAt(m_size - tailSize, tail.data(), tailSize)) {
        Close();
        return false;
    }
    int64_t endPos = -1;
    // Searches backward from the last place a record fits, so the candidate nearest the end wins.
    // A signature counts only if its comment length (offset 20) fits the rest of the tail. For a
    // 100-byte file, all 100 bytes are read and the search starts at i = 78.
    for (int64_t i = tailSize - EndRecordSize; i >= 0; --i) {
        const char* p = tail.constData() + i;
        if (GetU32(p) == EndSignature && i + EndRecordSize + GetU16(p + 20) <= tailSize) {
            endPos = m_size - tailSize + i;
            break;
        }
    }
    if (endPos < 0) {
        Close();
        m_error = TZipError::Make(zeCannotOpenArchive, QStringLiteral("Not a ZIP archive: \"%s\""), {archivePath});
        return false;
    }
    const char* end = tail.constData() + (endPos - (m_size - tailSize));
    // The disk numbers at offsets 4 and 6 must both be zero.
    if (GetU16(end + 4) != 0 || GetU16(end + 6) != 0) {
        Close();
        m_error = TZipError::Make(zeUnsupported, QStringLiteral("Archives split into parts are not supported: \"%s\""),
                                  {archivePath});
        return false;
    }
    // These 16- and 32-bit values are replaced below when a Zip64 locator sits right before the
    // end record.
    uint64_t count = GetU16(end + 10);
    uint64_t directorySize = GetU32(end + 12);
    uint64_t directoryOffset = GetU32(end + 16);
    int64_t directoryEnd = endPos;

    if (endPos >= Zip64LocatorSize) {
        char locator[Zip64LocatorSize];
        if (!ReadAt(endPos - Zip64LocatorSize, locator, Zip64LocatorSize)) {
            Close();
            return false;
        }
        if (GetU32(locator) == Zip64LocatorSignature) {
            const uint64_t recordPos = GetU64(locator + 8);
            if (recordPos > uint64_t(endPos - Zip64LocatorSize - Zip64EndRecordSize)) {
                Close();
                return Damaged(QStringLiteral("Zip64 end record out of place"));
            }
            char record[Zip64EndRecordSize];
            if (!ReadAt(int64_t(recordPos), record, Zip64EndRecordSize)) {
                Close();
                return false;
            }
            if (GetU32(record) != Zip64EndSignature) {
                Close();
                return Damaged(QStringLiteral("Zip64 end record missing"));
            }
            count = GetU64(record + 32);
            directorySize = GetU64(record + 40);
            directoryOffset = GetU64(record + 48);
            // With Zip64, the directory ends where the Zip64 end record starts, not at the classic
            // end record.
            directoryEnd = int64_t(recordPos);
        }
    }
    // Data put before the archive (self-extracting archives, concatenation) shifts every
    // offset by the same amount.
    if (directorySize > uint64_t(directoryEnd) || directoryOffset > uint64_t(directoryEnd) - directorySize) {
        Close();
        return Damaged(QStringLiteral("central directory out of place"));
    }
    // The gap between where the directory really starts and where the archive says it starts. If
    // 1000 bytes precede an archive whose directory offset reads 5000, the directory is found at
    // 6000 and shift is 1000, which is added to every local header offset.
    const int64_t shift = directoryEnd - int64_t(directorySize) - int64_t(directoryOffset);
    const int64_t directoryStart = directoryEnd - int64_t(directorySize);
    if (int64_t(directorySize) > MaxCentralDirectorySize) {
        Close();
        return Damaged(QStringLiteral("central directory too large"));
    }
    // Every central header takes at least CentralHeaderSize bytes, so a larger count cannot be
    // true. The check also bounds the reserve in ParseCentralDirectory.
    if (count > directorySize / CentralHeaderSize) {
        Close();
        return Damaged(QStringLiteral("more entries than the central directory holds"));
    }
    QByteArray directory(qsizetype(directorySize), Qt::Uninitialized);
    if (!ReadAt(directoryStart, directory.data(), int64_t(directorySize)) ||
        !ParseCentralDirectory(directory, count, shift, directoryStart)) {
        // The read or parse error is carried across Close so the caller sees it.
        const TZipError error = m_error;
        Close();
        m_error = error;
        return false;
    }
    return true;
}

// Works in two passes. The first decodes each central header into m_entries. The second reads each
// local header to find where the data starts, then checks names and byte ranges. Any failure
// returns false with m_entries partly filled, and Open then closes the reader.
bool TZipReader::ParseCentralDirectory(const QByteArray& directory, uint64_t count, int64_t shift,
                                       int64_t directoryStart) {
    m_entries.reserve(size_t(count));
    const char* data = directory.constData();
    const int64_t size = directory.size();
    int64_t pos = 0;
    for (uint64_t index = 0; index < count; ++index) {
        if (size - pos < CentralHeaderSize || GetU32(data + pos) != CentralHeaderSignature)
            return Damaged(QStringLiteral("central directory truncated"));
        const char* h = data + pos;
        TZipEntryInfo entry;
        entry.VersionMadeBy = GetU16(h + 4);
        entry.Flags = GetU16(h + 8);
        entry.Method = GetU16(h + 10);
        entry.DosTime = GetU16(h + 12);
        entry.DosDate = GetU16(h + 14);
        entry.Crc = GetU32(h + 16);
        entry.CompressedSize = GetU32(h + 20);
        entry.Size = GetU32(h + 24);
        const int nameLength = GetU16(h + 28);
        const int extraLength = GetU16(h + 30);
        const int commentLength = GetU16(h + 32);
        const uint16_t diskStart = GetU16(h + 34);
        entry.ExternalAttributes = GetU32(h + 38);
        entry.LocalHeaderOffset = GetU32(h + 42);
        // Checks in int64_t that the name, extra field and comment all fit before any of them is
        // read.
        if (size - pos - CentralHeaderSize < int64_t(nameLength) + extraLength + commentLength)
            return Damaged(QStringLiteral("central directory truncated"));
        entry.RawName = QByteArray(h + CentralHeaderSize, nameLength);
        const char* extra = h + CentralHeaderSize + nameLength;

        bool haveNtfsTime = false;
        bool haveUnixTime = false;
        QString unicodeName;
        bool zip64Seen = false;
        // Each extra field is a 2-byte id, a 2-byte length and its data. Only the first Zip64
        // field is used, and fields of unknown ids are skipped.
        for (int e = 0; e + 4 <= extraLength;) {
            const uint16_t id = GetU16(extra + e);
            const int length = GetU16(extra + e + 2);
            if (e + 4 + length > extraLength)
                break; // some tools pad the extra field; what does not fit is ignored
            const char* field = extra + e + 4;
            if (id == ExtraZip64 && !zip64Seen) {
                zip64Seen = true;
                int at = 0;
                auto take = [&](uint64_t& value) {
                    if (at + 8 > length)
                        return false;
                    value = GetU64(field + at);
                    at += 8;
                    return true;
                };
                // Zip64 values are present only for fields whose 32-bit value is all ones, in this
                // order: size, compressed size, local header offset, then disk number. If only the
                // offset is 0xFFFFFFFF, the field's first 8 bytes are the offset.
                if ((entry.Size == Unknown32 && !take(entry.Size)) ||
                    (entry.CompressedSize == Unknown32 && !take(entry.CompressedSize)) ||
                    (entry.LocalHeaderOffset == Unknown32 && !take(entry.LocalHeaderOffset)))
                    return Damaged(QStringLiteral("Zip64 extra field too short"));
                if (diskStart == Unknown16 && (at + 4 > length || GetU32(field + at) != 0))
                    return Damaged(QStringLiteral("entry on another disk"));
            } else if (id == ExtraAes && length >= 7 && field[2] == 'A' && field[3] == 'E') {
                entry.AesVersion = GetU16(field);
                entry.AesStrength = uint8_t(field[4]);
                if (entry.Method == MethodAes)
                    entry.Method = GetU16(field + 5);
            } else if (id == ExtraNtfs && length >= 4) {
                // After 4 reserved bytes come tagged attributes. Tag 1 with at least 24 bytes
                // starts with the modification time as a file time.
                for (int t = 4; t + 4 <= length;) {
                    const uint16_t tag = GetU16(field + t);
                    const int tagSize = GetU16(field + t + 2);
                    if (t + 4 + tagSize > length)
                        break;
                    if (tag == 1 && tagSize >= 24) {
                        const uint64_t fileTime = GetU64(field + t + 4);
                        if (fileTime != 0 && FileTimeToUnixNs(fileTime, &entry.MTimeNs))
                            haveNtfsTime = true;
                    }
                    t += 4 + tagSize;
                }
            } else if (id == ExtraTimestamp && length >= 5 && (field[0] & 1)) {
                // Bit 0 of the flags means signed 32-bit seconds follow. They are used only if no
                // NTFS time was taken, but they still keep the DOS time from being used.
                if (!haveNtfsTime)
                    entry.MTimeNs = int64_t(int32_t(GetU32(field + 1))) * 1000000000LL;
                haveUnixTime = true;
            } else if (id == ExtraUnicodePath && length >= 5 && field[0] == 1) {
                const uint32_t nameCrc = GetU32(field + 1);
                // The Unicode path field carries a CRC32 of the raw name. It is used only when
                // that CRC matches the raw name stored here; otherwise it is ignored.
                if (nameCrc == uint32_t(crc32(0, reinterpret_cast<const Bytef*>(entry.RawName.constData()),
                                              uInt(entry.RawName.size()))))
                    unicodeName = QString::fromUtf8(field + 5, length - 5);
            }
            e += 4 + length;
        }
        // With both present the NTFS time wins: it is the more precise one.
        if (!haveNtfsTime && !haveUnixTime)
            entry.MTimeNs = FromDosTime(entry.DosTime, entry.DosDate) * 1000000000LL;
        // A method still equal to the AES marker means no valid AES field was found.
        if (entry.Method == MethodAes && entry.AesStrength == 0)
            return Damaged(QStringLiteral("AES entry without its extra field"));

        // Name order of preference: the UTF-8 flag, then a matching Unicode path field, then raw
        // bytes that are valid UTF-8, and last code page 437.
        if (entry.Flags & FlagUtf8)
            entry.Name = QString::fromUtf8(entry.RawName);
        else if (!unicodeName.isEmpty())
            entry.Name = unicodeName;
        else if (IsValidUtf8(entry.RawName))
            entry.Name = QString::fromUtf8(entry.RawName);
        else
            entry.Name = DecodeCp437(entry.RawName);
        if (HostKeepsUnixMode(entry.VersionMadeBy))
            entry.UnixMode = entry.ExternalAttributes >> 16;
        // A DOS directory attribute counts only for an empty entry without a Unix mode. A trailing
        // slash or a directory mode counts on its own.
        entry.IsDirectory = entry.Name.endsWith(u'/') || S_ISDIR(entry.UnixMode) ||
                            ((entry.ExternalAttributes & DosDirectory) && entry.Size == 0 && entry.UnixMode == 0);
        entry.IsSymlink = !entry.IsDirectory && S_ISLNK(entry.UnixMode);

        // The stored offset is capped before shift is added so the sum cannot overflow. The result
        // must leave room for a full local header before the directory.
        const int64_t localOffset =
            int64_t(std::min<uint64_t>(entry.LocalHeaderOffset, uint64_t(INT64_MAX / 2))) + shift;
        if (localOffset < 0 || localOffset > directoryStart - LocalHeaderSize)
            return Damaged(QStringLiteral("entry outside the archive"));
        entry.LocalHeaderOffset = uint64_t(localOffset);
        m_entries.push_back(std::move(entry));
        pos += CentralHeaderSize + nameLength + extraLength + commentLength;
    }

    // Every entry's data must lie between its local header and the central directory, and no
    // two entries may share bytes (overlapping entries are how small archives expand into huge
    // outputs).
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    ranges.reserve(m_entries.size());
    for (TZipEntryInfo& entry : m_entries) {
        char local[LocalHeaderSize];
        if (!ReadAt(int64_t(entry.LocalHeaderOffset), local, LocalHeaderSize))
            return false;
        if (GetU32(local) != LocalHeaderSignature)
            return Damaged(QStringLiteral("local header missing"));
        entry.LocalDosTime = GetU16(local + 10);
        const int nameLength = GetU16(local + 26);
        const int extraLength = GetU16(local + 28);
        // The local name and extra lengths may differ from the central ones, so the data offset
        // comes from the local header.
        const uint64_t dataOffset = entry.LocalHeaderOffset + LocalHeaderSize + uint64_t(nameLength) + extraLength;
        if (dataOffset > uint64_t(directoryStart) || entry.CompressedSize > uint64_t(directoryStart) - dataOffset)
            return Damaged(QStringLiteral("entry data beyond the central directory"));
        // The length is compared first so the name read below can be sized from it.
        if (nameLength != entry.RawName.size())
            return Damaged(QStringLiteral("local and central names differ"));
        QByteArray localName(nameLength, Qt::Uninitialized);
        if (!ReadAt(int64_t(entry.LocalHeaderOffset) + LocalHeaderSize, localName.data(), nameLength))
            return false;
        if (localName != entry.RawName)
            return Damaged(QStringLiteral("local and central names differ"));
        entry.DataOffset = dataOffset;
        ranges.emplace_back(entry.LocalHeaderOffset, dataOffset + entry.CompressedSize);
    }
    std::sort(ranges.begin(), ranges.end());
    // After sorting by start, each range must begin at or after the previous one's end. [0,100)
    // then [100,250) passes; [0,100) then [90,200) fails. Two entries with the same local header
    // offset always fail.
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second)
            return Damaged(QStringLiteral("overlapping entries"));
    return true;
}

int TZipReader::FindEntry(const QString& name) const {
    // Built on the first lookup and dropped by Close. A directory is found both with and without
    // its trailing slash.
    if (!m_indexed) {
        m_index.clear();
        m_index.reserve(qsizetype(m_entries.size()));
        // In order, so that the last entry of a name wins, as a reader going through the
        // archive from the end would find it.
        for (int i = 0; i < int(m_entries.size()); ++i) {
            const TZipEntryInfo& entry = m_entries[size_t(i)];
            m_index.insert(entry.Name, i);
            if (entry.IsDirectory && entry.Name.endsWith(u'/'))
                m_index.insert(entry.Name.chopped(1), i);
        }
        m_indexed = true;
    }
    return m_index.value(name, -1);
}

bool TZipReader::Progress() {
    if (!OnProgress)
        return true;
    // A zero total counts as 100 %. A false from the callback becomes zeCancelled, which stops
    // Decode through deliver.
    const double percent =
        m_progressTotal ? std::min(100.0, 100.0 * double(m_progressDone) / double(m_progressTotal)) : 100.0;
    if (OnProgress(percent))
        return true;
    m_error = TZipError::Make(zeCancelled, QStringLiteral("Cancelled"));
    return false;
}

// Checks method and encryption and verifies the password. It then reads the data in one piece or
// in chunks, decrypts it, inflates it if needed and passes it to sink. Last it checks the MAC, the
// size and the CRC. A false from sink or from Progress stops it; the sink's own error is kept in
// m_error.
bool TZipReader::Decode(const TZipEntryInfo& entry, const std::function<bool(const char*, size_t)>& sink) {
    if (entry.Flags & FlagStrongEncryption || (entry.Method != MethodStored && entry.Method != MethodDeflated)) {
        m_error = TZipError::Make(zeUnsupported, QStringLiteral("Unsupported compression method %s in \"%s\""),
                                  {QString::number(entry.Method), entry.Name});
        return false;
    }
    const bool aesEntry = entry.AesStrength != 0;
    if (aesEntry && (entry.AesStrength < 1 || entry.AesStrength > 3)) {
        m_error = TZipError::Make(zeUnsupported, QStringLiteral("Unsupported encryption in \"%s\""), {entry.Name});
        return false;
    }
    const TZipError integrity = TZipError::Make(
        zeIntegrityCheckFailed,
        QStringLiteral("The entry \"%s\" failed its integrity check (wrong password or damaged archive)."),
        {entry.Name});
    const TZipError wrongPassword =
        TZipError::Make(zeWrongPassword, QStringLiteral("Wrong password for \"%s\""), {entry.Name});

    int64_t offset = int64_t(entry.DataOffset);
    uint64_t remaining = entry.CompressedSize;
    std::optional<TZipAes> aes;
    std::optional<TZipCrypto> crypto;
    if (entry.IsEncrypted() && aesEntry) {
        const int saltLength = AesSaltLength(entry.AesStrength);
        // Besides the data, an AES entry holds its salt and verifier before it and the MAC after
        // it. The MAC bytes are subtracted from remaining and read separately at the end.
        if (remaining < uint64_t(saltLength) + AesVerifierSize + AesMacSize)
            return Damaged(QStringLiteral("encrypted entry too short"));
        QByteArray salt(saltLength, Qt::Uninitialized);
        char stored[AesVerifierSize];
        if (!ReadAt(offset, salt.data(), saltLength) || !ReadAt(offset + saltLength, stored, AesVerifierSize))
            return false;
        QByteArray verifier;
        aes.emplace();
        // An Init failure, including one inside OpenSSL, is reported as a wrong password, as is a
        // verifier mismatch.
        if (!aes->Init(entry.AesStrength, m_password, salt, &verifier)) {
            m_error = wrongPassword;
            return false;
        }
        if (verifier != QByteArray(stored, AesVerifierSize)) {
            m_error = wrongPassword;
            return false;
        }
        offset += saltLength + AesVerifierSize;
        remaining -= uint64_t(saltLength + AesVerifierSize + AesMacSize);
    } else if (entry.IsEncrypted()) {
        if (remaining < ZipCryptoHeaderSize)
            return Damaged(QStringLiteral("encrypted entry too short"));
        char header[ZipCryptoHeaderSize];
        if (!ReadAt(offset, header, ZipCryptoHeaderSize))
            return false;
        crypto.emplace(m_password);
        crypto->Decrypt(header, ZipCryptoHeaderSize);
        // With a data descriptor, the local header carries no CRC. The last header byte is then
        // compared with the high byte of the local DOS time instead of the CRC's top byte.
        const uint8_t check =
            (entry.Flags & FlagDataDescriptor) ? uint8_t(entry.LocalDosTime >> 8) : uint8_t(entry.Crc >> 24);
        if (uint8_t(header[11]) != check) {
            m_error = wrongPassword;
            return false;
        }
        offset += ZipCryptoHeaderSize;
        remaining -= ZipCryptoHeaderSize;
    } else if (aesEntry) {
        return Damaged(QStringLiteral("AES entry without the encryption flag"));
    }

    const bool inflating = entry.Method == MethodDeflated;
    z_stream stream{};
    // Window bits of -15 select raw Deflate with no zlib header, the form ZIP stores.
    if (inflating && inflateInit2(&stream, -15) != Z_OK) {
        m_error = TZipError::Make(zeDamagedArchive, QStringLiteral("Out of memory"));
        return false;
    }
    // Calls inflateEnd on every return once the inflater was initialized.
    struct TInflateEnd {
        z_stream* Stream;
        bool Active;
        ~TInflateEnd() {
            if (Active)
                inflateEnd(Stream);
        }
    } inflateEndGuard{&stream, inflating};

    QByteArray input(qsizetype(std::min<uint64_t>(remaining, ReadChunk)), Qt::Uninitialized);
    QByteArray output(inflating ? ReadChunk : 0, Qt::Uninitialized);
    uint64_t produced = 0;
    uint32_t crc = 0;
    bool streamEnded = !inflating;
    // Refuses any byte past entry.Size, so output that would outgrow its recorded size stops at
    // once. It updates the CRC and the progress count before the sink runs. For encrypted entries
    // an overrun is reported as an integrity failure.
    auto deliver = [&](const char* data, size_t length) {
        if (uint64_t(length) > entry.Size - produced) {
            if (entry.IsEncrypted())
                m_error = integrity;
            else
                Damaged(QStringLiteral("entry longer than its recorded size"));
            return false;
        }
        produced += length;
        m_progressDone += length;
        crc = libdeflate_crc32(crc, data, length);
        return sink(data, length) && Progress();
    };
    // Used only for deflated entries of at most 4 MiB whose compressed data is at most 1 KiB
    // larger. A nullptr from Decompressor also leads to the streaming path.
    libdeflate_decompressor* whole =
        inflating && entry.Size <= WholeEntrySize && remaining <= WholeEntrySize + 1024 ? Decompressor() : nullptr;
    if (whole) {
        // A small entry is read whole and inflated in one call, which takes half the time of the
        // streaming inflater.
        QByteArray packed(qsizetype(remaining), Qt::Uninitialized);
        if (!ReadAt(offset, packed.data(), packed.size()))
            return false;
        offset += packed.size();
        remaining = 0;
        if (aes)
            aes->Decrypt(packed.data(), size_t(packed.size()));
        else if (crypto)
            crypto->Decrypt(packed.data(), size_t(packed.size()));
        // The buffer is exactly entry.Size, so data that inflates to more ends with
        // LIBDEFLATE_INSUFFICIENT_SPACE.
        QByteArray unpacked(qsizetype(entry.Size), Qt::Uninitialized);
        size_t used = 0;
        size_t made = 0;
        const libdeflate_result result = libdeflate_deflate_decompress_ex(
            whole, packed.constData(), size_t(packed.size()), unpacked.data(), size_t(unpacked.size()), &used, &made);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
            if (entry.IsEncrypted())
                m_error = integrity;
            else
                Damaged(QStringLiteral("entry longer than its recorded size"));
            return false;
        }
        if (result != LIBDEFLATE_SUCCESS) {
            if (entry.IsEncrypted())
                m_error = integrity;
            else
                Damaged(QStringLiteral("bad compressed data"));
            return false;
        }
        // Handed on in pieces, for progress (and a cancel) within the entry.
        for (size_t at = 0; at < made; at += size_t(ReadChunk))
            if (!deliver(unpacked.constData() + at, std::min(made - at, size_t(ReadChunk))))
                return false;
        // remaining is now 0, so the loop below does not run; the MAC and CRC checks follow.
        streamEnded = true;
    }
    // Runs while compressed input is left, or while inflate still holds unconsumed input from the
    // last read.
    while (remaining > 0 || (inflating && !streamEnded && stream.avail_in > 0)) {
        const int64_t length = int64_t(std::min<uint64_t>(remaining, uint64_t(input.size())));
        if (length > 0) {
            if (!ReadAt(offset, input.data(), length))
                return false;
            offset += length;
            remaining -= uint64_t(length);
            if (aes)
                aes->Decrypt(input.data(), size_t(length));
            else if (crypto)
                crypto->Decrypt(input.data(), size_t(length));
        }
        // Stored data goes to the sink chunk by chunk exactly as read and decrypted.
        if (!inflating) {
            if (!deliver(input.constData(), size_t(length)))
                return false;
            continue;
        }
        if (streamEnded)
            continue; // bytes after the end of the Deflate stream are ignored, but authenticated
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = uInt(length);
        // Inflates until the chunk is consumed and the output buffer was last filled only in part.
        // A Z_BUF_ERROR with no output means inflate needs more input.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = uInt(output.size());
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                if (entry.IsEncrypted())
                    m_error = integrity;
                else
                    Damaged(QStringLiteral("bad compressed data"));
                return false;
            }
            const size_t have = size_t(output.size()) - stream.avail_out;
            if (have && !deliver(output.constData(), have))
                return false;
            if (result == Z_STREAM_END) {
                streamEnded = true;
                break;
            }
            if (result == Z_BUF_ERROR && have == 0)
                break;
        } while (stream.avail_in > 0 || stream.avail_out == 0);
        stream.avail_in = 0;
    }
    // The MAC follows the data at the current offset. It is compared with CRYPTO_memcmp, which
    // takes the same time however many bytes match.
    if (aes) {
        char stored[AesMacSize];
        if (!ReadAt(offset, stored, AesMacSize))
            return false;
        const QByteArray code = aes->Finish();
        if (code.size() != AesMacSize || CRYPTO_memcmp(code.constData(), stored, AesMacSize) != 0) {
            m_error = integrity;
            return false;
        }
    }
    // A Deflate stream that never ended, or output short of entry.Size, fails even after a good
    // MAC.
    if (!streamEnded || produced != entry.Size) {
        if (entry.IsEncrypted())
            m_error = integrity;
        else
            Damaged(QStringLiteral("entry shorter than its recorded size"));
        return false;
    }
    // AE-2 entries carry no CRC: their authentication code stands for it.
    if (!(aes && entry.AesVersion == 2) && crc != entry.Crc) {
        m_error = integrity;
        return false;
    }
    return true;
}

bool TZipReader::ReadEntry(int index, QByteArray* data, int64_t maxSize) {
    data->clear();
    if (!IsOpen() || index < 0 || index >= int(m_entries.size())) {
        m_error = TZipError::Make(zeEntryNotFound, QStringLiteral("The entry \"%s\" was not found in the archive"),
                                  {QString::number(index)});
        return false;
    }
    const TZipEntryInfo& entry = m_entries[size_t(index)];
    // A single read reports progress against the entry's own size.
    m_progressTotal = entry.Size;
    m_progressDone = 0;
    return ReadContent(entry, data, maxSize);
}

bool TZipReader::ReadContent(const TZipEntryInfo& entry, QByteArray* data, int64_t maxSize) {
    data->clear();
    // Refused before decoding. Since deliver never passes entry.Size, data cannot grow past
    // maxSize either.
    if (entry.Size > uint64_t(maxSize)) {
        m_error = TZipError::Make(zeUnsupported, QStringLiteral("The entry \"%s\" is too large"), {entry.Name});
        return false;
    }
    const bool ok = Decode(entry, [data](const char* bytes, size_t length) {
        data->append(bytes, qsizetype(length));
        return true;
    });
    if (!ok)
        data->clear();
    return ok;
}

bool TZipReader::TestEntry(int index) {
    m_error = {};
    if (!IsOpen() || index < 0 || index >= int(m_entries.size())) {
        m_error = TZipError::Make(zeEntryNotFound, QStringLiteral("The entry \"%s\" was not found in the archive"),
                                  {QString::number(index)});
        return false;
    }
    const TZipEntryInfo& entry = m_entries[size_t(index)];
    m_progressTotal = entry.Size;
    m_progressDone = 0;
    // Directories pass without decoding. Other entries are decoded fully into a sink that drops
    // the bytes, so every size, CRC and MAC check runs.
    return entry.IsDirectory || Decode(entry, [](const char*, size_t) { return true; });
}

bool TZipReader::ExtractEntry(const QString& name, const QString& baseFolder) {
    m_error = {};
    const int index = IsOpen() ? FindEntry(name) : -1;
    if (index < 0) {
        m_error =
            TZipError::Make(zeEntryNotFound, QStringLiteral("The entry \"%s\" was not found in the archive"), {name});
        return false;
    }
    const TZipEntryInfo& entry = m_entries[size_t(index)];
    QStringList components;
    // An empty component list is allowed only for a directory; ExtractOne treats it as the base
    // folder itself.
    if (!SplitEntryName(entry.Name, &components) || (components.isEmpty() && !entry.IsDirectory)) {
        m_error = TZipError::Make(zeUnsafeEntry, QStringLiteral("Unsafe entry name \"%s\" refused"), {entry.Name});
        return false;
    }
    TOutputFolder output;
    if (!output.Open(baseFolder, &m_error))
        return false;
    m_progressTotal = entry.Size;
    m_progressDone = 0;
    std::vector<TFolderMeta> folders;
    if (!ExtractOne(output, entry, components, folders))
        return false;
    ApplyFolderMeta(output, folders);
    return true;
}

bool TZipReader::ExtractAll(const QString& baseFolder) {
    m_error = {};
    if (!IsOpen()) {
        m_error = TZipError::Make(zeCannotOpenArchive, QStringLiteral("Cannot open the archive \"%s\": %s"),
                                  {m_path, QString()});
        return false;
    }
    std::vector<QStringList> names(m_entries.size());
    m_progressTotal = 0;
    m_progressDone = 0;
    // Every name is checked and every size summed before the output folder is opened, so one
    // unsafe name anywhere stops extraction before anything is written.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!SplitEntryName(m_entries[i].Name, &names[i]) || (names[i].isEmpty() && !m_entries[i].IsDirectory)) {
            m_error =
                TZipError::Make(zeUnsafeEntry, QStringLiteral("Unsafe entry name \"%s\" refused"), {m_entries[i].Name});
            return false;
        }
        m_progressTotal += m_entries[i].Size;
    }
    TOutputFolder output;
    if (!output.Open(baseFolder, &m_error))
        return false;
    std::vector<TFolderMeta> folders;
    // Entries are extracted in archive order, and the first failure stops the rest. Folder
    // metadata is then applied only after a full success.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (!ExtractOne(output, m_entries[i], names[i], folders))
            return false;
    ApplyFolderMeta(output, folders);
    return true;
}

bool TZipReader::ExtractOne(TOutputFolder& output, const TZipEntryInfo& entry, const QStringList& components,
                            std::vector<TFolderMeta>& folders) {
    if (entry.IsDirectory) {
        if (components.isEmpty())
            return true; // "./": the base folder itself
        const int fd = output.OpenFolder(components, entry.Name, &m_error);
        if (fd < 0)
            return false;
        ::close(fd);
        // The mode keeps bits 07777 here; ApplyFolderMeta applies only the 0777 part.
        folders.push_back({components, entry.UnixMode & 07777, entry.MTimeNs});
        return true;
    }
    const QString& leaf = components.last();
    // Opens the parent through output component by component, not through a joined path.
    const TFd folder(output.OpenFolder(components.mid(0, components.size() - 1), entry.Name, &m_error));
    if (folder.Get() < 0)
        return false;
    struct timespec times[2] = {ToTimespec(entry.MTimeNs), ToTimespec(entry.MTimeNs)};

    if (entry.IsSymlink) {
        QByteArray target;
        // The target is read like a file's content, but capped at PATH_MAX bytes.
        if (!ReadContent(entry, &target, PATH_MAX))
            return false;
        if (!UsableLinkTarget(target)) {
            m_error = TZipError::Make(zeUnsafeEntry, QStringLiteral("The symbolic link \"%s\" has no usable target"),
                                      {entry.Name});
            return false;
        }
        QByteArray temporary;
        // The link is made under a temporary name, given the entry's time without following it,
        // then committed under leaf.
        if (!output.CreateTemporaryLink(folder.Get(), target, &temporary, entry.Name, &m_error))
            return false;
        ::utimensat(folder.Get(), temporary.constData(), times, AT_SYMLINK_NOFOLLOW);
        return output.Commit(folder.Get(), temporary, leaf, entry.Name, &m_error);
    }

    QByteArray temporary;
    const int fd = output.CreateTemporary(folder.Get(), &temporary, entry.Name, &m_error);
    if (fd < 0)
        return false;
    TFd file(fd);
    bool writeFailed = false;
    const bool decoded = Decode(entry, [&](const char* data, size_t length) {
        for (size_t done = 0; done < length;) {
            const ssize_t n = ::write(fd, data + done, length - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A write that returns 0 is reported as ENOSPC.
            if (n <= 0) {
                m_error = TZipError::System(zeCannotWriteOutput, QStringLiteral("Cannot create \"%s\": %s"), entry.Name,
                                            n < 0 ? errno : ENOSPC);
                writeFailed = true;
                return false;
            }
            done += size_t(n);
        }
        return true;
    });
    // A failed decode or write removes the temporary file, and nothing is committed.
    if (!decoded || writeFailed) {
        output.Discard(folder.Get(), temporary);
        return false;
    }
    mode_t mode = entry.UnixMode & 0777; // never set-user-ID, set-group-ID or sticky from an archive
    // A zero mode falls back to 0444 for a DOS read-only entry and 0644 otherwise. Mode 0100600
    // keeps 0600.
    if (!mode)
        mode = (entry.ExternalAttributes & DosReadOnly) ? 0444 : 0644;
    ::fchmod(fd, mode);
    ::futimens(fd, times);
    return output.Commit(folder.Get(), temporary, leaf, entry.Name, &m_error);
}

void TZipReader::ApplyFolderMeta(TOutputFolder& output, std::vector<TFolderMeta>& folders) {
    // After the files: writing into a folder changes its time. Deepest first.
    std::stable_sort(folders.begin(), folders.end(), [](const TFolderMeta& a, const TFolderMeta& b) {
        return a.Components.size() > b.Components.size();
    });
    for (const TFolderMeta& meta : folders) {
        TZipError ignored;
        const TFd fd(output.OpenFolder(meta.Components, QString(), &ignored));
        // A folder that cannot be opened is skipped, and errors here never fail the extraction.
        if (fd.Get() < 0)
            continue;
        // A mode of 0 leaves the folder's permissions as created; only the time is set.
        if (meta.Mode)
            ::fchmod(fd.Get(), meta.Mode & 0777);
        struct timespec times[2] = {ToTimespec(meta.MTimeNs), ToTimespec(meta.MTimeNs)};
        ::futimens(fd.Get(), times);
    }
}
