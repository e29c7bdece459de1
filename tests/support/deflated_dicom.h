// Deflated DICOM files for the reader's tests, written by pydicom through
// tests/support/write_deflated_dicom.py (an implementation of the transfer
// syntax that owes nothing to the reader's).
#pragma once

#include <string>

// Writes `target`, a file in the Deflated Explicit VR Little Endian transfer
// syntax, from the uncompressed DICOM file `source`: `kind` "plain" (the same
// data set), "bomb" (pixel data inflating to 4 GiB of zeros) or "damaged" (an
// invalid deflate block where the pixel data starts); `padMeta` zero bytes
// pad the meta group before its Transfer Syntax UID. Returns "" when written,
// else the script's complaint.
std::string writeDeflatedDicom(const std::string& kind, const std::string& source,
                               const std::string& target, int padMeta = 0);
