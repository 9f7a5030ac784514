#include "jobs/driveimage/TImageFiles.h"

#include "jobs/driveimage/TLocalImageFiles.h"
#include "jobs/driveimage/TShareImageFiles.h"

bool IsShareTarget(const QString& target) {
    // The forms the share path parser reads; a local path never starts with two slashes here.
    const QString text = target.trimmed();
    return text.startsWith(QStringLiteral("smb://"), Qt::CaseInsensitive) || text.startsWith(QStringLiteral("//")) ||
           text.startsWith(QStringLiteral("\\\\"));
}

std::unique_ptr<TImageFiles> ImageFilesFor(const QString& target, const QString& user, const QString& password) {
    if (IsShareTarget(target))
        return std::make_unique<TShareImageFiles>(target, user, password);
    return std::make_unique<TLocalImageFiles>();
}
