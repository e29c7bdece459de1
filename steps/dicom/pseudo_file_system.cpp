// Pseudo file systems, by the type statfs reports.
#include "pseudo_file_system.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace {

constexpr unsigned long kConfigFsMagic = 0x62656570; // not in every linux/magic.h

// Matched against statfs's f_type; any other type, tmpfs included, is not pseudo.
constexpr unsigned long kPseudoTypes[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,
    SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, PSTOREFS_MAGIC,
    EFIVARFS_MAGIC,   BPF_FS_MAGIC,       kConfigFsMagic,      DEVPTS_SUPER_MAGIC,
    BINFMTFS_MAGIC,   NSFS_MAGIC,         SELINUX_MAGIC,       SMACK_MAGIC,
};

} // namespace

bool onPseudoFileSystem(const char* path) {
  struct statfs info;
  // A path statfs fails on, such as one that does not exist, counts as not pseudo.
  if (statfs(path, &info) != 0)
    return false;
  // The cast makes each comparison unsigned, whatever integer type f_type has.
  for (const unsigned long type : kPseudoTypes)
    if (static_cast<unsigned long>(info.f_type) == type)
      return true;
  return false;
}
