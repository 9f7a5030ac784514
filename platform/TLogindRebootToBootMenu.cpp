/*
 * Asks systemd-logind over the D-Bus system connection to restart into the boot loader's menu.
 * Supported calls CanRebootToBootLoaderMenu and accepts "yes" or "challenge". Reboot calls
 * SetRebootToBootLoaderMenu and then Reboot. Each call blocks for up to CallTimeoutMs, and Reboot
 * stops at the first call that is not answered with a reply, passing that reply's error text out.
 */
#include "platform/TLogindRebootToBootMenu.h"

#include "platform/LogindNames.h"

#include <QDBusMessage>

namespace {

// Every call goes to the same logind service, object path and manager interface; only the method
// name differs.
QDBusMessage ManagerCall(const QString& method) {
    return QDBusMessage::createMethodCall(LogindNames::Service(), LogindNames::Path(), LogindNames::Manager(), method);
}

} // namespace

TLogindRebootToBootMenu::TLogindRebootToBootMenu(const QDBusConnection& bus)
    : m_bus(bus) {}

bool TLogindRebootToBootMenu::Supported() const {
    if (!m_bus.isConnected())
        return false;
    const QDBusMessage reply =
        m_bus.call(ManagerCall(QStringLiteral("CanRebootToBootLoaderMenu")), QDBus::Block, CallTimeoutMs);
    // An error reply, a timeout or an empty answer all count as not supported.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // "challenge": allowed after polkit asks for a password.
    const QString answer = reply.arguments().constFirst().toString();
    return answer == QStringLiteral("yes") || answer == QStringLiteral("challenge");
}

bool TLogindRebootToBootMenu::Reboot(QString* error) {
    // The error text is written only when the caller passed somewhere to put it.
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!m_bus.isConnected())
        return fail(m_bus.lastError().message());
    QDBusMessage menu = ManagerCall(QStringLiteral("SetRebootToBootLoaderMenu"));
    // MenuTimeoutUsec is sent as a 64-bit unsigned value.
    menu << QVariant::fromValue<quint64>(MenuTimeoutUsec);
    const QDBusMessage menuReply = m_bus.call(menu, QDBus::Block, CallTimeoutMs);
    if (menuReply.type() != QDBusMessage::ReplyMessage)
        return fail(menuReply.errorMessage());
    QDBusMessage reboot = ManagerCall(QStringLiteral("Reboot"));
    // Not interactive, as the power-off: logind and polkit decide.
    reboot << false;
    const QDBusMessage rebootReply = m_bus.call(reboot, QDBus::Block, CallTimeoutMs);
    if (rebootReply.type() != QDBusMessage::ReplyMessage)
        return fail(rebootReply.errorMessage());
    return true;
}
