/*
 * Builds and runs the windowed program. The constructor fills in each service the environment left
 * null with this desktop's own, then builds the application context, the scheduler on that
 * context, and the job notices attached to the scheduler. Start parses the command line, settles
 * the data folder and claims the single instance. It then starts the context under the main window
 * and wires instance requests, the window's close and the session end, and only after that runs
 * the password and new-version gates. EndSession and the window's Closed signal are the two ways
 * to the quit, and the destructor removes the window before the scheduler.
 */
#include "ui/TVaultoraProgram.h"

#include "ui/TInputBox.h"
#include "ui/TJobActions.h"
#include "ui/TMessageBox.h"
#include "ui/TProductSite.h"
#include "ui/TSessionEnd.h"
#include "ui/TfrmMainVaultora.h"
#include "ui/TfrmNewVersion.h"
#include "ui/TfrmWizard_AppsDataBackup.h"
#include "ui/TfrmWizard_DriveImageBackup.h"
#include "ui/TfrmWizard_FilesBackup.h"
#include "ui/UiTr.h"

#include "core/base/AppFolders.h"
#include "core/base/TClock.h"
#include "core/schedule/TJobNotices.h"
#include "core/schedule/TScheduler.h"
#include "core/settings/OptionsChecks.h"
#include "core/startup/TApplicationContext.h"
#include "jobs/JobKinds.h"
#include "platform/TDBusDesktopNotifier.h"
#include "platform/TLinuxProcessPriority.h"
#include "platform/TLogindPowerOff.h"
#include "platform/TLogindSleepInhibitor.h"
#include "platform/TSingleInstance.h"
#include "platform/TXdgAutostart.h"
#include "storage/ChangeName.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QSettings>

#include <cstdio>

// The default gate reads TProductSite::Address() when it is called, not when it is made, so it
// sees the address that Start may read from the user settings before it calls the gate.
TVaultoraProgram::TVaultoraProgram(TProgramEnvironment environment)
    : NewVersionGate(
          [](QWidget* parent) { return RunNewVersionCheck(parent, TProductSite::Address(), ProgramVersionNumber()); })
    , m_environment(std::move(environment)) {
    // A service given in the environment is used as it is and not owned. Only the ones made here
    // go into the m_own members, which are declared before the context, scheduler and notices and
    // are therefore destroyed after them.
    if (!m_environment.Autostart) {
        m_ownAutostart = std::make_unique<TXdgAutostart>(QCoreApplication::applicationFilePath());
        m_environment.Autostart = m_ownAutostart.get();
    }
    if (!m_environment.Priority) {
        m_ownPriority = std::make_unique<TLinuxProcessPriority>();
        m_environment.Priority = m_ownPriority.get();
    }
    // The system clock is shared rather than made, so it has no owning member.
    if (!m_environment.Clock)
        m_environment.Clock = &TClock::System();
    if (!m_environment.SleepInhibitor) {
        m_ownSleepInhibitor = std::make_unique<TLogindSleepInhibitor>();
        m_environment.SleepInhibitor = m_ownSleepInhibitor.get();
    }
    if (!m_environment.PowerOff) {
        m_ownPowerOff = std::make_unique<TLogindPowerOff>();
        m_environment.PowerOff = m_ownPowerOff.get();
    }
    if (!m_environment.Notifier) {
        m_ownNotifier = std::make_unique<TDBusDesktopNotifier>();
        m_environment.Notifier = m_ownNotifier.get();
    }
    // The context and the scheduler keep these services by reference, so every pointer in
    // m_environment must be non-null by this point.
    m_context =
        std::make_unique<TApplicationContext>(&CreateJobOfKind, *m_environment.Autostart, *m_environment.Priority);
    m_scheduler = std::make_unique<TScheduler>(*m_context, *m_environment.Clock, *m_environment.SleepInhibitor,
                                               *m_environment.PowerOff);
    m_notices = std::make_unique<TJobNotices>(*m_environment.Notifier);
    // m_notices is declared before m_scheduler, so it outlives the scheduler it is attached to,
    // including when the destructor resets the scheduler explicitly.
    m_notices->Attach(*m_scheduler);
}

TVaultoraProgram::~TVaultoraProgram() {
    // The window goes before the scheduler it drives and the jobs it shows.
    m_window.reset();
    // Without these resets, member order would destroy the wizards before the window and the
    // single instance before the scheduler; the explicit resets put the window first and the
    // scheduler second.
    m_scheduler.reset();
}

bool TVaultoraProgram::JobsAbandoned() const {
    // False when Start returned before the window was made, for example on a bad command line or a
    // hand-over.
    return m_window && m_window->JobsAbandoned();
}

