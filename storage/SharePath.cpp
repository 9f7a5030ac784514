#include "storage/SharePath.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

// These are the ASCII characters that ToShareName maps into the private range.
const QString Reserved = QStringLiteral("\\:*?\"<>|");
// ASCII code c maps to PrivateBase + c, so mapped characters run from 0xF001 to 0xF07F. Example:
// ":" (0x3A) becomes 0xF03A.
constexpr char16_t PrivateBase = 0xF000;

// Splits at "/" (and at "\\" too in the UNC forms, which Windows users mix), dropping empty
// names (repeated or trailing separators).
QStringList Names(const QString& text, bool backslashToo) {
    static const QRegularExpression either(QStringLiteral("[/\\\\]"));
    return backslashToo ? text.split(either, Qt::SkipEmptyParts) : text.split(u'/', Qt::SkipEmptyParts);
}

bool ValidServer(const QString& server) {
    if (server.isEmpty())
        return false;
    // A server must not be empty and must contain no whitespace, no separators and none of the
    // characters that end or split a URL's host part.
    for (const QChar c : server)
        if (c.isSpace() || c == u'/' || c == u'\\' || c == u'@' || c == u'?' || c == u'#')
            return false;
    return true;
}

} // namespace

QString TSharePath::ToUrlText() const {
    QString text = QStringLiteral("smb://") + Server;
    if (Port != 0)
        text += u':' + QString::number(Port);
    text += u'/' + Share;
    if (!Folder.isEmpty())
        text += u'/' + Folder;
    return text;
}

bool ParseSharePath(const QString& text, TSharePath& path) {
    const QString trimmed = text.trimmed();
    QStringList names;
    QString server;
    int port = 0;
    if (trimmed.startsWith(QStringLiteral("smb://"), Qt::CaseInsensitive)) {
        const QString rest = trimmed.mid(6);
        const qsizetype slash = rest.indexOf(u'/');
        QString authority = slash < 0 ? rest : rest.left(slash);
        names = Names(slash < 0 ? QString() : rest.mid(slash + 1), false);
        // [v6 address]:port, host:port or host
        qsizetype colon = -1;
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0)
                return false;
            // For a bracketed address, a port colon may only follow the closing bracket directly;
            // anything else after the bracket is rejected. Example: in "[fe80::1]:445", close is
            // 8, colon is 9 and the port is 445.
            colon = close + 1 < authority.size() ? close + 1 : -1;
            if (colon >= 0 && authority.at(colon) != u':')
                return false;
        } else {
            colon = authority.indexOf(u':');
        }
        if (colon >= 0) {
            bool ok = false;
            // The port must parse as an integer from 1 to 65535. "host:" with nothing after it
            // fails the parse.
            port = authority.mid(colon + 1).toInt(&ok);
            if (!ok || port < 1 || port > 65535)
                return false;
            authority.truncate(colon);
        }
        server = authority;
    } else if (trimmed.startsWith(QStringLiteral("\\\\")) || trimmed.startsWith(QStringLiteral("//"))) {
        const QString rest = trimmed.mid(2);
        // A third leading separator is rejected, so the first name is always the server.
        if (rest.startsWith(u'/') || rest.startsWith(u'\\'))
            return false;
        names = Names(rest, true);
        if (names.isEmpty())
            return false;
        // In UNC form the first name is the server, and the rest are the share and then the
        // folders.
        server = names.takeFirst();
    } else {
        return false;
    }
    // A share is required: a server alone is rejected.
    if (!ValidServer(server) || names.isEmpty())
        return false;
    for (const QString& name : std::as_const(names))
        if (name == u'.' || name == QStringLiteral(".."))
            return false;
    path.Server = server;
    path.Port = port;
    path.Share = names.takeFirst();
    path.Folder = names.join(u'/');
    return true;
}

QChar ToPrivateNameChar(char16_t c) {
    // Only ASCII code points above 0 are shifted; all other characters pass through unchanged.
    return c > 0 && c < 0x80 ? QChar(char16_t(PrivateBase + c)) : QChar(c);
}

char16_t FromPrivateNameChar(QChar c) {
    const char16_t u = c.unicode();
    // Returns 0 for characters outside the mapped range, which callers read as "no mapping".
    return u > PrivateBase && u < PrivateBase + 0x80 ? char16_t(u - PrivateBase) : 0;
}

QString ToShareName(const QString& name) {
    QString mapped = name;
    for (QChar& c : mapped)
        if (c.unicode() < 0x80 && Reserved.contains(c))
            c = ToPrivateNameChar(c.unicode());
    return mapped;
}

QString FromShareName(const QString& name) {
    QString mapped = name;
    for (QChar& c : mapped) {
        const char16_t u = FromPrivateNameChar(c);
        // Only private characters whose ASCII value is in Reserved are turned back, so other
        // characters from that range stay as they are.
        if (u != 0 && Reserved.contains(QChar(u)))
            c = QChar(u);
    }
    return mapped;
}

QByteArray ShareItemUrl(const TSharePath& share, const QString& path) {
    QByteArray url = "smb://";
    // The server and share were typed by the user; they are encoded like any name so that a "%"
    // in them cannot be read as an escape.
    url += QUrl::toPercentEncoding(share.Server, "[]:");
    if (share.Port != 0)
        url += ':' + QByteArray::number(share.Port);
    url += '/' + QUrl::toPercentEncoding(share.Share);
    // The path is split at "/" with empty names dropped. Each name is mapped and then
    // percent-encoded, so a "/" never ends up inside one name.
    for (const QString& name : Names(path, false))
        url += '/' + QUrl::toPercentEncoding(ToShareName(name));
    return url;
}

QByteArray ShareItemUrlBelow(const TSharePath& share, const QString& root, const QString& path) {
    // Returns an empty array unless path is root itself or below it. Example: root "/a" accepts
    // "/a" and "/a/b" but rejects "/ab" and "/a/../x".
    if (root.isEmpty() || !path.startsWith(root))
        return {};
    const QString below = path.mid(root.size());
    if (!below.isEmpty() && !below.startsWith(u'/'))
        return {};
    for (const QString& name : below.split(u'/', Qt::SkipEmptyParts))
        if (name == u'.' || name == QStringLiteral(".."))
            return {};
    return ShareItemUrl(share, below);
}
