#pragma once

#include "platform/TRebootToBootMenu.h"

#include <QDBusConnection>

// The restart into the boot loader's menu through systemd-logind: SetRebootToBootLoaderMenu, then
// Reboot without asking the user interactively. logind knows whether the boot loader takes the
// request (CanRebootToBootLoaderMenu); logind and polkit decide whether this user may restart.
class TLogindRebootToBootMenu : public TRebootToBootMenu {
public:
    explicit TLogindRebootToBootMenu(const QDBusConnection& bus = QDBusConnection::systemBus());

    bool Supported() const override;
    bool Reboot(QString* error) override;

    // How long to wait for logind's answer.
    static constexpr int CallTimeoutMs = 10000;
    // The menu waits for the user without a time limit: the stick may still have to be plugged in.
    static constexpr quint64 MenuTimeoutUsec = 0;

private:
    QDBusConnection m_bus;
};