int TVaultoraProgram::Start(const QStringList& arguments) {
    TStartupSettings settings;
    QString error;
    // A parse error is printed to standard error and ends the process with 64, before any instance
    // or window exists.
    if (!settings.CommandLine.Parse(arguments, &error)) {
        std::fprintf(stderr, "vaultora: %s\n", qPrintable(error));
        return 64;
    }
    const TCommandLine& commandLine = settings.CommandLine;
    // An empty data-directory option means the default folder. The path is then made absolute
    // against the working directory and cleaned, so "data/" and "./data" started from the same
    // directory name the same folder and so the same instance.
    settings.ApplicationDirectory =
        commandLine.DataDirectory.isEmpty() ? DefaultApplicationDirectory() : commandLine.DataDirectory;
    settings.ApplicationDirectory = QDir::cleanPath(QDir(settings.ApplicationDirectory).absolutePath());

    // One instance per user and data folder: a second start hands its request over and ends.
    m_instance = std::make_unique<TSingleInstance>(settings.ApplicationDirectory, m_environment.RuntimeDirectory);
    // An empty handOver sends a plain show request to a running instance; otherwise the request
    // asks it to open that job file.
    const QString handOver =
        commandLine.JobFileToHandOver(RemoteJobFileExtensionFor(settings.ApplicationDirectory), QDir::currentPath());
    const QString request =
        handOver.isEmpty() ? TSingleInstance::ShowRequest() : TSingleInstance::OpenRequest(handOver);
    // Primary and Independent go on with the start. HandedOver means another instance took the
    // request, so this process ends with 0. Failed prints the instance's error and ends with 1.
    switch (m_instance->Start(commandLine.IsElevatedInstance(), request)) {
    case TSingleInstance::TRole::Primary:
    case TSingleInstance::TRole::Independent:
        break;
    case TSingleInstance::TRole::HandedOver:
        return 0;
    case TSingleInstance::TRole::Failed:
        std::fprintf(stderr, "vaultora: %s\n", qPrintable(m_instance->ErrorText()));
        return 1;
    }

    // An empty program-data folder in the environment falls back to the default one.
    settings.ProgramDataDirectory = m_environment.ProgramDataDirectory.isEmpty() ? DefaultProgramDataDirectory()
                                                                                 : m_environment.ProgramDataDirectory;
    settings.RegisterAutorunWithDefaults = true;
    settings.DefaultSources = m_environment.DefaultSources;

    // The window and the three wizards are made before the context starts and are owned here. The
    // window only holds the wizards, one per job kind, through SetWizard.
    m_window = std::make_unique<TfrmMainVaultora>(*m_context, *m_scheduler);
    m_filesWizard = std::make_unique<TFilesBackupWizard>();
    m_window->SetWizard(TJobKind::FilesAndFolders, m_filesWizard.get());
    m_appsWizard = std::make_unique<TAppsDataWizard>();
    m_window->SetWizard(TJobKind::AppsData, m_appsWizard.get());
    m_imageWizard = std::make_unique<TDriveImageWizard>();
    m_window->SetWizard(TJobKind::DriveImage, m_imageWizard.get());
    const TStartupReport report = m_context->Start(settings);
    if (!report.Fatal)
        CompleteInterruptedRenames(m_context->Jobs()); // a rename that a stopped process left half done
    // A product site address stored in the user settings replaces the built-in one. An empty or
    // missing value leaves the built-in address.
    const QString site =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vaultora"), QStringLiteral("Vaultora"))
            .value(QStringLiteral("product_site"))
            .toString();
    if (!site.isEmpty())
        TProductSite::SetAddress(site);
    // AfterStart and the error boxes run even on a fatal start, so the user sees every report
    // before the process ends with 1.
    m_window->AfterStart();
    for (const QString& text : report.ErrorBoxes)
        TMessageBox::Error(nullptr, text);
    if (report.Fatal)
        return 1;

    // The instance's requests are connected only after a successful start. An open request opens
    // the job only if the window could be shown (the password, if set, was accepted) and the path
    // has the remote job extension.
    connect(m_instance.get(), &TSingleInstance::ShowRequested, m_window.get(),
            [this] { m_window->ShowFromNotificationArea(); });
    connect(m_instance.get(), &TSingleInstance::OpenRequested, m_window.get(), [this](const QString& path) {
        if (m_window->ShowFromNotificationArea() && TCommandLine::FileExtension(path) == App().RemoteJobFileExtension)
            m_window->Actions().OpenJob(path);
    });
    // The window emits Closed only when it really closes, so that is when the event loop ends.
    connect(m_window.get(), &TfrmMainVaultora::Closed, this, [] { QCoreApplication::quit(); });
    m_sessionEnd = new TSessionEnd(this);
    connect(m_sessionEnd, &TSessionEnd::Ended, this, &TVaultoraProgram::EndSession);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Hiding the window to the notification area must not end the program; quitting goes only
        // through Closed.
        gui->setQuitOnLastWindowClosed(false);
        // The session manager asks before the session ends: the program quits without questions.
        connect(gui, &QGuiApplication::commitDataRequest, this, &TVaultoraProgram::EndSession);
    }

    if (commandLine.Hide) {
        // Started at logon: the program sits in the notification area and runs jobs at once.
        m_window->StartSchedulerTimer();
        // The gates are skipped here; a protected configuration still asks for its password when
        // the window is later shown from the notification area.
        return RunEventLoop;
    }
    // Refusing either gate ends the process with 0 and the window is never shown. On the shown
    // path the scheduler starts from the window's first show.
    if (!PasswordGate())
        return 0;
    if (!NewVersionGate(m_window.get()))
        return 0;
    m_window->show();
    return RunEventLoop;
}

bool TVaultoraProgram::PasswordGate() {
    const TOptions& options = App().Options;
    if (!options.General.ProtectConfigurationbyPassword)
        return true;
    QString typed;
    // Both boxes have no parent, because the main window is not shown yet. A cancelled box and a
    // wrong password both return false.
    if (!TInputBox::GetText(nullptr, Tr(u"Enter Password"), Tr(u"Password:"), typed, true))
        return false;
    if (ConfigurationPasswordMatches(options, typed))
        return true;
    TMessageBox::Error(nullptr, Tr(u"Invalid password"));
    return false;
}

void TVaultoraProgram::EndSession() {
    // With IsQuitting set, the window's closeEvent closes for good instead of hiding to the
    // notification area.
    App().IsQuitting = true;
    if (m_window)
        m_window->close();
}
