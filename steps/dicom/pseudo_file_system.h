// The DICOM scan enters no pseudo file system: the kernel's views of itself
// (/proc, /sys, debugfs and their kin) hold files that block a reader for
// ever (/proc/kmsg, trace_pipe), report a size of 0 whatever they hold, or
// lead back into the whole disk (/proc/self/root), and no scanner writes
// images there.
#pragma once

// True when `path` (links followed) lies on a file system whose type is one
// of the kernel's pseudo file systems: proc, sysfs, debugfs, tracefs,
// securityfs, cgroup (v1 and v2), pstore, efivarfs, bpf, configfs, devpts,
// binfmt_misc, nsfs, selinuxfs and smackfs. tmpfs is not among them (nor
// devtmpfs, which reports the same type): a DICOM folder may well live in
// memory, /dev/shm included, and what else /dev holds, devices and links
// into /proc, the scan refuses by its type or meets in proc.
bool onPseudoFileSystem(const char* path);
