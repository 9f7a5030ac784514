#pragma once

// Shared set-up of the window tests: every modal seam headless (boxes answer from a queue), the
// window settings in a temporary folder, and the program started on a temporary data folder.

#include "ui/TFileDialog.h"
#include "ui/TFontDialog.h"
#include "ui/TInputBox.h"
#include "ui/TMessageBox.h"
#include "ui/TMnemonics.h"
#include "ui/TProductSite.h"
#include "ui/TfrmMainVaultora.h"

#include "core/base/OleDate.h"
#include "core/base/TFakeClock.h"
#include "core/schedule/TScheduler.h"
#include "core/settings/TAppGlobals.h"
#include "core/startup/TApplicationContext.h"
#include "jobs/JobKinds.h"
#include "jobs/files/TJob_FilesAndFolders.h"
#include "platform/TFakeAutostart.h"
#include "platform/TFakeDesktopNotifier.h"
#include "platform/TFakePowerOff.h"
#include "platform/TFakeProcessPriority.h"
#include "platform/TFakeSleepInhibitor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QPalette>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace UiTest {

const QString ShippedData = QStringLiteral(VAULTORA_BINARY_DIR "/bin");
const QString Artifacts = QStringLiteral(VAULTORA_BINARY_DIR "/tests/artifacts");

inline void SetHeadless() {
    TMessageBox::SetHeadless(true);
    TFileDialog::SetHeadless(true);
    TInputBox::SetHeadless(true);
    TFontDialog::SetHeadless(true);
    TProductSite::SetOpener([](const QUrl&) {});
}

// The texts of the message boxes shown since the last call.
inline QStringList ShownTexts() {
    QStringList texts;
    for (const TMessageBox::TShown& shown : TMessageBox::TakeShown())
        texts.append(shown.Text);
    return texts;
}

inline void WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(data);
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A files-and-folders job that backs up the folder source into the folder destination.
inline std::unique_ptr<TJob_FilesAndFolders> FilesJob(const QString& name, const QString& source = QString(),
                                                      const QString& destination = QString()) {
    auto job = std::make_unique<TJob_FilesAndFolders>(name);
    if (!source.isEmpty())
        job->Settings.Sources.List = {source + QStringLiteral("/*")};
    job->DestinationSettings.DestinationType = dtLocalOrExternalDrive;
    job->DestinationSettings.LocalOrExternalDrive.Disk = QStringLiteral("/");
    job->DestinationSettings.LocalOrExternalDrive.Subfolder =
        destination.isEmpty() ? QStringLiteral("/nowhere") : destination;
    return job;
}

// A temporary home for one test: data folder, work folders, window settings.
class TFixture {
public:
    QTemporaryDir Root;
    TFakeAutostart Autostart;
    TFakeProcessPriority Priority;
    // Wednesday, 8 May 2024, 09:00, until a test moves it.
    TFakeClock Clock{QDateTime(QDate(2024, 5, 8), QTime(9, 0))};
    TFakeSleepInhibitor SleepInhibitor;
    TFakePowerOff PowerOff;
    TFakeDesktopNotifier Notifier;

    TFixture() {
        if (!Root.isValid())
            qFatal("no temporary folder");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Path(QStringLiteral("config")));
        SetHeadless();
        App().IsQuitting = false;
        App().EventsLog.Clear();
        App().RepaintRequested = false;
    }
    ~TFixture() { App().IsQuitting = false; }
    TFixture(const TFixture&) = delete;
    TFixture& operator=(const TFixture&) = delete;

    QString Path(const QString& relative) const { return Root.filePath(relative); }
    QString DataFolder() const { return Path(QStringLiteral("data")); }

    TDefaultOptionsSources Sources() const {
        TDefaultOptionsSources sources;
        sources.LanguageCode = QStringLiteral("en");
        sources.PathForTempFiles = Path(QStringLiteral("cache/VaultoraTmp"));
        sources.PathForLogFiles = Path(QStringLiteral("Documents/Vaultora"));
        sources.ExcludedDirectoriesFile = ShippedData + QStringLiteral("/excluded-directories.txt");
        return sources;
    }

    TStartupSettings Settings(const QStringList& arguments = {}) const {
        TStartupSettings settings;
        settings.CommandLine.Parse(arguments);
        settings.ApplicationDirectory = DataFolder();
        settings.ProgramDataDirectory = ShippedData;
        settings.DefaultSources = Sources();
        return settings;
    }

    // The program context started on the data folder.
    std::unique_ptr<TApplicationContext> StartContext(const QStringList& arguments = {}) {
        auto context = std::make_unique<TApplicationContext>(&CreateJobOfKind, Autostart, Priority);
        const TStartupReport report = context->Start(Settings(arguments));
        if (report.Fatal)
            qFatal("the program did not start");
        return context;
    }

    // The scheduler of a started program, on the fixture's clock, sleep blocking and power-off.
    std::unique_ptr<TScheduler> Scheduler(TApplicationContext& context) {
        return std::make_unique<TScheduler>(context, Clock, SleepInhibitor, PowerOff);
    }
};

