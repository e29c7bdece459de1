// Runs the pydicom script with Debian's interpreter, which has Debian's pydicom.
#include "deflated_dicom.h"

#include "process.h"

// Returns an empty string only when the script exits with status 0; any other status becomes a
// message naming the script, kind, source and status.
std::string writeDeflatedDicom(const std::string& kind, const std::string& source,
                               const std::string& target, int padMeta) {
  // The script is found through ISOSLAB_SOURCE_DIR, not the working directory; padMeta goes to it
  // as a decimal argument.
  const ProcessResult r =
      runProcess({"/usr/bin/python3",
                  std::string(ISOSLAB_SOURCE_DIR) + "/tests/support/write_deflated_dicom.py", kind,
                  source, target, "--pad-meta", std::to_string(padMeta)});
  if (r.status == 0)
    return "";
  // r.err is appended so that the failing test shows the script's own complaint.
  return "write_deflated_dicom.py " + kind + " " + source + " failed (status " +
         std::to_string(r.status) + "): " + r.err;
}
