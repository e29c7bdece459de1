// Deflated DICOM files are refused before DCMTK reads them: it cannot check
// an element's length against what is left of a compressed stream, so one
// damaged length in such a file makes it allocate up to 4 GiB.
#pragma once

// True when the file has a DICOM file meta header (the 128-byte preamble and
// "DICM") whose Transfer Syntax UID (0002,0010) is Deflated Explicit VR
// Little Endian. Reads at most the first 4 KiB.
bool isDeflatedDicomFile(const char* path);
