#pragma once

// A volume mounted read-write that is an LVM logical volume is imaged from a snapshot taken just
// before its backup: LVM suspends the volume and freezes its file system for the moment of the
// snapshot, so the image shows the file system as a clean stop left it instead of one that changed
// while it was read. The snapshot exists only while that volume is imaged; its name starts with
// ImageSnapshotPrefix, so that a run killed before removing it has it removed by the next run.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

struct TImageVolume;

// The LVM programs and the kernel's view of a device; tests replace it.
class TLvmTools {
public:
    virtual ~TLvmTools() = default;
    // "VG/LV" of the logical volume that the block device at path is, or empty when it is none.
    virtual QString LogicalVolumeOf(const QString& device) const = 0;
    // Runs program ("lvs", "lvcreate" or "lvremove") with args: its exit code, or -1 when it could
    // not be started or did not end in time. Its standard output goes to output, its error output
    // to errors.
    virtual int Run(const QString& program, const QStringList& args, QString& output, QString& errors) = 0;
};

// The system's LVM programs from /usr/sbin or /sbin, started directly (no shell). Where udev does
// not run (containers), LVM is told not to wait for it and to make the device nodes itself, since
// otherwise lvcreate waits for udev forever.
class TSystemLvmTools : public TLvmTools {
public:
    QString LogicalVolumeOf(const QString& device) const override;
    int Run(const QString& program, const QStringList& args, QString& output, QString& errors) override;
};

// Snapshot names start with this.
inline constexpr char ImageSnapshotPrefix[] = "vaultora-snap-";

// "VG/LV" from the device-mapper name LVM gives a logical volume ("vg-lv", with a dash inside either
// name doubled); empty for names of LVM's internal layers ("vg-lv-cow") and names of other kinds.
QString LogicalVolumeOfDmName(const QString& dmName);

// Bytes a snapshot of a volume of volumeSize gets when its group has groupFree bytes free: a tenth
// of the volume (what it may be written while it is imaged), at most what is free.
uint64_t ImageSnapshotSize(uint64_t volumeSize, uint64_t groupFree);

// One volume's snapshot. Take makes it; Remove (or the destructor, on every other way out) removes
// it again. Every step is reported through say as a line of the tool's output.
class TImageSnapshot {
public:
    using TSay = std::function<void(const QString&)>;
    TImageSnapshot(TLvmTools& tools, TSay say);
    ~TImageSnapshot();
    TImageSnapshot(const TImageSnapshot&) = delete;
    TImageSnapshot& operator=(const TImageSnapshot&) = delete;

    // When volume's device is a logical volume, removes the snapshots earlier runs left in its
    // group and takes a new one. True when there is one to read (Device()); false when the volume
    // is no logical volume or no snapshot could be taken (the output says why in the second case).
    bool Take(const TImageVolume& volume);
    // The snapshot's block device and its name ("VG/NAME").
    QString Device() const { return m_device; }
    QString Name() const { return m_name; }
    // Removes the snapshot taken; says whether it ran full first. Nothing when there is none.
    void Remove();

private:
    // Runs an LVM program; on failure says what failed and returns false.
    bool Lvm(const QString& program, const QStringList& args, QString& output, const QString& failure);
    void RemoveLeftovers(const QString& group);

    TLvmTools& m_tools;
    TSay m_say;
    QString m_device;
    QString m_name;
};
