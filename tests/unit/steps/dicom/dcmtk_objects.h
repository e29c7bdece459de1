// What DCMTK built of a parsed header, for the tests of the header walk's
// bounds: its elements, items and fragments.
#pragma once

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <cstdint>

// The elements, items and fragments of `item` at every depth, its pixel data
// read in the transfer syntax `xfer`.
inline uint64_t objectsIn(DcmItem& item, E_TransferSyntax xfer) {
  uint64_t count = 0;
  for (unsigned long i = 0; i < item.card(); ++i) {
    DcmElement* element = item.getElement(i);
    ++count;
    if (element->ident() == EVR_SQ) {
      auto* sequence = static_cast<DcmSequenceOfItems*>(element);
      for (unsigned long j = 0; j < sequence->card(); ++j)
        count += 1 + objectsIn(*sequence->getItem(j), xfer);
    } else if (element->ident() == EVR_PixelData) {
      DcmPixelSequence* fragments = nullptr;
      if (static_cast<DcmPixelData*>(element)
              ->getEncapsulatedRepresentation(xfer, nullptr, fragments)
              .good())
        count += fragments->card();
    }
  }
  return count;
}