// Empty when every text carries a keyboard letter and no letter is used twice; otherwise the
// texts, for the failure message.
inline QString MnemonicClash(const QStringList& texts) {
    QString seen;
    for (const QString& text : texts) {
        const int index = TMnemonics::MnemonicIndex(text);
        const QChar letter = index < 0 ? QChar() : text.at(index).toLower();
        if (letter.isNull() || seen.contains(letter))
            return texts.join(QStringLiteral(" | "));
        seen.append(letter);
    }
    return QString();
}

// A dark colour scheme like the desktops' own dark themes, for screenshots and contrast checks.
inline QPalette DarkPalette() {
    QPalette dark;
    const QColor window(0x2A, 0x2E, 0x32);
    const QColor base(0x1B, 0x1E, 0x20);
    const QColor text(0xFC, 0xFC, 0xFC);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::AlternateBase, window);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, QColor(0x31, 0x36, 0x3B));
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
        dark.setColor(group, QPalette::HighlightedText, text);
        dark.setColor(group, QPalette::Light, QColor(0x40, 0x46, 0x4C));
        dark.setColor(group, QPalette::Midlight, QColor(0x36, 0x3B, 0x40));
        dark.setColor(group, QPalette::Mid, QColor(0x4D, 0x4D, 0x4D));
        dark.setColor(group, QPalette::Dark, QColor(0x14, 0x16, 0x18));
        dark.setColor(group, QPalette::Shadow, Qt::black);
        dark.setColor(group, QPalette::ToolTipBase, window);
        dark.setColor(group, QPalette::ToolTipText, text);
        dark.setColor(group, QPalette::PlaceholderText, QColor(0xA1, 0xA9, 0xB1));
        dark.setColor(group, QPalette::Link, QColor(0x1D, 0x99, 0xF3));
    }
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6E, 0x71, 0x73));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6E, 0x71, 0x73));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6E, 0x71, 0x73));
    dark.setColor(QPalette::Disabled, QPalette::Window, window);
    dark.setColor(QPalette::Disabled, QPalette::Base, base);
    dark.setColor(QPalette::Disabled, QPalette::Button, QColor(0x31, 0x36, 0x3B));
    return dark;
}

// The widgets Tab moves the focus to, from the current focus widget until it comes round again
// (or leaves the window): what a keyboard user walks through.
inline QWidgetList TabWalk(QWidget* window, int limit = 200) {
    QWidgetList walk;
    QWidget* start = QApplication::focusWidget();
    if (start == nullptr || start->window() != window)
        return walk;
    walk.append(start);
    for (int step = 0; step < limit; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == nullptr || now == start || now->window() != window)
            break;
        walk.append(now);
    }
    return walk;
}

// Empty when Tab, from the window's first field, reaches every field a keyboard user can use and
// reads them as laid out (never back up within a column, never leftwards within a row);
// otherwise what is wrong, for the failure message.
inline QString TabOrderFault(QWidget* window) {
    const auto usable = [](QWidget* widget) {
        return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
               widget->focusProxy() == nullptr;
    };
    // The walk is a circle: it is read from the field at the top left.
    QWidget* first = nullptr;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const QPoint at = widget->mapTo(window, QPoint());
        if (usable(widget) &&
            (first == nullptr || std::pair(at.y(), at.x()) <
                                     std::pair(first->mapTo(window, QPoint()).y(), first->mapTo(window, QPoint()).x())))
            first = widget;
    }
    if (first == nullptr)
        return QString();
    first->setFocus(Qt::TabFocusReason);
    const QWidgetList walk = TabWalk(window);
    const auto name = [window](QWidget* widget) {
        const QRect box(widget->mapTo(window, QPoint()), widget->size());
        return QStringLiteral("%1 \"%2\" at %3,%4")
            .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
            .arg(box.x())
            .arg(box.y());
    };
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (usable(widget) && !walk.contains(widget))
            return QStringLiteral("not reached: ") + name(widget);
    }
    for (qsizetype i = 1; i < walk.size(); ++i) {
        const QRect before(walk[i - 1]->mapTo(window, QPoint()), walk[i - 1]->size());
        const QRect after(walk[i]->mapTo(window, QPoint()), walk[i]->size());
        const bool sameColumn = after.left() < before.right() && before.left() < after.right();
        const bool sameRow = after.top() < before.bottom() && before.top() < after.bottom();
        if ((sameColumn && after.bottom() <= before.top()) || (sameRow && after.right() <= before.left()))
            return QStringLiteral("from ") + name(walk[i - 1]) + QStringLiteral(" back to ") + name(walk[i]);
    }
    return QString();
}

// The lines of the window's events list without their date and time, after the tick that moves
// the pending lines in.
inline QStringList EventLines(TfrmMainVaultora& window) {
    window.Tick();
    QStringList lines;
    const QAbstractItemModel* model = window.EventsList()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        lines.append(model->index(row, 0).data().toString().mid(21));
    return lines;
}

} // namespace UiTest
