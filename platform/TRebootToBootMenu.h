#pragma once

#include <QString>

// Restarts the computer with the boot loader's menu shown, so that the user can start another
// system (a live system on a USB stick) to write back the volume of the running one.
class TRebootToBootMenu {
public:
    virtual ~TRebootToBootMenu() = default;
    // Whether the system can be asked to show the boot loader's menu at the next start. May ask a
    // system service: not for the interface thread.
    virtual bool Supported() const = 0;
    // True when the system has accepted the restart and is going down; false with error (a
    // sentence) when it refused or cannot be asked.
    virtual bool Reboot(QString* error) = 0;
};
