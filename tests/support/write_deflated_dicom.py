#!/usr/bin/python3
"""Writes a DICOM file in the Deflated Explicit VR Little Endian transfer
syntax from an uncompressed one, with pydicom, for the reader's tests.

    write_deflated_dicom.py KIND IN OUT [--pad-meta BYTES]

KIND is one of
  plain    the data set of IN, deflated by pydicom's own writer;
  bomb     the elements of IN before its pixel data, then Pixel Data with the
           length 0xFFFFFFF0 and a value of zeros that inflates to 4 GiB (the
           compressed file is about 4 MB);
  damaged  the elements of IN before its pixel data, then a deflate block of
           the invalid type 3 where its pixel data would start.
--pad-meta pads the File Meta Information Version (0002,0001), the element
before the Transfer Syntax UID, with that many zero bytes.
"""

import argparse
import copy
import struct
import zlib

import pydicom
from pydicom.filebase import DicomBytesIO
from pydicom.filewriter import write_dataset, write_file_meta_info
from pydicom.uid import DeflatedExplicitVRLittleEndian

RAW_DEFLATE = -zlib.MAX_WBITS  # a deflated data set has no zlib header


def deflated_meta(source, pad):
    meta = copy.deepcopy(source.file_meta)
    meta.TransferSyntaxUID = DeflatedExplicitVRLittleEndian
    if pad:
        meta.FileMetaInformationVersion = b"\x00\x01" + bytes(pad)
    return meta


def elements_before_pixels(source):
    """The explicit VR little endian bytes of the elements before Pixel Data."""
    header = copy.deepcopy(source)
    del header.PixelData
    out = DicomBytesIO()
    out.is_little_endian = True
    out.is_implicit_VR = False
    write_dataset(out, header)
    return out.getvalue()


def segment(data):
    """Deflated `data` ending on a byte boundary with nothing to refer back to,
    so that segments can follow one another."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, RAW_DEFLATE)
    return compressor.compress(data) + compressor.flush(zlib.Z_FULL_FLUSH)


def final_block():
    return zlib.compressobj(9, zlib.DEFLATED, RAW_DEFLATE).flush()


def pixel_data_header(length):
    return struct.pack("<HH2sHI", 0x7FE0, 0x0010, b"OW", 0, length)


def write_by_hand(path, meta, stream):
    with open(path, "wb") as out:
        out.write(bytes(128) + b"DICM")
        write_file_meta_info(out, meta, enforce_standard=True)
        out.write(stream)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["plain", "bomb", "damaged"])
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("--pad-meta", type=int, default=0)
    args = parser.parse_args()

    source = pydicom.dcmread(args.source)
    meta = deflated_meta(source, args.pad_meta)
    if args.kind == "plain":
        source.file_meta = meta
        source.is_little_endian = True
        source.is_implicit_VR = False
        source.save_as(args.target, write_like_original=False)
        return
    elements = elements_before_pixels(source)
    if args.kind == "bomb":
        zeros = segment(bytes(16 << 20))
        stream = segment(elements + pixel_data_header(0xFFFFFFF0)) + zeros * 256 + final_block()
    else:
        invalid_block = b"\x06"  # not final, block type 3
        stream = segment(elements) + invalid_block + segment(bytes(source.PixelData)) + final_block()
    write_by_hand(args.target, meta, stream)


if __name__ == "__main__":
    main()
