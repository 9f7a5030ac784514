// The logind clients against a stand-in logind on a private bus: the sleep inhibitor holds its
// lock until released (also when released before logind answered), power-off reports refusals,
// the restart into the boot loader's menu asks for the menu before the reboot and reports
// refusals, and without a bus or without logind nothing happens.

#include "platform/TLogindPowerOff.h"
#include "platform/TLogindRebootToBootMenu.h"
#include "platform/TLogindSleepInhibitor.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString FakeLogind = QStringLiteral(VAULTORA_BINARY_DIR "/bin/vaultora-fake-logind");
constexpr int WaitMs = 20000;

} // namespace

class TestLogind : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    // Null until a test calls StartLogind, so the tests without logind leave the bus with nobody
    // owning the logind name. WaitFor must only run after StartLogind.
    std::unique_ptr<QProcess> m_logind;
    QString m_said;
    // connectToBus returns the existing connection when a name is reused. The counter gives every
    // call a new name, e.g. "client-1", then "client-2", so each client gets its own connection.
    int m_connections = 0;

    QDBusConnection Connect() {
        return QDBusConnection::connectToBus(m_address, u"client-"_s + QString::number(++m_connections));
    }

    bool StartLogind(const QStringList& extra = {}) {
        m_logind = std::make_unique<QProcess>();
        m_said.clear();
        m_logind->start(FakeLogind, QStringList{m_address} + extra);
        return m_logind->waitForStarted() && WaitFor(u"ready"_s);
    }

    // Waits (bounded) until the stand-in has printed line.
    bool WaitFor(const QString& line) {
        QDeadlineTimer deadline(WaitMs);
        // Matching whole lines means a line still half-written is not counted yet.
        while (!m_said.split(u'\n').contains(line)) {
            if (deadline.hasExpired() || m_logind->state() != QProcess::Running)
                return false;
            m_logind->waitForReadyRead(100);
            // Processing events here also delivers the clients' pending D-Bus replies and signals
            // while the loop waits.
            QCoreApplication::processEvents();
            m_said += QString::fromUtf8(m_logind->readAllStandardOutput());
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        const QString dbusDaemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        // Without the daemon no test can run, so this fails rather than skipping.
        if (dbusDaemon.isEmpty())
            QFAIL("dbus-daemon is missing (Debian package dbus-daemon)");
        QFile config(m_dir.filePath(u"bus.conf"_s));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <type>session</type>\n"
                     "  <listen>unix:path=" +
                     QFile::encodeName(m_dir.filePath(u"bus"_s)) +
                     "</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
        config.close();
        // --print-address=1 writes the bus address, followed by a newline, to standard output. The
        // loop below reads until that newline appears or the deadline passes.
        m_daemon.start(dbusDaemon, {u"--config-file="_s + config.fileName(), u"--nofork"_s, u"--print-address=1"_s});
        QVERIFY(m_daemon.waitForStarted());
        QDeadlineTimer deadline(WaitMs);
        QByteArray out;
        while (!out.contains('\n') && !deadline.hasExpired()) {
            m_daemon.waitForReadyRead(100);
            out += m_daemon.readAllStandardOutput();
        }
        // trimmed() drops the newline. If the address is still empty, the deadline passed and the
        // daemon's error output becomes the failure message.
        m_address = QString::fromUtf8(out).trimmed();
        QVERIFY2(!m_address.isEmpty(), m_daemon.readAllStandardError().constData());
    }

    void cleanup() {
        if (m_logind) {
            m_logind->kill();
            m_logind->waitForFinished();
            m_logind.reset();
        }
    }

    void cleanupTestCase() {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    void theLockIsHeldUntilReleased() {
        QVERIFY(StartLogind());
        const QDBusConnection bus = Connect();
        TLogindSleepInhibitor inhibitor(bus);
        QSignalSpy answered(&inhibitor, &TLogindSleepInhibitor::Answered);
        inhibitor.Block();
        QVERIFY(answered.wait(WaitMs));
        QVERIFY(inhibitor.IsHeld());
        QVERIFY(WaitFor(u"inhibit sleep|Vaultora|Backup jobs are running or due|block"_s));
        // Asking again while blocked takes no second lock. The stand-in answers one connection's
        // calls in order, so once it has seen a later call it has seen any second request.
        inhibitor.Block();
        // Uses the same connection as the inhibitor, so its "poweroff" line marks the point by
        // which any second Inhibit call would have been printed.
        TLogindPowerOff(bus).PowerOff();
        QVERIFY(WaitFor(u"poweroff false"_s));
        QCOMPARE(m_said.count(u"inhibit "_s), 1);
        QVERIFY(!m_said.contains(u"released"_s));
        inhibitor.Release();
        QVERIFY(!inhibitor.IsHeld());
        QVERIFY(WaitFor(u"released"_s));
    }

    void aReleaseBeforeTheAnswerDropsTheLock() {
        QVERIFY(StartLogind());
        TLogindSleepInhibitor inhibitor(Connect());
        QSignalSpy answered(&inhibitor, &TLogindSleepInhibitor::Answered);
        inhibitor.Block();
        inhibitor.Release();
        QVERIFY(answered.wait(WaitMs));
        QVERIFY(!inhibitor.IsHeld());
        QVERIFY(WaitFor(u"released"_s));
    }

    // The bus is up but nobody owns the logind name. Answered is still expected, with nothing held
    // and PowerOff reporting false.
    void withoutLogindNothingIsBlocked() {
        TLogindSleepInhibitor inhibitor(Connect());
        QSignalSpy answered(&inhibitor, &TLogindSleepInhibitor::Answered);
        inhibitor.Block();
        QVERIFY(answered.wait(WaitMs));
        QVERIFY(!inhibitor.IsHeld());
        TLogindPowerOff powerOff(Connect());
        QVERIFY(!powerOff.PowerOff());
    }

    // Nothing listens at this path, so the connection fails. Every client must then return at
    // once, and Reboot must still give a reason.
    void withoutABusNothingHappens() {
        const QDBusConnection none =
            QDBusConnection::connectToBus(u"unix:path="_s + m_dir.filePath(u"no-bus"_s), u"nowhere"_s);
        QVERIFY(!none.isConnected());
        TLogindSleepInhibitor inhibitor(none);
        inhibitor.Block();
        QVERIFY(!inhibitor.IsHeld());
        inhibitor.Release();
        TLogindPowerOff powerOff(none);
        QVERIFY(!powerOff.PowerOff());
        TLogindRebootToBootMenu reboot(none);
        QVERIFY(!reboot.Supported());
        QString error;
        QVERIFY(!reboot.Reboot(&error));
        QVERIFY(!error.isEmpty());
    }

    // The logind answer passed through --boot-menu=, and whether the client should count it as
    // supported.
    void bootMenuSupported_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("supported");
        QTest::newRow("yes") << u"yes"_s << true;
        QTest::newRow("after a password") << u"challenge"_s << true;
        QTest::newRow("not allowed") << u"no"_s << false;
        QTest::newRow("boot loader without it") << u"na"_s << false;
    }

    void bootMenuSupported() {
        QFETCH(QString, answer);
        QFETCH(bool, supported);
        QVERIFY(StartLogind({u"--boot-menu="_s + answer}));
        QCOMPARE(TLogindRebootToBootMenu(Connect()).Supported(), supported);
    }

    void rebootToBootMenu_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("rebootAsked");
        QTest::newRow("accepted") << QStringList() << true << QString() << true;
        QTest::newRow("reboot refused") << QStringList{u"--refuse-reboot"_s} << false << u"Access denied"_s << true;
        // Without the menu the user could not start the live system: no reboot then.
        QTest::newRow("menu refused") << QStringList{u"--refuse-boot-menu"_s} << false
                                      << u"Boot loader does not support boot into boot loader menu."_s << false;
    }

    void rebootToBootMenu() {
        QFETCH(QStringList, options);
        QFETCH(bool, accepted);
        QFETCH(QString, error);
        QFETCH(bool, rebootAsked);
        QVERIFY(StartLogind(options));
        TLogindRebootToBootMenu reboot(Connect());
        QString said;
        QCOMPARE(reboot.Reboot(&said), accepted);
        QCOMPARE(said, error);
        // The menu waits without a time limit; never interactive.
        QVERIFY(WaitFor(u"boot menu 0"_s));
        TLogindPowerOff(Connect()).PowerOff(); // a later call: everything before it was seen
        QVERIFY(WaitFor(u"poweroff false"_s));
        // Matching the whole line "reboot false" tells a reboot that was asked for apart from one
        // that never was.
        QCOMPARE(m_said.split(u'\n').contains(u"reboot false"_s), rebootAsked);
        QVERIFY(!m_said.contains(u"reboot true"_s));
    }

    void powerOff_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }

    void powerOff() {
        QFETCH(bool, refuse);
        QVERIFY(StartLogind(refuse ? QStringList{u"--refuse-power-off"_s} : QStringList{}));
        TLogindPowerOff powerOff(Connect());
        QCOMPARE(powerOff.PowerOff(), !refuse);
        // Never interactive: nobody may be there to type a password.
        QVERIFY(WaitFor(u"poweroff false"_s));
    }
};

QTEST_GUILESS_MAIN(TestLogind)
#include "tst_logind.moc"
