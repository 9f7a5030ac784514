/*
 * Keeps drive images as a content-addressed store: chunks are files named by their SHA-256 hash
 * under chunks/, and each folder under versions/ holds numbered manifests that list a volume's
 * chunks in order. A manifest is little-endian binary: a magic, the chunk and volume sizes, a
 * time, the source and device, one kind byte and hash per chunk, and a trailing SHA-256 of
 * everything before it. DecodeManifest checks each of these before any field is used.
 * CompressChunk and DecompressChunk convert chunks to and from zstd frames. TImageStore reaches
 * files only through TImageFiles; it lays out the folders, names versions, reads them back and
 * removes chunks that no version refers to.
 */
#include "jobs/driveimage/ImageStore.h"

#include "jobs/driveimage/ImageTestPoints.h"
#include "jobs/driveimage/TLocalImageFiles.h"

#include "storage/SharePath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <openssl/evp.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first eight bytes of every manifest; DecodeManifest rejects data that does not start with
// them.
constexpr char ManifestMagic[8] = {'V', 'I', 'M', 'G', 'M', 'A', 'N', '1'};
constexpr uint32_t ManifestFormat = 1;
// The level of zstd's own fastest command line: imaging is bound by compression, and a higher
// level saved little on volume contents.
constexpr int CompressionLevel = 1;
// Names containing this are never 64 hex characters, so any such file under chunks/ is removed by
// CollectGarbage.
const QString TemporaryMark = QStringLiteral(".tmp-");

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void PutU32(QByteArray& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

void PutU64(QByteArray& out, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// A 32-bit byte count, then the UTF-8 bytes without a terminator; TBoundedReader::Text reads it
// back.
void PutText(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    PutU32(out, uint32_t(utf8.size()));
    out.append(utf8);
}

// Reads little-endian fields; every read checks the bytes left first.
class TBoundedReader {
public:
    TBoundedReader(const char* data, size_t size)
        : m_data(data)
        , m_size(size) {}
    // m_at never passes m_size, because every read checks the bytes left first, so this cannot
    // wrap.
    size_t Left() const { return m_size - m_at; }
    bool U32(uint32_t& value) {
        if (Left() < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(uint8_t(m_data[m_at + i])) << (8 * i);
        m_at += 4;
        return true;
    }
    bool U64(uint64_t& value) {
        if (Left() < 8)
            return false;
        value = 0;
        for (int i = 0; i < 8; ++i)
            value |= uint64_t(uint8_t(m_data[m_at + i])) << (8 * i);
        m_at += 8;
        return true;
    }
    bool Bytes(void* out, size_t count) {
        if (Left() < count)
            return false;
        std::memcpy(out, m_data + m_at, count);
        m_at += count;
        return true;
    }
    bool Text(QString& text) {
        uint32_t size = 0;
        // The length is checked against the bytes left before any text is taken, so a corrupt
        // length cannot read past the data.
        if (!U32(size) || Left() < size)
            return false;
        text = QString::fromUtf8(m_data + m_at, qsizetype(size));
        m_at += size;
        return true;
    }

private:
    const char* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// True only for 64 lowercase hex characters, the form HashText gives a 32-byte hash.
bool IsHexName(const QString& name) {
    if (name.size() != 64)
        return false;
    for (QChar c : name)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

} // namespace

TChunkHash HashOfBytes(const char* data, size_t size) {
    TChunkHash hash{};
    unsigned int length = 0;
    // SHA-256 fills hash with its 32-byte digest.
    EVP_Digest(data, size, hash.data(), &length, EVP_sha256(), nullptr);
    return hash;
}

QString HashText(const TChunkHash& hash) {
    // toHex gives lowercase digits, the form that IsHexName accepts and ChunkPath uses.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(hash.data()), qsizetype(hash.size())).toHex());
}

uint32_t TImageManifest::SizeOfChunk(size_t index) const {
    // Example: VolumeSize 10 and ChunkSize 4 give chunks of 4, 4 and 2 bytes; index 3 starts at
    // 12, past the end, and gives 0.
    const uint64_t start = uint64_t(index) * ChunkSize;
    if (start >= VolumeSize)
        return 0;
    return uint32_t(std::min<uint64_t>(ChunkSize, VolumeSize - start));
}

QByteArray EncodeManifest(const TImageManifest& manifest) {
    QByteArray out;
    out.append(ManifestMagic, sizeof ManifestMagic);
    PutU32(out, ManifestFormat);
    PutU32(out, manifest.ChunkSize);
    PutU64(out, manifest.VolumeSize);
    PutU64(out, uint64_t(manifest.TimeMs));
    PutText(out, manifest.Source);
    PutText(out, manifest.Device);
    // The count follows the header; each entry is one kind byte (0 for a zero chunk, 1 otherwise)
    // followed by the chunk's hash.
    PutU64(out, manifest.Chunks.size());
    for (const TChunkRef& chunk : manifest.Chunks) {
        out.append(char(chunk.Zero ? 0 : 1));
        out.append(reinterpret_cast<const char*>(chunk.Hash.data()), qsizetype(chunk.Hash.size()));
    }
    // The checksum covers everything from the magic on and is appended last.
    const TChunkHash sum = HashOfBytes(out.constData(), size_t(out.size()));
    out.append(reinterpret_cast<const char*>(sum.data()), qsizetype(sum.size()));
    return out;
}

bool DecodeManifest(const QByteArray& data, TImageManifest& manifest, QString& error) {
    manifest = TImageManifest();
    const size_t sumSize = sizeof(TChunkHash);
    if (size_t(data.size()) < sizeof ManifestMagic + sumSize ||
        std::memcmp(data.constData(), ManifestMagic, sizeof ManifestMagic) != 0) {
        error = QStringLiteral("not a manifest");
        return false;
    }
    // body is everything before the trailing checksum, and the checksum is compared before any
    // field is parsed.
    const size_t body = size_t(data.size()) - sumSize;
    if (HashOfBytes(data.constData(), body) != [&] {
            TChunkHash stored{};
            std::memcpy(stored.data(), data.constData() + body, sumSize);
            return stored;
        }()) {
        error = QStringLiteral("the manifest's checksum does not match");
        return false;
    }
    TBoundedReader reader(data.constData() + sizeof ManifestMagic, body - sizeof ManifestMagic);
    uint32_t format = 0;
    uint64_t time = 0, count = 0;
    if (!reader.U32(format) || format != ManifestFormat) {
        error = QStringLiteral("unknown manifest format");
        return false;
    }
    if (!reader.U32(manifest.ChunkSize) || !reader.U64(manifest.VolumeSize) || !reader.U64(time) ||
        !reader.Text(manifest.Source) || !reader.Text(manifest.Device) || !reader.U64(count)) {
        error = QStringLiteral("the manifest ends early");
        return false;
    }
    manifest.TimeMs = int64_t(time);
    constexpr size_t EntrySize = 1 + sizeof(TChunkHash);
    // Comparing count with Left()/EntrySize first keeps count * EntrySize from overflowing, and
    // the entries must then fill the rest exactly. A ChunkSize of 0 is rejected here, before it is
    // used as a divisor below.
    if (manifest.ChunkSize == 0 || count > reader.Left() / EntrySize || reader.Left() != count * EntrySize) {
        error = QStringLiteral("the manifest's chunk count does not fit its size");
        return false;
    }
    // The number of chunks needed to cover the volume, rounded up: VolumeSize 10 with ChunkSize 4
    // needs 3.
    const uint64_t wanted =
        manifest.VolumeSize / manifest.ChunkSize + (manifest.VolumeSize % manifest.ChunkSize ? 1 : 0);
    if (count != wanted) {
        error = QStringLiteral("the manifest's chunk count does not fit the volume size");
        return false;
    }
    manifest.Chunks.resize(size_t(count));
    for (TChunkRef& chunk : manifest.Chunks) {
        char kind = 0;
        // These reads cannot fail, because the remaining length was shown to hold exactly count
        // entries.
        reader.Bytes(&kind, 1);
        reader.Bytes(chunk.Hash.data(), chunk.Hash.size());
        if (kind != 0 && kind != 1) {
            error = QStringLiteral("the manifest names an unknown kind of chunk");
            return false;
        }
        chunk.Zero = kind == 0;
    }
    return true;
}

QByteArray CompressChunk(const char* data, size_t size, void* context) {
    // Sized by ZSTD_compressBound so that even incompressible data fits, then trimmed to the
    // frame. context must be a ZSTD_CCtx, and an empty result means failure.
    QByteArray out(qsizetype(ZSTD_compressBound(size)), Qt::Uninitialized);
    const size_t written = ZSTD_compressCCtx(static_cast<ZSTD_CCtx*>(context), out.data(), size_t(out.size()), data,
                                             size, CompressionLevel);
    if (ZSTD_isError(written))
        return {};
    out.resize(qsizetype(written));
    return out;
}

bool DecompressChunk(const QByteArray& frame, size_t expectedSize, QByteArray& out) {
    // A frame whose declared content size is unknown or differs from expectedSize is rejected
    // before out is resized; the decompressed size must match as well.
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.constData(), size_t(frame.size()));
    if (declared != expectedSize)
        return false;
    out.resize(qsizetype(expectedSize));
    const size_t got = ZSTD_decompress(out.data(), expectedSize, frame.constData(), size_t(frame.size()));
    return !ZSTD_isError(got) && got == expectedSize;
}

bool WriteFileDurably(const QString& path, const QByteArray& data, QString& error, bool flush) {
    const QByteArray temporary = QFile::encodeName(path + TemporaryMark + QString::number(::getpid()) + u'-' +
                                                   QString::number(quintptr(&data), 16));
    // The temporary name carries the process id and the address of data in hex, so writers in
    // other processes, or calls whose buffers are alive at the same time, do not share a file; it
    // is created with mode 0600.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const char* at = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is also treated as failure, so the loop cannot spin.
        if (n <= 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            ::unlink(temporary.constData());
            return false;
        }
        at += n;
        left -= size_t(n);
    }
    // fsync runs only when flush is asked for and ImageSyncSkipped does not skip it. The file at
    // path changes only through the rename, and any failure removes the temporary file.
    if ((flush && !ImageSyncSkipped() && ::fsync(fd) != 0) || ::close(fd) != 0 ||
        ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

void SyncFolder(const QString& path) {
    // fsyncing the folder itself makes renames within it durable. It is skipped together with the
    // file flushes, and its errors are ignored.
    if (ImageSyncSkipped())
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

TImageStore::TImageStore(const QString& target)
    : TImageStore(target, std::make_unique<TLocalImageFiles>()) {}

TImageStore::TImageStore(const QString& target, std::unique_ptr<TImageFiles> files)
    : m_files(std::move(files))
    , m_target(target) {
    TSharePath share;
    // A share target is replaced by its parsed URL text, and the store folder is joined to it with
    // a plain slash.
    if (IsShareTarget(target) && ParseSharePath(target, share)) {
        m_target = share.ToUrlText();
        m_root = m_target + u'/' + QString::fromLatin1(FolderName);
    } else {
        m_root = QDir(target).filePath(QString::fromLatin1(FolderName));
    }
}

TImageStore::~TImageStore() = default;

bool TImageStore::Exists() const {
    return m_files->IsFolder(m_root);
}

bool TImageStore::Create(QString& error) {
    // The folder that must already exist is the share itself for a share, and m_root's parent (the
    // target) for a local path.
    const QString target = IsShareTarget(m_target) ? m_target : QFileInfo(m_root).path();
    if (!m_files->IsFolder(target)) {
        error = QStringLiteral("The backup target %1 was not found.").arg(target);
        return false;
    }
    // m_root comes first so that the folders inside it have a parent; EEXIST is accepted, so
    // Create also succeeds on an existing store.
    const QStringList folders{m_root, m_root + QStringLiteral("/chunks"), m_root + QStringLiteral("/versions"),
                              TempFolder()};
    for (const QString& folder : folders) {
        const int failure = m_files->MakeFolder(folder);
        if (failure != 0 && failure != EEXIST) {
            error = QStringLiteral("Unable to create the folder %1: %2").arg(folder, m_files->ErrorText(failure));
            return false;
        }
    }
    return true;
}

bool TImageStore::Lock() {
    return m_files->Lock(m_root + QStringLiteral("/lock"));
}

QStringList TImageStore::Versions() const {
    QStringList versions;
    for (const TImageEntry& entry : m_files->List(m_root + QStringLiteral("/versions")))
        if (entry.Folder && !entry.Name.startsWith(u'.'))
            versions.append(entry.Name);
    // Dot names are skipped above; because ids have the form yyyyMMdd-HHmmss, sorting them as text
    // orders them by time.
    versions.sort();
    return versions;
}

QString TImageStore::NewVersionId() const {
    QString base = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QStringList existing = Versions();
    // Within the same second, or after the clock went back: a suffix keeps the order of creation.
    if (!existing.isEmpty() && base <= existing.last())
        base = existing.last();
    // With T as the current stamp: if T is already the last id, the loop gives T-002; if T-002 is
    // last, base becomes T-002 and the result is T-002-002, which still sorts after it.
    QString id = base;
    for (int n = 2; existing.contains(id); ++n)
        id = base + QStringLiteral("-%1").arg(n, 3, 10, QLatin1Char('0'));
    return id;
}

QString TImageStore::VersionFolder(const QString& id) const {
    return m_root + QStringLiteral("/versions/") + id;
}

QString TImageStore::TempFolder() const {
    return m_root + QStringLiteral("/tmp");
}

QString TImageStore::ChunkPath(const TChunkHash& hash) const {
    const QString name = HashText(hash);
    // Chunks are spread over folders named by the first two hex characters of their hash.
    return m_root + QStringLiteral("/chunks/") + name.left(2) + u'/' + name;
}

bool TImageStore::ReadVersion(const QString& id, std::vector<TImageManifest>& manifests, QString& error) const {
    manifests.clear();
    const QString folder = VersionFolder(id);
    // The id must be a single plain name, with no separator and no leading dot, so that
    // VersionFolder stays inside versions/.
    if (id.isEmpty() || id.contains(u'/') || id.contains(u'\\') || id.startsWith(u'.') || !m_files->IsFolder(folder)) {
        error = QStringLiteral("The version %1 was not found.").arg(id);
        return false;
    }
    QStringList names;
    for (const TImageEntry& entry : m_files->List(folder))
        if (!entry.Folder && !entry.Name.startsWith(u'.') && entry.Name.endsWith(QStringLiteral(".manifest")))
            names.append(entry.Name);
    // Sorted by the number before the first dot, so "10.manifest" follows "2.manifest"; a name
    // that does not begin with a number counts as 0.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.section(u'.', 0, 0).toInt() < b.section(u'.', 0, 0).toInt();
    });
    for (const QString& name : std::as_const(names)) {
        QByteArray data;
        TImageManifest manifest;
        QString why;
        // A single manifest that cannot be read or decoded fails the whole version.
        if (!m_files->ReadFile(m_files->Child(folder, name), -1, data))
            why = QStringLiteral("it cannot be read");
        if (!why.isEmpty() || !DecodeManifest(data, manifest, why)) {
            error = QStringLiteral("The manifest %1 of version %2 cannot be read: %3").arg(name, id, why);
            return false;
        }
        manifests.push_back(std::move(manifest));
    }
    return true;
}

void TImageStore::ClearTemporaries() const {
    const QString temp = TempFolder();
    for (const TImageEntry& entry : m_files->List(temp)) {
        const QString path = m_files->Child(temp, entry.Name);
        // Everything in tmp is removed, folders together with their contents; failures are
        // ignored.
        if (entry.Folder)
            m_files->RemoveTree(path);
        else
            m_files->RemoveFile(path);
    }
}

qint64 TImageStore::CollectGarbage(QString& error, const std::function<void()>& afterRemoval) const {
    QSet<QString> used;
    for (const QString& id : Versions()) {
        std::vector<TImageManifest> manifests;
        // Any unreadable version stops the collection with -1 before a single chunk is removed,
        // because its references would be unknown.
        if (!ReadVersion(id, manifests, error))
            return -1;
        // Zero chunks are not counted as references.
        for (const TImageManifest& manifest : manifests)
            for (const TChunkRef& chunk : manifest.Chunks)
                if (!chunk.Zero)
                    used.insert(HashText(chunk.Hash));
    }
    qint64 removed = 0;
    m_files->ForEachFileBelow(m_root + QStringLiteral("/chunks"), [&](const QString& path, const QString& name) {
        // Temporary chunk files are left by interrupted runs; nothing refers to them.
        if (IsHexName(name) && used.contains(name))
            return;
        // A file reaching this point is not a 64-character hex name used by any version.
        if (m_files->RemoveFile(path)) {
            ++removed;
            // Called once for each file actually removed; failed removals are neither counted nor
            // reported.
            if (afterRemoval)
                afterRemoval();
        }
    });
    return removed;
}
