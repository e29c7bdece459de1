// The rules of DCMTK 3.6.7's DcmItem::newDicomElement and checkAndUpdateVR,
// as tables of the VRs and tags they treat apart.
#include "dicom_vr_rules.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dctag.h>

namespace headerWalk {

Reading readingOf(const Tag& tag, DcmEVR vr, uint32_t length, const char* creator) {
  const bool undefined = length == kUndefinedLength;
  const DcmTagKey key(tag.group, tag.element);
  // What fails for a value of undefined length, else is read as bytes.
  const Reading bytes = undefined ? Reading::Fails : Reading::Value;
  switch (vr) {
  case EVR_SQ:
    return Reading::Sequence;
  case EVR_UN:
  case EVR_UNKNOWN:
  case EVR_UNKNOWN2B:
    return undefined ? Reading::UnknownSequence : Reading::Value;
  case EVR_px:
    return undefined ? Reading::Fragments : Reading::Value;
  case EVR_ox:
    return undefined && tag == kPixelData ? Reading::Fragments : bytes;
  case EVR_OB:
  case EVR_OW:
    if (tag == kPixelData)
      return undefined ? Reading::Fragments : Reading::Value;
    if (key == DCM_VOILUTSequence && !undefined)
      return Reading::Fails; // encoded wrongly; DCMTK refuses it
    if (undefined && key.isPrivate() && DcmTag(key, creator).getEVR() == EVR_px)
      return Reading::Fragments; // private pixel data, by the dictionary
    return bytes;
  case EVR_na:        // the VR of items and delimiters, an error on an element
  case EVR_pixelItem: // DCMTK's own VR of a fragment
    return Reading::Fails;
  default:
    return bytes;
  }
}

bool vrDecidingElement(const DcmTagKey& key, DcmEVR vr, DcmTagKey& decider) {
  if (vr == EVR_ox && (key == DCM_WaveformData || key == DCM_WaveformPaddingValue ||
                       key == DCM_ChannelMinimumValue || key == DCM_ChannelMaximumValue)) {
    decider = DCM_WaveformBitsAllocated;
    return true;
  }
  if (vr == EVR_xs &&
      (key == DCM_PixelPaddingValue || key == DCM_PixelPaddingRangeLimit ||
       key == DCM_HistogramFirstBinValue || key == DCM_HistogramLastBinValue ||
       key == DCM_ZeroVelocityPixelValue || key == DCM_SmallestImagePixelValue ||
       key == DCM_LargestImagePixelValue || key == DCM_SmallestPixelValueInSeries ||
       key == DCM_LargestPixelValueInSeries || key == DCM_LUTDescriptor ||
       key == DCM_RealWorldValueLastValueMapped || key == DCM_RealWorldValueFirstValueMapped)) {
    decider = DCM_PixelRepresentation;
    return true;
  }
  return false;
}

} // namespace headerWalk
