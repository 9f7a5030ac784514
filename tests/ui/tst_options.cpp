// The Options dialog: its checks on OK, the password dialog, the controls that follow their check
// boxes, the test message, and the window applying what was edited.

#include "UiTestSupport.h"

#include "ui/TfrmMainVaultora.h"
#include "ui/TfrmOptions.h"
#include "ui/TfrmPassword.h"

#include "core/format/OptionsFile.h"
#include "core/schedule/TJobNotices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Looks a control up by object name anywhere under the dialog and aborts the whole test run with
// qFatal when none is found, so a renamed control stops the run with its name instead of leading
// to a null pointer being used.
template <class T>
T* Control(QWidget& dialog, const char* name) {
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// Every text the dialog shows.
QStringList ShownTexts(QWidget& dialog) {
    // Collects the text of every line edit and label under the dialog, including those on tabs
    // that are not current, since findChildren searches recursively; calls that pass a dialog use
    // this, while the argument-free UiTest::ShownTexts() calls are a different function.
    QStringList texts;
    for (const QLineEdit* edit : dialog.findChildren<QLineEdit*>())
        texts.append(edit->text());
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

} // namespace

// Each test builds its own TfrmOptions, or a main window with a context and scheduler from the
// fixture. Dialogs, the e-mail sender and the URL opener are replaced through DialogRunner,
// SendTest and SetOpener, so nothing runs modally or reaches the network.
class TestOptions : public QObject {
    Q_OBJECT

private:
    // Recreated by init() and destroyed by cleanup(), so every test function, and every data row
    // of a data-driven one, starts with a fresh fixture and its folders.
    std::unique_ptr<UiTest::TFixture> m_fixture;

    // Creates the folder under the fixture and returns its path; mkpath also succeeds when the
    // folder already exists, so repeated calls with the same name are harmless.
    QString Folder(const QString& name) {
        const QString path = m_fixture->Path(name);
        QDir().mkpath(path);
        return path;
    }

    // Default options whose temporary and log paths are two distinct existing folders, so OK
    // accepts them unless a test changes something.
    TOptions Valid() {
        TOptions options;
        options.General.PathForTempFiles = Folder(u"temp"_s);
        options.Logging.PathForLogFiles = Folder(u"logs"_s);
        return options;
    }

private Q_SLOTS:
    void init() { m_fixture = std::make_unique<UiTest::TFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // "missing" is never created, so that path does not exist; "temp " with a trailing blank is
    // reported as a wrong log path rather than as the same folder; "Work" and "work" are both
    // created and expected to pass, so differently cased paths count as different folders.
    void okChecks_data() {
        QTest::addColumn<bool>("protect");
        QTest::addColumn<QString>("temp");
        QTest::addColumn<QString>("logs");
        QTest::addColumn<QString>("error");
        QTest::newRow("accepted") << false << u"temp"_s << u"logs"_s << QString();
        QTest::newRow("protection without a password")
            << true << u"temp"_s << u"logs"_s << u"Please specify a password for configuration protection."_s;
        QTest::newRow("no temporary folder")
            << false << u"missing"_s << u"logs"_s << u"Please choose a correct path for the temporary files."_s;
        QTest::newRow("empty temporary path")
            << false << QString() << u"logs"_s << u"Please choose a correct path for the temporary files."_s;
        QTest::newRow("no log folder") << false << u"temp"_s << u"missing"_s
                                       << u"Please choose a correct path for the log files."_s;
        QTest::newRow("same folder") << false << u"temp"_s << u"temp"_s
                                     << u"Unable to set the same path for temporary files and log files."_s;
        QTest::newRow("same folder, trailing blank")
            << false << u"temp"_s << u"temp "_s << u"Please choose a correct path for the log files."_s;
        QTest::newRow("letter case differs") << false << u"Work"_s << u"work"_s << QString();
    }

    // All four folders are created before the dialog exists; each row then overrides only the
    // protection box and the two paths on top of a valid record.
    void okChecks() {
        QFETCH(bool, protect);
        QFETCH(QString, temp);
        QFETCH(QString, logs);
        QFETCH(QString, error);
        for (const QString& folder : {u"temp"_s, u"logs"_s, u"Work"_s, u"work"_s})
            Folder(folder);
        TfrmOptions dialog;
        dialog.Load(Valid());
        Control<QCheckBox>(dialog, "cbProtectConfiguration")->setChecked(protect);
        // An empty temp column sets an empty field rather than a path under the fixture, so the
        // empty-path row really tests an empty field.
        Control<QLineEdit>(dialog, "edPathForTempFiles")->setText(temp.isEmpty() ? QString() : m_fixture->Path(temp));
        Control<QLineEdit>(dialog, "edPathForLogFiles")->setText(m_fixture->Path(logs));
        dialog.show();
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        // An accepted row must show no message box; a refused one must show exactly its one error
        // text.
        QCOMPARE(UiTest::ShownTexts(), error.isEmpty() ? QStringList() : QStringList{error});
        // Rejected is also the result of a dialog that was never accepted, so a refused OK leaves
        // it at Rejected while the dialog stays visible.
        QCOMPARE(dialog.result(), error.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(dialog.isVisible(), !error.isEmpty());
    }

    // Tab reaches every field of each tab in reading order.
    void tabOrder() {
        TfrmOptions dialog;
        dialog.Load(Valid());
        dialog.show();
        // Keyboard focus only moves within an active window, so the test waits for activation
        // before TabOrderFault walks the fields.
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* tabs = dialog.findChild<QTabWidget*>();
        QVERIFY(tabs != nullptr);
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            const QString fault = UiTest::TabOrderFault(&dialog);
            // Prefixing the tab's title tells which of the tabs broke the order.
            QVERIFY2(fault.isEmpty(), qPrintable(tabs->tabText(tab) + u": "_s + fault));
        }
    }

    // Every field goes through the controls and back unchanged; the passwords stay as they were.
    void roundTrip() {
        // Every group is set to values unlike a default record, so a field that the controls drop
        // or alter makes the comparison fail; the aggregate initialisers follow the structs'
        // member order.
        TOptions options = Valid();
        options.General.RunProgramAtLogon = false;
        options.General.BlockSleepModeifJobIsScheduled = false;
        options.General.ProtectConfigurationbyPassword = true;
        options.General.strProtectConfiguration_Password = u"config-secret"_s;
        options.General.ProcessPriority = 2;
        // The log path is taken back from Valid() so that only the other logging fields change.
        options.Logging = {7, 80, 90, true, options.Logging.PathForLogFiles};
        options.Processing = {true, 3, 12, 1, true, false, true, true, true};
        options.ExcludedDirs = {u"/home/u/.cache"_s, u"/tmp"_s};
        options.Email = {
            true, true, u"a@b.example, c@d.example"_s, u"smtp.example"_s, u"587"_s, u"me"_s, u"smtp-secret"_s, 2};
        options.Proxy = {true, 2, u"proxy.example"_s, u"1080"_s, u"pu"_s, u"proxy-secret"_s};
        TfrmOptions dialog;
        dialog.Load(options);
        // Compared before show(), so the round trip does not depend on the dialog being shown.
        QCOMPARE(dialog.Edited(), options);
        dialog.show();
        // The passwords are never shown; the labels say they are set.
        for (const QString& text : ShownTexts(dialog))
            QVERIFY2(!text.contains(u"secret"_s), qPrintable(text));
        QCOMPARE(Control<QLabel>(dialog, "lblSMTPPassword")->text(), u"Password is set"_s);
        QCOMPARE(Control<QCheckBox>(dialog, "cbDontLogCopyingInternalFiles")->text(),
                 u"Do not log copying of the internal database files (*.vlj, *.vll)"_s);
        // The dialog is expected to have six tabs.
        QCOMPARE(dialog.Tabs()->count(), 6);
    }

    // Each row names a check box and every control that must be enabled exactly when that box is
    // checked; the proxy settings button follows the e-mail box, not the proxy box.
    void enabledStates_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("controls");
        QTest::newRow("configuration password")
            << u"cbProtectConfiguration"_s << QStringList{u"btnSetConfigurationPassword"_s};
        QTest::newRow("e-mail")
            << u"cbSendEmailNotification"_s
            << QStringList{u"cbSendOnlyIfCancelled"_s, u"edRecipient"_s,        u"edSMTPHost"_s, u"edSMTPPort"_s,
                           u"edSMTPUsername"_s,        u"btnSetSMTPPassword"_s, u"cbSecurity"_s, u"btnSendTest"_s,
                           u"btnProxySettings"_s};
        QTest::newRow("proxy") << u"cbProxyEnabled"_s
                               << QStringList{u"cbProxyType"_s, u"edProxyHost"_s, u"edProxyPort"_s,
                                              u"edProxyUsername"_s, u"btnSetProxyPassword"_s};
    }

    void enabledStates() {
        QFETCH(QString, box);
        QFETCH(QStringList, controls);
        TfrmOptions dialog;
        dialog.Load(Valid());
        auto* check = dialog.findChild<QCheckBox*>(box);
        // setChecked emits nothing when the state does not change, so the first false checks the
        // state as loaded, and the true and the second false check both transitions.
        for (bool on : {false, true, false}) {
            check->setChecked(on);
            for (const QString& name : controls)
                QCOMPARE(dialog.findChild<QWidget*>(name)->isEnabled(), on);
        }
    }

    // Both entries are trimmed before comparison: " pw " matches "pw", blanks alone count as empty
    // and clear the password, and case still matters ("pw" vs "pW").
    void passwordDialog_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("result");
        QTest::newRow("equal") << u"pw"_s << u"pw"_s << true << u"pw"_s;
        QTest::newRow("equal after trimming") << u" pw "_s << u"pw"_s << true << u"pw"_s;
        QTest::newRow("different") << u"pw"_s << u"pW"_s << false << QString();
        QTest::newRow("both empty clears") << QString() << u"  "_s << true << QString();
    }

    // Enter acts as OK; unequal entries are refused and the dialog stays.
    void passwordDialog() {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(bool, accepted);
        QFETCH(QString, result);
        TfrmPassword dialog;
        dialog.show();
        QCOMPARE(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
        QTest::keyClicks(dialog.PasswordEdit(), password);
        QTest::keyClicks(dialog.ConfirmationEdit(), confirmation);
        // Return in the confirmation field acts as OK; an unequal pair shows "Passwords do not
        // match." and leaves the result at Rejected.
        QTest::keyClick(dialog.ConfirmationEdit(), Qt::Key_Return);
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QCOMPARE(UiTest::ShownTexts(), accepted ? QStringList() : QStringList{u"Passwords do not match."_s});
        if (accepted)
            QCOMPARE(dialog.Password(), result);
        // The show-password box switches the echo mode to Normal whether or not the entries were
        // accepted.
        dialog.ShowPasswordBox()->setChecked(true);
        QCOMPARE(dialog.PasswordEdit()->echoMode(), QLineEdit::Normal);
    }

    void setPasswordButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("label");
        QTest::newRow("configuration") << u"btnSetConfigurationPassword"_s << u"lblConfigurationPassword"_s;
        QTest::newRow("SMTP") << u"btnSetSMTPPassword"_s << u"lblSMTPPassword"_s;
        QTest::newRow("proxy") << u"btnSetProxyPassword"_s << u"lblProxyPassword"_s;
    }

    // "Set Password" replaces the password; the label follows; the typed text is never shown
    // again.
    void setPasswordButtons() {
        QFETCH(QString, button);
        QFETCH(QString, label);
        TfrmOptions dialog;
        TOptions options = Valid();
        // All three groups are switched on because their Set Password buttons are disabled
        // otherwise, and a click on a disabled button does nothing.
        options.General.ProtectConfigurationbyPassword = true;
        options.Email.SendEmailNotificationWhenFinishedBackup = true;
        options.Proxy.Enabled = true;
        dialog.Load(options);
        QCOMPARE(dialog.findChild<QLabel*>(label)->text(), u"Password is not set"_s);
        QString typed = u"  typed-secret "_s;
        // Fills in and accepts the password dialog instead of running it modally; typed is
        // captured by reference, so clearing it later makes the second click submit empty entries.
        dialog.DialogRunner = [&typed](QDialog& shown) {
            auto* password = qobject_cast<TfrmPassword*>(&shown);
            password->PasswordEdit()->setText(typed);
            password->ConfirmationEdit()->setText(typed);
            password->accept();
            return shown.result();
        };
        auto* setPassword = dialog.findChild<QPushButton*>(button);
        dialog.show();
        // The button's parent widget is made the current tab so that the click lands on a visible
        // button.
        dialog.Tabs()->setCurrentWidget(setPassword->parentWidget());
        QTest::mouseClick(setPassword, Qt::LeftButton);
        QCOMPARE(dialog.findChild<QLabel*>(label)->text(), u"Password is set"_s);
        const TOptions edited = dialog.Edited();
        const QStringList passwords{edited.General.strProtectConfiguration_Password, edited.Email.Password,
                                    edited.Proxy.Password};
        // The blanks around the typed text are trimmed, and only the password of the clicked
        // button changes, so "typed-secret" appears exactly once among the three.
        QCOMPARE(passwords.count(u"typed-secret"_s), 1);
        for (const QString& text : ShownTexts(dialog))
            QVERIFY(!text.contains(u"secret"_s));
        typed.clear();
        QTest::mouseClick(setPassword, Qt::LeftButton);
        // Empty entries clear the password, matching the "both empty clears" row of
        // passwordDialog.
        QCOMPARE(dialog.findChild<QLabel*>(label)->text(), u"Password is not set"_s);
    }

    // Answers are queued for the message boxes in order; the gmail hint follows a failure only
    // when the host is a gmail host, matched regardless of letter case, and only OK opens the help
    // page.
    void sendTest_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QList<int>>("answers"); // OK = 1, Cancel = 0, for the gmail hint
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("helpOpened");
        const QString gmailHint =
            u"It looks like Google is your email provider. By default, Google blocks access to email account from "
            u"desktop applications.\n\nYou must generate a special App Password in your Google Account, and use "
            u"it here instead of your actual gmail password.\n\nClick \"OK\" and learn the instruction."_s;
        QTest::newRow("sent") << int(terSent) << u"smtp.example"_s << QList<int>{}
                              << QStringList{u"Email has been sent successfully!"_s} << false;
        QTest::newRow("bad port") << int(terInvalidPort) << u"smtp.example"_s << QList<int>{}
                                  << QStringList{u"Please verify SMTP and proxy settings."_s} << false;
        QTest::newRow("failed") << int(terFailed) << u"smtp.example"_s << QList<int>{}
                                << QStringList{u"Failed to send email to a@b.example\nrefused"_s} << false;
        QTest::newRow("failed at gmail, OK")
            << int(terFailed) << u"SMTP.GMAIL.com"_s << QList<int>{1}
            << QStringList{u"Failed to send email to a@b.example\nrefused"_s, gmailHint} << true;
        QTest::newRow("failed at gmail, Cancel")
            << int(terFailed) << u"smtp.gmail.com"_s << QList<int>{0}
            << QStringList{u"Failed to send email to a@b.example\nrefused"_s, gmailHint} << false;
    }

    // "Send Test" sends what is entered (not what is stored) and reports each outcome.
    void sendTest() {
        QFETCH(int, result);
        QFETCH(QString, host);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, boxes);
        QFETCH(bool, helpOpened);
        TOptions options = Valid();
        options.Email.SendEmailNotificationWhenFinishedBackup = true;
        options.Email.Password = u"pw"_s;
        TfrmOptions dialog;
        dialog.Load(options);
        Control<QLineEdit>(dialog, "edRecipient")->setText(u"a@b.example"_s);
        Control<QLineEdit>(dialog, "edSMTPHost")->setText(host);
        Control<QLineEdit>(dialog, "edSMTPPort")->setText(u"2525"_s);
        Control<QCheckBox>(dialog, "cbProxyEnabled")->setChecked(true);
        Control<QLineEdit>(dialog, "edProxyPort")->setText(u"3128"_s);
        TEmailOptions sentEmail;
        TProxyOptions sentProxy;
        // Records what the button passes and returns the row's outcome; "refused" appears after
        // the newline in the failure message.
        dialog.SendTest = [&](const TEmailOptions& email, const TProxyOptions& proxy, QString& error) {
            sentEmail = email;
            sentProxy = proxy;
            error = u"refused"_s;
            // The int column stores a TTestEmailResult enumerator and is cast back here.
            return TTestEmailResult(result);
        };
        QList<QUrl> opened;
        TProductSite::SetOpener([&opened](const QUrl& url) { opened.append(url); });
        // One answer is queued for each box that asks a question; the first three rows queue none.
        for (int answer : answers)
            TMessageBox::SetNextAnswer(answer ? QMessageBox::Ok : QMessageBox::Cancel);
        dialog.show();
        // Tab 4 holds the e-mail controls, including btnSendTest and btnProxySettings.
        dialog.Tabs()->setCurrentIndex(4);
        QTest::mouseClick(Control<QPushButton>(dialog, "btnSendTest"), Qt::LeftButton);
        QCOMPARE(UiTest::ShownTexts(), boxes);
        // The port 2525, the proxy switch and the proxy port 3128 were typed after Load and differ
        // from the stored record, so they prove the edited values are sent; the password "pw"
        // comes from the loaded record, since it is never shown in a field.
        QCOMPARE(sentEmail.SMTPHost, host);
        QCOMPARE(sentEmail.SMTPPort, u"2525"_s);
        QCOMPARE(sentEmail.Password, u"pw"_s);
        QVERIFY(sentProxy.Enabled);
        QCOMPARE(sentProxy.Port, u"3128"_s);
        QCOMPARE(opened.size(), helpOpened ? 1 : 0);
        if (helpOpened) {
            QCOMPARE(opened.first().scheme(), u"https"_s);
            QCOMPARE(opened.first().path(), u"/manual/generate-app-password.html"_s);
        }
        // Replaces the capturing opener with a no-op so that later tests do not append to a list
        // that no longer exists.
        TProductSite::SetOpener([](const QUrl&) {});
    }

    void proxySettingsButton() {
        TfrmOptions dialog;
        TOptions options = Valid();
        // The proxy settings button is enabled only while e-mail notification is on.
        options.Email.SendEmailNotificationWhenFinishedBackup = true;
        dialog.Load(options);
        dialog.show();
        dialog.Tabs()->setCurrentIndex(4);
        QTest::mouseClick(Control<QPushButton>(dialog, "btnProxySettings"), Qt::LeftButton);
        QCOMPARE(dialog.Tabs()->currentWidget()->objectName(), u"tabProxy"_s);
    }

    // Tools > Options: the window takes the edited record, saves it, and reports a refused autorun
    // change with the old value kept.
    void windowAppliesTheOptions_data() {
        QTest::addColumn<bool>("autorunRefused");
        QTest::newRow("applied") << false;
        QTest::newRow("autorun refused") << true;
    }

    // Start-up must leave RunProgramAtLogon on; the fake autostart's NextResult decides whether
    // switching it off succeeds.
    void windowAppliesTheOptions() {
        QFETCH(bool, autorunRefused);
        auto context = m_fixture->StartContext();
        auto scheduler = m_fixture->Scheduler(*context);
        TfrmMainVaultora window(*context, *scheduler);
        window.AfterStart();
        QVERIFY(App().Options.General.RunProgramAtLogon);
        m_fixture->Autostart.NextResult = autorunRefused ? TAutostart::TResult::WriteFailed : TAutostart::TResult::Done;
        // Changes three controls and accepts the Options dialog instead of running it.
        window.DialogRunner = [](QDialog& dialog) {
            auto* options = qobject_cast<TfrmOptions*>(&dialog);
            Control<QSpinBox>(*options, "seMaxNumberOfLogsForEachJob")->setValue(3);
            Control<QComboBox>(*options, "cbProcessPriority")->setCurrentIndex(0);
            Control<QCheckBox>(*options, "cbRunProgramAtLogon")->setChecked(false);
            options->accept();
            return options->result();
        };
        window.Action(u"actOptions"_s)->trigger();
        QCOMPARE(App().Options.Logging.MaxNumberOfLogsForEachJob, 3);
        // Combo index 0 must reach the process-priority fake as a request for priority 0.
        QCOMPARE(m_fixture->Priority.Requests.last(), 0);
        // A refused autorun change keeps the old value true; other changes still apply and are
        // saved.
        QCOMPARE(App().Options.General.RunProgramAtLogon, autorunRefused);
        const QStringList boxes = UiTest::ShownTexts();
        QCOMPARE(boxes.size(), autorunRefused ? 1 : 0);
        // The single message box names the fake autostart path.
        if (autorunRefused)
            QVERIFY(boxes.first().contains(u"/fake/autostart"_s));
        TOptions saved;
        // Reloading the options file proves the change was written, in both rows.
        QVERIFY(LoadOptions(m_fixture->DataFolder() + u"/options.vlo"_s, saved));
        QCOMPARE(saved.Logging.MaxNumberOfLogsForEachJob, 3);
    }

    // The desktop notifications switch lives in the window settings, on by default; the options
    // file stays as it was.
    void desktopNotificationsSwitch() {
        auto context = m_fixture->StartContext();
        auto scheduler = m_fixture->Scheduler(*context);
        TfrmMainVaultora window(*context, *scheduler);
        window.AfterStart();
        // shownChecked records what the dialog showed, check is what the runner sets, and ok
        // decides between accept and Rejected; all are captured by reference, so each trigger uses
        // their current values.
        bool shownChecked = false;
        bool check = true;
        bool ok = true;
        window.DialogRunner = [&](QDialog& dialog) {
            auto* options = qobject_cast<TfrmOptions*>(&dialog);
            auto* box = Control<QCheckBox>(*options, "cbDesktopNotifications");
            shownChecked = box->isChecked();
            box->setChecked(check);
            if (!ok)
                return int(QDialog::Rejected);
            options->accept();
            return options->result();
        };
        window.Action(u"actOptions"_s)->trigger();
        QVERIFY(shownChecked);
        const QString optionsFile = m_fixture->DataFolder() + u"/options.vlo"_s;
        // The first accepted run leaves a saved options file; its bytes are the baseline that
        // switching notifications off must not change.
        const QByteArray before = UiTest::ReadFile(optionsFile);
        QVERIFY(!before.isEmpty());

        check = false;
        window.Action(u"actOptions"_s)->trigger();
        QVERIFY(!TJobNotices::SwitchedOn());
        // Reads the value from the native user settings under the "Vaultora" organisation and
        // application names, where the switch is stored instead of the options file.
        const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, u"Vaultora"_s, u"Vaultora"_s);
        QCOMPARE(settings.value(u"desktop_notifications"_s).toBool(), false);
        QCOMPARE(UiTest::ReadFile(optionsFile), before);
        // Shown as stored; Cancel keeps it.
        check = true;
        ok = false;
        // ok is false, so the runner returns Rejected without accepting: the box showed the stored
        // false, and setting it to true is discarded.
        window.Action(u"actOptions"_s)->trigger();
        QVERIFY(!shownChecked);
        QVERIFY(!TJobNotices::SwitchedOn());
        ok = true;
        // Accepted with check still true, notifications come back on.
        window.Action(u"actOptions"_s)->trigger();
        QVERIFY(TJobNotices::SwitchedOn());
    }

    void screenshot() {
        TfrmOptions dialog;
        TOptions options = Valid();
        // Filled e-mail fields make the report delivery tab show real values; the password "x"
        // makes its label read that a password is set.
        options.Email.SendEmailNotificationWhenFinishedBackup = true;
        options.Email.RecipientEmail = u"me@example.org"_s;
        options.Email.SMTPHost = u"smtp.example.org"_s;
        options.Email.SMTPPort = u"587"_s;
        options.Email.Password = u"x"_s;
        options.Email.Security = 2;
        dialog.Load(options);
        // A fixed size keeps the screenshots comparable between runs.
        dialog.resize(640, 480);
        dialog.show();
        dialog.Tabs()->setCurrentIndex(4);
        // grab() renders the dialog into a pixmap; save returns false when the file cannot be
        // written, which fails the test.
        QVERIFY(dialog.grab().save(UiTest::Artifacts + u"/options-report-delivery.png"_s));
        dialog.Tabs()->setCurrentIndex(0);
        QVERIFY(dialog.grab().save(UiTest::Artifacts + u"/options-general.png"_s));
    }
};

// Creates the application object and runs the slots; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestOptions)
#include "tst_options.moc"
