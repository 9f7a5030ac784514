#pragma once

#include "platform/TRebootToBootMenu.h"

#include <atomic>

// Answers with chosen results and counts the restarts asked for, instead of restarting the test
// machine.
class TFakeRebootToBootMenu : public TRebootToBootMenu {
public:
    std::atomic<bool> IsSupported{true};
    bool Accept = true;
    QString Refusal = QStringLiteral("The restart was refused.");
    int Requests = 0;

    bool Supported() const override { return IsSupported; }
    bool Reboot(QString* error) override {
        ++Requests;
        if (!Accept && error)
            *error = Refusal;
        return Accept;
    }
};
